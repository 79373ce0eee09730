// SPDX-License-Identifier: Apache-2.0
// Where the isolated engine's worker program is.
#pragma once

#include <string>

namespace vantor::platform {

// `Given` when it names a file; empty: the first vantor-ocr-worker found beside this library
// (its own folder, PREFIX/libexec/vantor-ocr of an installed library, ../bin of a build
// tree). Raises ETesseractLibraryError "The OCR worker was not found: <Given>" or "The OCR
// worker vantor-ocr-worker was not found beside <library>".
std::string FindWorker(const std::string& Given);

}  // namespace vantor::platform
