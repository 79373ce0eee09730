# SPDX-License-Identifier: Apache-2.0
# Included by the top-level CMakeLists.txt before any target exists when VANTOR_OCR_FUZZ is on:
# everything this project builds is compiled with libFuzzer's coverage instrumentation and
# with AddressSanitizer and UndefinedBehaviorSanitizer, so that the fuzzers see and check the
# library's own code and not just their entry functions.
#
# The fake Tesseract and Leptonica stay uninstrumented, like the real libraries they stand in
# for: they are shared libraries linked with --no-undefined, which the sanitizers' runtime
# (linked into the executable only) would not satisfy, so they are neither compiled nor linked
# with the sanitizers.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VANTOR_OCR_FUZZ needs clang (libFuzzer); configure with "
        "-DCMAKE_CXX_COMPILER=clang++, not ${CMAKE_CXX_COMPILER_ID}")
endif()

set(VANTOR_FUZZ_SANITIZERS address,undefined)
set(instrumented "$<NOT:$<STREQUAL:$<TARGET_PROPERTY:SOURCE_DIR>,${PROJECT_SOURCE_DIR}/tests/fakes>>")
add_compile_options(
    "$<${instrumented}:-fsanitize=fuzzer-no-link,${VANTOR_FUZZ_SANITIZERS}>"
    "$<${instrumented}:-fno-sanitize-recover=all>"
    -fno-omit-frame-pointer)
add_link_options("$<${instrumented}:-fsanitize=${VANTOR_FUZZ_SANITIZERS}>")
unset(instrumented)
