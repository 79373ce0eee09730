# SPDX-License-Identifier: Apache-2.0
# Installs the built project into a fresh prefix, then configures, builds and runs the
# consumer project against it. Variables: BINARY_DIR (the project's build), SOURCE_DIR (this
# folder), WORK_DIR (scratch), TESSDATA, IMAGE, the system's files the installed tool's
# folder links to: SYSTEM_TESSERACT, SYSTEM_LEPTONICA, SYSTEM_TESSDATA, and the names of the
# links to the libraries there: TOOL_TESSERACT_FILE, TOOL_LEPTONICA_FILE.
include(${CMAKE_CURRENT_LIST_DIR}/install.cmake)
foreach(installed bin/vantor-ocr include/vantor/ocr.h include/vantor/ocr/engine.h
        include/vantor/ocr/isolated_engine.h
        include/vantor/ocr/ocr_engine.h libexec/vantor-ocr/vantor-ocr-worker)
    if(NOT EXISTS ${prefix}/${installed})
        message(FATAL_ERROR "not installed: ${installed}")
    endif()
endforeach()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${WORK_DIR}/build/consumer ${TESSDATA} ${IMAGE})
message(STATUS "${output}")
# The installed runtime folder links to the system's libraries and language data, so that
# their updates reach the tool; the build tree's copies must not be what it finds.
foreach(pair "${TOOL_TESSERACT_FILE};${SYSTEM_TESSERACT}"
             "${TOOL_LEPTONICA_FILE};${SYSTEM_LEPTONICA}" "tessdata;${SYSTEM_TESSDATA}")
    list(GET pair 0 name)
    list(GET pair 1 system)
    set(installed ${prefix}/libexec/vantor-ocr/${name})
    file(REAL_PATH ${installed} reached)
    file(REAL_PATH ${system} expected)
    if(NOT IS_SYMLINK ${installed} OR NOT reached STREQUAL expected)
        message(FATAL_ERROR "${installed} should be a link to ${system}; it reaches ${reached}")
    endif()
endforeach()
# The installed command runs from bin/ through its link, with its own runtime folder.
run(${prefix}/bin/vantor-ocr ${IMAGE} ${WORK_DIR}/words.txt)
file(SIZE ${WORK_DIR}/words.txt size)
if(size LESS 100)
    message(FATAL_ERROR "installed vantor-ocr wrote only ${size} bytes")
endif()
