// SPDX-License-Identifier: Apache-2.0
// The Win32 platform layer's own rules: which library names are rooted (loaded from exactly
// that file), and how the whole-file read refuses paths before it touches the disk. The
// messages are the library's, not the system's, so they are checked in full.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "native/rooted_name.h"
#include "os/files.h"
#include "tests/support/expect_throw.h"
#include "tests/support/test_files.h"
#include "vantor/ocr/errors.h"

namespace vantor::test {
namespace {

namespace fs = std::filesystem;

TEST(WindowsLibraryNames, RootedByDriveSeparatorOrExtendedPrefix) {
    struct TCase {
        const char* Comment;
        std::string Name;
        bool Rooted;
    };
    const TCase cases[] = {
        {"drive letter, backslash and path", "C:\\lib\\tesseract55.dll", true},
        {"drive letter and colon, then a file name (relative to that drive's folder)",
         "C:tesseract55.dll", true},
        {"a single leading backslash: the current drive's root", "\\lib\\tesseract55.dll", true},
        {"a leading slash counts as a separator", "/lib/tesseract55.dll", true},
        {"two leading backslashes: server and share", "\\\\server\\share\\tesseract55.dll", true},
        {"extended-length prefix with a drive", "\\\\?\\C:\\x", true},
        {"extended-length UNC prefix with server and share", "\\\\?\\UNC\\server\\share", true},
        {"device UNC prefix with a server", "\\\\.\\UNC\\server", true},
        {"bare name: the program's folder, then the system's", "tesseract55.dll", false},
        {"relative path with a folder part", "lib\\tesseract55.dll", false},
        {"extended-length prefix before a bare name", "\\\\?\\tesseract55.dll", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Comment);
        EXPECT_EQ(native::IsRootedLibraryName(c.Name), c.Rooted) << c.Name;
    }
}

TEST(WindowsLibraryNames, RefuseCharactersNoFileNameMayHold) {
    const std::string names[] = {
        "tesseract?.dll",                // a wildcard
        "C:\\lib\\<tesseract>.dll",      // angle brackets, even in a rooted name
        "\\\\?\\C:\\lib\\tess*act.dll",  // after the extended-length prefix, whose ? is allowed
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ExpectThrowMessage<ocr::EInOutArgumentException>(
            [&] { native::IsRootedLibraryName(name); },
            "Invalid characters in path\r\n[" + name + "]");
    }
}

// A scratch folder holding one readable file, "page.bin".
class WindowsFileRead : public testing::Test {
  protected:
    void SetUp() override { WriteFile(FDir / "page.bin", "bytes"); }
    std::string At(const std::string& Relative) const { return (FDir / Relative).string(); }

    const TTempFolder FTemp{"vantor-windows"};
    const fs::path FDir = FTemp.Path();
};

TEST_F(WindowsFileRead, AColonAfterTheDriveLetterIsNotSupported) {
    const std::string paths[] = {
        At("page.bin:stream"),  // an alternate data stream
        "page:bin",             // a colon in a relative name
        "ab:page.bin",          // a colon where no drive letter stands before it
        "\\\\?\\C:\\x:y",       // the rule applies after an extended-length prefix too
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        ExpectThrowMessage<ocr::ENotSupportedException>([&] { platform::ReadWholeFile(path); },
                                                        "The path format is not supported");
    }
}

TEST_F(WindowsFileRead, InvalidCharactersAreRefusedWithThePath) {
    const std::string names[] = {"a?b", "a*b", "a<b", "a>b", "a|b", "a\"b", "a\tb", "a\x01b"};
    for (const std::string& name : names) {
        const std::string path = At(name);
        SCOPED_TRACE(path);
        ExpectThrowMessage<ocr::EInOutArgumentException>(
            [&] { platform::ReadWholeFile(path); }, "Invalid characters in path\r\n[" + path + "]");
    }
}

TEST_F(WindowsFileRead, MissingFolderAndMissingFileAreToldApart) {
    const std::string noFolder = At("missing\\page.bin");
    ExpectThrowMessage<ocr::EDirectoryNotFoundException>(
        [&] { platform::ReadWholeFile(noFolder); },
        "The specified path was not found\r\n[" + noFolder + "]");
    const std::string noFile = At("missing.bin");
    ExpectThrowMessage<ocr::EFileNotFoundException>(
        [&] { platform::ReadWholeFile(noFile); },
        "The specified file was not found\r\n[" + noFile + "]");
    // Both separators lead to the same file.
    const std::string slashed = FDir.generic_string() + "/page.bin";
    EXPECT_EQ(platform::ReadWholeFile(slashed),
              (std::vector<std::uint8_t>{'b', 'y', 't', 'e', 's'}));
}

}  // namespace
}  // namespace vantor::test
