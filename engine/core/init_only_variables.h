// SPDX-License-Identifier: Apache-2.0
// The Tesseract variables that are read only while a recogniser loads its languages, so
// that setting one afterwards changes nothing.
#pragma once

#include <string_view>

namespace vantor::ocr {

// Whether Tesseract 5 reads the variable `Name` only at initialisation.
bool IsReadOnlyAtInitialization(std::string_view Name) noexcept;

}  // namespace vantor::ocr
