# SPDX-License-Identifier: Apache-2.0
# vantor_ocr_warnings(target): the project's warning set; errors with VANTOR_OCR_WERROR.
function(vantor_ocr_warnings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${VANTOR_OCR_WERROR}>:/WX>)
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
            -Wconversion -Wsign-conversion -Wnon-virtual-dtor -Wold-style-cast
            $<$<BOOL:${VANTOR_OCR_WERROR}>:-Werror>)
    endif()
endfunction()
