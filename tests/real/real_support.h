// Helpers of the tests that run against the installed Tesseract and Leptonica.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <typeinfo>

#include "expect_throw.h"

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

// A fresh folder under the system's temporary folder, removed with everything in it.
class TTempDir {
  public:
    TTempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantor-real-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        }
        FPath = pattern;
    }
    ~TTempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::filesystem::path& Path() const noexcept { return FPath; }
    std::filesystem::path operator/(const std::string& Name) const { return FPath / Name; }

  private:
    std::filesystem::path FPath;
};

inline std::string ReadBytes(const std::filesystem::path& File) {
    std::ifstream in(File, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + File.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& File, const std::string& Bytes) {
    std::ofstream out(File, std::ios::binary | std::ios::trunc);
    out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + File.string());
    }
}

}  // namespace vantor::test
