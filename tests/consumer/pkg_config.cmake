# SPDX-License-Identifier: Apache-2.0
# Installs the built project into a fresh prefix, then builds the consumer with the compiler
# and the flags pkg-config gives for the installed vantor-ocr.pc alone (no other .pc file is
# visible), and runs it on a page. Variables: BINARY_DIR (the project's build), SOURCE_DIR
# (this folder), WORK_DIR (scratch), CXX (the compiler), PKG_CONFIG, TESSDATA, IMAGE.
include(${CMAKE_CURRENT_LIST_DIR}/install.cmake)

file(GLOB pc_files ${prefix}/lib/*/pkgconfig/vantor-ocr.pc ${prefix}/lib/pkgconfig/vantor-ocr.pc)
if(NOT pc_files)
    message(FATAL_ERROR "vantor-ocr.pc was not installed under ${prefix}/lib")
endif()
get_filename_component(pc_folder ${pc_files} DIRECTORY)
function(pkg_config)
    run(${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${pc_folder} PKG_CONFIG_PATH=
        ${PKG_CONFIG} ${ARGV})
    string(STRIP "${output}" output)
    set(output "${output}" PARENT_SCOPE)
endfunction()

pkg_config(--modversion vantor-ocr)
message(STATUS "vantor-ocr.pc: version ${output}")
pkg_config(--cflags --libs vantor-ocr)
separate_arguments(flags UNIX_COMMAND "${output}")
pkg_config(--variable=libdir vantor-ocr)
set(libdir ${output})
# The library lies outside the loader's search path here: the run finds it through RPATH.
run(${CXX} -std=c++20 ${SOURCE_DIR}/consumer.cpp ${flags} -Wl,-rpath,${libdir}
    -o ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer ${TESSDATA} ${IMAGE})
message(STATUS "${output}")
