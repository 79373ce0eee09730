# The Tesseract and Leptonica C headers supply the prototypes of the entry points. They are
# used as headers only: nothing links libtesseract or liblept, which are loaded at run time.
find_path(VANTOR_TESSERACT_INCLUDE_DIR tesseract/capi.h REQUIRED)
find_path(VANTOR_LEPTONICA_INCLUDE_DIR leptonica/allheaders.h REQUIRED)

add_library(vantor_native_headers INTERFACE)
target_include_directories(vantor_native_headers SYSTEM INTERFACE
    ${VANTOR_TESSERACT_INCLUDE_DIR} ${VANTOR_LEPTONICA_INCLUDE_DIR})
