// SPDX-License-Identifier: Apache-2.0
// Shared between the fake Tesseract's sources: the entry points (fake_tesseract.cpp), the
// per-variant TessVersion (fake_tesseract_version.cpp) and the script reader
// (fake_tesseract_script.cpp).
#pragma once

#include <string>

#include "tests/fakes/fake_control.h"

namespace vantor::fakes {

// Appends one line to the fake Tesseract's call log, under its lock.
void LogTesseractCall(const std::string& Line);

// Applies the script file `Path` to `Control` (fake_tesseract_script.cpp; the format is
// described at FakeTesseractApplyScript). False, with `Control` unchanged and the reason in
// `Error`, for a file that cannot be read or holds a bad line.
bool ApplyScript(const std::string& Path, FakeTesseract& Control, std::string& Error);

}  // namespace vantor::fakes
