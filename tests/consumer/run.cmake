# Installs the built project into a fresh prefix, then configures, builds and runs the
# consumer project against it. Variables: BINARY_DIR (the project's build), SOURCE_DIR (this
# folder), WORK_DIR (scratch), TESSDATA, IMAGE.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
    execute_process(COMMAND ${ARGV} RESULT_VARIABLE result OUTPUT_VARIABLE out
                    ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${ARGV}\n${out}")
    endif()
    set(output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix})
foreach(installed bin/vantor-ocr include/vantor/ocr.h include/vantor/ocr/engine.h)
    if(NOT EXISTS ${prefix}/${installed})
        message(FATAL_ERROR "not installed: ${installed}")
    endif()
endforeach()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${WORK_DIR}/build/consumer ${TESSDATA} ${IMAGE})
message(STATUS "${output}")
# The installed command runs from bin/ through its link, with its own runtime folder.
run(${prefix}/bin/vantor-ocr ${IMAGE} ${WORK_DIR}/words.txt)
file(SIZE ${WORK_DIR}/words.txt size)
if(size LESS 100)
    message(FATAL_ERROR "installed vantor-ocr wrote only ${size} bytes")
endif()
