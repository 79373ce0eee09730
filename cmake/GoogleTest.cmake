# SPDX-License-Identifier: Apache-2.0
# Provides GTest::gtest and GTest::gtest_main to the test suites, gtest_discover_tests, and
# vantor_add_test(), the one way a suite adds a test program.
#
# A native build uses Debian's packaged GoogleTest. A Windows cross build cannot link the
# host's archives, so it builds GoogleTest from Debian's sources (/usr/src/googletest) with
# the cross compiler, once for the whole build. Safe to include more than once.
include_guard(GLOBAL)

if(CMAKE_CROSSCOMPILING AND WIN32)
    set(VANTOR_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
        "GoogleTest sources built with the cross compiler")
    if(NOT EXISTS ${VANTOR_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
        message(FATAL_ERROR "vantor-ocr: no GoogleTest sources in ${VANTOR_GOOGLETEST_SOURCE_DIR}"
            " (Debian package googletest)")
    endif()
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory(${VANTOR_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest)
        add_library(GTest::gtest ALIAS gtest)
        add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
else()
    find_package(GTest REQUIRED)
endif()

include(GoogleTest)

# Under an emulator (Wine) every discovery run at build time costs a start of the emulator;
# listing the tests just before they run keeps the build fast and free of emulator hiccups.
if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()

# Wine shows the host's root as the drive Z:. Absolute paths of this build that test programs
# receive get this prefix, since a path without a drive is no full path on Windows.
set(VANTOR_EMULATOR_PATH_PREFIX "")
if(WIN32 AND CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine")
    set(VANTOR_EMULATOR_PATH_PREFIX "Z:")
endif()

# vantor_add_test(<target> SOURCES <source>... [PREFIX <prefix>] [LIBRARIES <library>...]
#                 [DEFINITIONS <definition>...] [DEPENDS <target>...]
#                 [OUTPUT_DIRECTORY <folder>] [LABELS <label>...] [ENVIRONMENT <NAME=value>]
#                 [TIMEOUT <seconds>] [DISCOVERY_TIMEOUT <seconds>] [WHOLE_PROGRAM <test name>])
# One test program: its sources with GoogleTest's main, the tests' kit (tests/support) and
# the project's warnings. Its tests are listed from the program and registered as
# "<prefix><suite>.<test>"; with WHOLE_PROGRAM the program is instead one test of that name,
# which, unlike listed tests, may carry several LABELS. DEPENDS names targets the tests need
# at run time; OUTPUT_DIRECTORY keeps the program out of the runtime folder.
function(vantor_add_test target)
    cmake_parse_arguments(PARSE_ARGV 1 ARG ""
        "PREFIX;OUTPUT_DIRECTORY;ENVIRONMENT;TIMEOUT;DISCOVERY_TIMEOUT;WHOLE_PROGRAM"
        "SOURCES;LIBRARIES;DEFINITIONS;DEPENDS;LABELS")
    if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_SOURCES)
        message(FATAL_ERROR "vantor_add_test(${target}): SOURCES required, unknown arguments: "
            "${ARG_UNPARSED_ARGUMENTS}")
    endif()
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} vantor_test_support
        GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
    if(ARG_DEPENDS)
        add_dependencies(${target} ${ARG_DEPENDS})
    endif()
    if(ARG_OUTPUT_DIRECTORY)
        set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
    endif()
    vantor_ocr_warnings(${target})

    set(properties)
    if(ARG_LABELS)
        list(APPEND properties LABELS "${ARG_LABELS}")
    endif()
    if(ARG_ENVIRONMENT)
        list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    if(ARG_TIMEOUT)
        list(APPEND properties TIMEOUT ${ARG_TIMEOUT})
    endif()
    if(ARG_WHOLE_PROGRAM)
        add_test(NAME ${ARG_WHOLE_PROGRAM} COMMAND ${target})
        if(ARG_LABELS)
            set_tests_properties(${ARG_WHOLE_PROGRAM} PROPERTIES LABELS "${ARG_LABELS}")
        endif()
        if(ARG_ENVIRONMENT)
            set_tests_properties(${ARG_WHOLE_PROGRAM} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
        endif()
        if(ARG_TIMEOUT)
            set_tests_properties(${ARG_WHOLE_PROGRAM} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
        endif()
        return()
    endif()
    list(LENGTH ARG_LABELS label_count)
    if(label_count GREATER 1)
        message(FATAL_ERROR "vantor_add_test(${target}): listed tests take one label; "
            "use WHOLE_PROGRAM for more")
    endif()
    if(NOT ARG_DISCOVERY_TIMEOUT)
        set(ARG_DISCOVERY_TIMEOUT 60)
    endif()
    set(options DISCOVERY_TIMEOUT ${ARG_DISCOVERY_TIMEOUT})
    if(ARG_PREFIX)
        list(APPEND options TEST_PREFIX ${ARG_PREFIX})
    endif()
    if(properties)
        list(APPEND options PROPERTIES ${properties})
    endif()
    gtest_discover_tests(${target} ${options})
endfunction()
