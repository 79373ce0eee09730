# SPDX-License-Identifier: Apache-2.0
# The Tesseract and Leptonica C headers supply the prototypes of the entry points. They are
# used as headers only: nothing links libtesseract or liblept, which are loaded at run time.
# Only the two header folders are exposed (staged under the build folder), so a cross build
# never sees the host's other system headers.
find_path(VANTOR_TESSERACT_INCLUDE_DIR tesseract/capi.h NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(VANTOR_LEPTONICA_INCLUDE_DIR leptonica/allheaders.h NO_CMAKE_FIND_ROOT_PATH REQUIRED)

set(VANTOR_NATIVE_INCLUDE_DIR ${PROJECT_BINARY_DIR}/native-headers)
file(MAKE_DIRECTORY ${VANTOR_NATIVE_INCLUDE_DIR})
file(CREATE_LINK ${VANTOR_TESSERACT_INCLUDE_DIR}/tesseract
    ${VANTOR_NATIVE_INCLUDE_DIR}/tesseract SYMBOLIC)
file(CREATE_LINK ${VANTOR_LEPTONICA_INCLUDE_DIR}/leptonica
    ${VANTOR_NATIVE_INCLUDE_DIR}/leptonica SYMBOLIC)

add_library(vantor_native_headers INTERFACE)
target_include_directories(vantor_native_headers SYSTEM INTERFACE ${VANTOR_NATIVE_INCLUDE_DIR})
