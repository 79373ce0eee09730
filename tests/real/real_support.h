// SPDX-License-Identifier: Apache-2.0
// Where the tests against the installed Tesseract and Leptonica find them and the test pages;
// the kit (tests/support) provides folders, files and throw checks.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/expect_throw.h"
#include "tests/support/record_printers.h"
#include "tests/support/test_files.h"

namespace vantor::test {

// Paths handed in by the build (see CMakeLists.txt of this folder).
inline std::filesystem::path TestdataDir() {
    return VANTOR_TESTDATA_DIR;
}
inline std::filesystem::path RuntimeDir() {
    return VANTOR_RUNTIME_DIR;
}
inline std::string RuntimeTesseract() {
    return (RuntimeDir() / VANTOR_TOOL_TESSERACT_FILE).string();
}
inline std::string RuntimeLeptonica() {
    return (RuntimeDir() / VANTOR_TOOL_LEPTONICA_FILE).string();
}
inline std::string RuntimeTessdata() {
    return (RuntimeDir() / "tessdata").string();
}
inline std::string PagePath(const std::string& Page) {
    return (TestdataDir() / (Page + ".tif")).string();
}

}  // namespace vantor::test
