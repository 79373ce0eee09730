// SPDX-License-Identifier: Apache-2.0
// The file names under which this platform's Tesseract, Leptonica and OpenMP runtime are
// known (library_names_posix.cpp, library_names_win32.cpp).
#pragma once

#include <span>
#include <string>
#include <vector>

namespace vantor::native {

// Library file names tried, in order, when the caller names no library.
std::vector<std::string> TesseractCandidateNames();
std::vector<std::string> LeptonicaCandidateNames();

// The file names of the threading runtime that Tesseract may use.
std::span<const char* const> ThreadRuntimeNames() noexcept;

// Whether the threading runtime that Tesseract uses is loaded into the process already.
bool IsThreadRuntimeLoaded() noexcept;

}  // namespace vantor::native
