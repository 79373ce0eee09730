# SPDX-License-Identifier: Apache-2.0
# VANTOR_OCR_SANITIZE: a comma-separated list for -fsanitize (for example "address,undefined"
# or "thread"), applied to everything this project builds. Tesseract and Leptonica stay
# uninstrumented: they are loaded at run time from the system.
set(VANTOR_OCR_SANITIZE "" CACHE STRING "Sanitizers to build with (-fsanitize=...)")
if(VANTOR_OCR_SANITIZE)
    add_compile_options(-fsanitize=${VANTOR_OCR_SANITIZE} -fno-omit-frame-pointer
                        -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${VANTOR_OCR_SANITIZE})
    # GCC's flow analysis misreads sanitizer-instrumented standard headers (std::regex,
    # std::function) as reads of uninitialised memory; the uninstrumented build keeps the
    # warning, and the sanitizers themselves check what it would.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        add_compile_options(-Wno-maybe-uninitialized)
    endif()
endif()
