// SPDX-License-Identifier: Apache-2.0
// The private folder and the files collected in it, on Linux: what a library writes by the
// names they give reaches the folder that was made, whatever someone who may write TMPDIR
// does to its name, and every byte written is collected; removal goes through the hold and
// leaves alone what others put in the folder's place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "os/collected_file.h"
#include "os/private_folder.h"
#include "tests/support/test_files.h"
#include "tests/support/tmpdir_variable_posix.h"

namespace vantor::test {
namespace {

namespace fs = std::filesystem;
using platform::TCollectedFile;
using platform::TPrivateFolder;

std::vector<fs::path> Entries(const fs::path& Folder) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(Folder)) {
        entries.push_back(entry.path());
    }
    return entries;
}

// Writes `Text` to `Name` as Tesseract's renderers do: fopen, fwrite, fclose.
bool WriteAsALibrary(const std::string& Name, const std::string& Text) {
    std::FILE* file = std::fopen(Name.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(Text.data(), 1, Text.size(), file) == Text.size();
    return std::fclose(file) == 0 && written;
}

class PrivateFolder : public ::testing::Test {
  protected:
    TTempFolder Temp{"vantor-private"};
    const fs::path Base = Temp.Folder("tmp");
    const TTemporaryFolderVariable Variable{Base};
};

TEST_F(PrivateFolder, SwappingItsNameDoesNotRedirectWhatIsWrittenOrRead) {
    auto folder = std::make_unique<TPrivateFolder>();
    const std::vector<fs::path> made = Entries(Base);
    ASSERT_EQ(made.size(), 1U);
    EXPECT_EQ(made[0].string(), folder->Path());
    EXPECT_TRUE(made[0].filename().string().starts_with("vantor-ocr-"));
    EXPECT_EQ(fs::status(made[0]).permissions(), fs::perms::owner_all);

    // Whoever may write TMPDIR renames the folder away and puts one of their own, with a
    // forged document and a link to a file of someone else's, in its place.
    const fs::path moved = Base / "moved";
    fs::rename(made[0], moved);
    fs::create_directory(made[0]);
    WriteFile(made[0] / "document.txt", "forged");
    WriteFile(Temp / "secret", "secret");
    fs::create_symlink(Temp / "secret", made[0] / "link");

    ASSERT_TRUE(WriteAsALibrary(folder->NameOf("document.txt"), "genuine"));
    EXPECT_EQ(ReadFile(moved / "document.txt"), "genuine");
    EXPECT_EQ(ReadFile(made[0] / "document.txt"), "forged");

    // Removal empties the folder that was made and leaves the impostor as it is.
    folder.reset();
    EXPECT_TRUE(fs::is_empty(moved));
    EXPECT_EQ(ReadFile(made[0] / "document.txt"), "forged");
    EXPECT_TRUE(fs::is_symlink(made[0] / "link"));
    EXPECT_EQ(ReadFile(Temp / "secret"), "secret");
}

TEST_F(PrivateFolder, ACollectedFileHasEveryByteAndNoNameOnceOpened) {
    TPrivateFolder folder;
    // Larger than a FIFO holds, so that the writer depends on the collector draining it.
    std::string text;
    for (int i = 0; text.size() < (std::size_t{3} << 20); ++i) {
        text += std::to_string(i) + "\n";
    }
    TCollectedFile file(folder, "document.hocr");
    std::FILE* stream = std::fopen(file.LibraryName().c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    file.Opened();
    folder.RemoveIfEmpty();
    // Nothing is on disk while it is written: neither the file's name nor the folder's.
    EXPECT_TRUE(fs::is_empty(Base));
    EXPECT_EQ(std::fwrite(text.data(), 1, text.size(), stream), text.size());
    EXPECT_EQ(std::fclose(stream), 0);
    EXPECT_EQ(file.Take(), text);
}

TEST_F(PrivateFolder, AFileNeverOpenedIsEmptyAndLeavesNothing) {
    {
        TPrivateFolder folder;
        TCollectedFile file(folder, "document.tsv");
        EXPECT_EQ(file.Take(), "");
    }
    EXPECT_TRUE(fs::is_empty(Base));
}

// What a process that died left of its folder goes: the FIFOs, then the folder. Whatever
// else is there, or a folder that is not a private one of this user's, stays as it is.
TEST_F(PrivateFolder, WhatADeadProcessLeftIsRemovedAndNothingElse) {
    const struct {
        const char* Case;
        fs::perms Mode;
        bool Other;  // a plain file beside the FIFO
        bool Link;   // the name is a link to the folder
        const char* Name;
        bool FifoGone;
        bool FolderGone;
    } cases[] = {
        {"left FIFOs", fs::perms::owner_all, false, false, "vantor-ocr-left01", true, true},
        {"a file beside", fs::perms::owner_all, true, false, "vantor-ocr-left02", true, false},
        {"open to others", fs::perms::owner_all | fs::perms::group_exec, false, false,
         "vantor-ocr-left03", false, false},
        {"a link", fs::perms::owner_all, false, true, "vantor-ocr-left04", false, false},
        {"another name", fs::perms::owner_all, false, false, "left05", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        const fs::path real = Temp.Folder(std::string("real-") + c.Name);
        ASSERT_EQ(::mkfifo((real / "document.hocr").c_str(), 0600), 0);
        if (c.Other) {
            WriteFile(real / "kept", "x");
        }
        fs::permissions(real, c.Mode);
        const fs::path named = Base / c.Name;
        if (c.Link) {
            fs::create_directory_symlink(real, named);
        } else {
            fs::rename(real, named);
        }
        const fs::path folder = c.Link ? real : named;
        platform::RemoveLeftFolder(named.string());
        EXPECT_EQ(!fs::exists(fs::symlink_status(folder / "document.hocr")), c.FifoGone);
        EXPECT_EQ(!fs::exists(folder), c.FolderGone);
        if (c.Other) {
            EXPECT_EQ(ReadFile(folder / "kept"), "x");
        }
    }
    platform::RemoveLeftFolder((Base / "vantor-ocr-none").string());  // gone already
}

// Only a folder in the temporary folder this process makes its own in is taken for a left
// one: a worker that names another path, however like a private folder that one looks, has
// nothing removed there.
TEST_F(PrivateFolder, AFolderNamedOutsideTheTemporaryFolderStays) {
    const fs::path elsewhere = Temp.Folder("elsewhere");
    fs::create_directory_symlink(elsewhere, Base / "link");
    const fs::path folder = elsewhere / "vantor-ocr-abcdef";
    const fs::path named[] = {
        folder,                                           // another folder
        Base / ".." / "elsewhere" / "vantor-ocr-abcdef",  // up and out of it
        Base / "link" / "vantor-ocr-abcdef",              // through a link in it
    };
    for (const fs::path& path : named) {
        SCOPED_TRACE(path.string());
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all);
        if (!fs::exists(fs::symlink_status(folder / "document.hocr"))) {
            ASSERT_EQ(::mkfifo((folder / "document.hocr").c_str(), 0600), 0);
        }
        platform::RemoveLeftFolder(path.string());
        EXPECT_TRUE(fs::exists(fs::symlink_status(folder / "document.hocr")));
    }
}

}  // namespace
}  // namespace vantor::test
