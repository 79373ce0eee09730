// Shared between the fake Tesseract's two sources: the entry points (fake_tesseract.cpp) and
// the per-variant TessVersion (fake_tesseract_version.cpp).
#pragma once

#include <string>

namespace vantor::fakes {

// Appends one line to the fake Tesseract's call log, under its lock.
void LogTesseractCall(const std::string& Line);

}  // namespace vantor::fakes
