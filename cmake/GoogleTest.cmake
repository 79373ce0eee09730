# Provides GTest::gtest and GTest::gtest_main to the test suites, and gtest_discover_tests.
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
