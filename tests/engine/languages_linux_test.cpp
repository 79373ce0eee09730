// SPDX-License-Identifier: Apache-2.0
// The languages a tessdata folder offers, where the folder holds what only Linux makes easy:
// links, FIFOs and a folder its reader may not list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/expect_throw.h"
#include "tests/support/test_files.h"
#include "vantor/ocr/errors.h"
#include "vantor/ocr/ocr_engine.h"

namespace vantor::test {
namespace {

using TNames = std::vector<std::string>;

TEST(LanguagesLinux, OnlyRegularFilesThatInitializeCanLoad) {
    const TTempFolder temp("vantor-languages");
    const std::filesystem::path tessdata = temp.Folder("tessdata");
    for (const char* file :
         {"eng.traineddata", "eng+deu.traineddata", "~neg.traineddata", "real.bin"}) {
        WriteFile(tessdata / file, "x");
    }
    std::filesystem::create_symlink("real.bin", tessdata / "linked.traineddata");
    std::filesystem::create_symlink("gone.bin", tessdata / "dangling.traineddata");
    ASSERT_EQ(::mkfifo((tessdata / "fifo.traineddata").c_str(), 0600), 0);
    EXPECT_EQ(ocr::OfferedLanguages(tessdata.string()), (TNames{"eng", "linked"}));
}

// What the child's call raised: 0 a list, 1 EInOutError with the expected message, 2 other.
int OfferedAsChild(const std::string& Folder, const std::string& Expected) {
    try {
        ocr::OfferedLanguages(Folder);
        return 0;
    } catch (const ocr::EInOutError& error) {
        return error.Message() == Expected ? 1 : 2;
    } catch (...) {
        return 2;
    }
}

TEST(LanguagesLinux, AFolderThatCannotBeListedRaisesItsReason) {
    const TTempFolder temp("vantor-languages");
    const std::filesystem::path tessdata = temp.Folder("tessdata");
    WriteFile(tessdata / "eng.traineddata", "x");
    ASSERT_EQ(::chmod(temp.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(tessdata.c_str(), 0300), 0);  // may be entered, not listed
    const std::string expected =
        "Cannot read the tessdata directory \"" + tessdata.string() + "\". Permission denied";
    // Root lists any folder: the call runs as nobody in a child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(3);
        }
        ::_exit(OfferedAsChild(tessdata.string(), expected));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(tessdata.c_str(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
}  // namespace vantor::test
