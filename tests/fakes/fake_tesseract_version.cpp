// SPDX-License-Identifier: Apache-2.0
// TessVersion of the fake Tesseract, compiled once per variant. The variant chooses the text
// with FAKE_TESSERACT_VERSION="..." or a null result with FAKE_TESSERACT_VERSION_NULL.
#include <tesseract/capi.h>

#include "tests/fakes/fake_frame.h"
#include "tests/fakes/fake_tesseract_internal.h"

#if !defined(FAKE_TESSERACT_VERSION) && !defined(FAKE_TESSERACT_VERSION_NULL)
#error "Define FAKE_TESSERACT_VERSION or FAKE_TESSERACT_VERSION_NULL for this variant"
#endif

// Log line: "TessVersion".
extern "C" FAKE_EXPORT const char* TessVersion() {
    vantor::fakes::LogTesseractCall("TessVersion");
#if defined(FAKE_TESSERACT_VERSION_NULL)
    return nullptr;
#else
    return FAKE_TESSERACT_VERSION;
#endif
}
