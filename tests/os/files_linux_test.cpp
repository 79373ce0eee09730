// SPDX-License-Identifier: Apache-2.0
// The POSIX file layer: reading an image file whole, from a disk file or from input whose size
// is known only at its end, and the path queries the engine's argument checks rely on. Each
// failure kind has its own class and message, since callers tell them apart.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "os/files.h"
#include "os/full_path.h"
#include "tests/support/expect_throw.h"
#include "tests/support/folder_test.h"
#include "tests/support/pipe_posix.h"
#include "tests/support/test_files.h"
#include "vantor/ocr/errors.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace vantor::ocr;
using vantor::platform::DirectoryExists;
using vantor::platform::FullPath;
using vantor::platform::ReadWholeFile;
using vantor::test::AllByteValues;
using vantor::test::ExpectThrowMessage;
using vantor::test::FolderEntries;
using vantor::test::ReadFile;
using vantor::test::TCurrentDirectory;
using vantor::test::TPipe;
using vantor::test::TTempFolder;
using vantor::test::WriteFile;

// `Size` bytes in which a lost, repeated or swapped chunk shows.
std::vector<std::uint8_t> Pattern(std::size_t Size) {
    std::vector<std::uint8_t> bytes(Size);
    for (std::size_t i = 0; i < Size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 65521);
    }
    return bytes;
}

// Writes all of `Bytes` to `Fd`.
void WriteAll(int Fd, const std::vector<std::uint8_t>& Bytes) {
    std::size_t written = 0;
    while (written < Bytes.size()) {
        const ssize_t n = ::write(Fd, Bytes.data() + written, Bytes.size() - written);
        ASSERT_GT(n, 0) << std::strerror(errno);
        written += static_cast<std::size_t>(n);
    }
}

// The name under which this process reaches its own descriptor `Fd`.
std::string DescriptorName(int Fd) {
    return "/proc/self/fd/" + std::to_string(Fd);
}

class PlatformFiles : public vantor::test::TFolderTest {};

TEST_F(PlatformFiles, ReadWholeFileTellsEachFailureApart) {
    Write("plain.txt", "x");
    fs::create_directory(At("sub"));
    struct TCase {
        const char* Comment;
        std::string Path;
        const std::type_info& Class;
        std::string Message;
    };
    const std::string nul = "image\0.png"s;
    const TCase cases[] = {
        {"empty path", "", typeid(EInOutArgumentException), "Path is empty"},
        {"blank path", " \t\r\n", typeid(EInOutArgumentException), "Path is empty"},
        {"embedded NUL", nul, typeid(EInOutArgumentException),
         "Invalid characters in path\r\n[" + nul + "]"},
        {"missing folder, relative: named as passed", "missing/file.png",
         typeid(EDirectoryNotFoundException),
         "The specified path was not found\r\n[missing/file.png]"},
        {"missing folder, absolute", At("missing/file.png"), typeid(EDirectoryNotFoundException),
         "The specified path was not found\r\n[" + At("missing/file.png") + "]"},
        {"a file where the folder should be", "plain.txt/file.png",
         typeid(EDirectoryNotFoundException),
         "The specified path was not found\r\n[plain.txt/file.png]"},
        {"missing file in an existing folder", "nofile.png", typeid(EFileNotFoundException),
         "The specified file was not found\r\n[nofile.png]"},
        {"missing file, named as passed, not normalised", "sub/../nofile.png",
         typeid(EFileNotFoundException), "The specified file was not found\r\n[sub/../nofile.png]"},
        {"a folder named as the file: the absolute path", "sub", typeid(EFOpenError),
         "Cannot create file \"" + At("sub") + "\". Is a directory"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Comment);
        ExpectThrowMessage([&] { ReadWholeFile(c.Path); }, c.Class, c.Message);
    }
}

TEST_F(PlatformFiles, ReadWholeFileReturnsTheExactBytes) {
    Write("empty.bin", std::vector<std::uint8_t>{});
    Write("all.bin", AllByteValues());
    fs::create_directory(At("sub"));

    EXPECT_EQ(ReadWholeFile(At("empty.bin")), std::vector<std::uint8_t>{});
    EXPECT_EQ(ReadWholeFile(At("all.bin")), AllByteValues());
    // Relative names resolve against the current directory.
    EXPECT_EQ(ReadWholeFile("all.bin"), AllByteValues());
    EXPECT_EQ(ReadWholeFile("sub/../all.bin"), AllByteValues());
}

TEST_F(PlatformFiles, ReadWholeFileReadsInputOfUnknownSizeToItsEnd) {
    struct TCase {
        const char* Comment;
        std::size_t Size;
        // Starts a writer of `Content` and answers the name to read.
        std::function<std::string(const std::vector<std::uint8_t>& Content, std::thread& Writer,
                                  TPipe& Pipe)>
            Source;
    };
    // A writer on another thread: the content exceeds what a pipe holds.
    const auto pipe = [](const std::vector<std::uint8_t>& Content, std::thread& Writer,
                         TPipe& Pipe) {
        Writer = std::thread([&Pipe, &Content] {
            WriteAll(Pipe.Write(), Content);
            Pipe.CloseWrite();
        });
        return DescriptorName(Pipe.Read());
    };
    const auto fifo = [this](const std::vector<std::uint8_t>& Content, std::thread& Writer,
                             TPipe&) {
        const std::string name = At("fifo");
        EXPECT_EQ(::mkfifo(name.c_str(), 0600), 0) << std::strerror(errno);
        // Opening blocks until the reader opens its end, as reading waits for a writer.
        Writer = std::thread([name, &Content] {
            const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0) << std::strerror(errno);
            WriteAll(fd, Content);
            ::close(fd);
        });
        return std::string("fifo");
    };
    const TCase cases[] = {
        {"a pipe, over many chunks", 1000003, pipe},
        {"an empty pipe", 0, pipe},
        {"a FIFO named by a relative path", 300007, fifo},
        {"an empty FIFO", 0, fifo},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Comment);
        const std::vector<std::uint8_t> content = Pattern(c.Size);
        TPipe channel;
        std::thread writer;
        const std::string name = c.Source(content, writer, channel);
        std::vector<std::uint8_t> read;
        EXPECT_NO_THROW(read = ReadWholeFile(name));
        writer.join();
        EXPECT_TRUE(read == content) << "read " << read.size() << " of " << content.size();
        fs::remove(At("fifo"));
    }
}

TEST_F(PlatformFiles, ReadWholeFileReadsAFileThatReportsSizeZero) {
    // Files under /proc report 0 and hold their content all the same.
    const std::string file = "/proc/self/cmdline";
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    ASSERT_EQ(info.st_size, 0);
    const std::string content = ReadFile(file);
    const std::vector<std::uint8_t> expected(content.begin(), content.end());
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ReadWholeFile(file), expected);
}

TEST_F(PlatformFiles, ReadWholeFileRefusesMoreThanTheLimit) {
    const auto tooLarge = [](std::uint64_t Limit) {
        return "Stream read error: File too large (more than " + std::to_string(Limit) + " bytes)";
    };
    Write("file.bin", Pattern(1000));
    struct TCase {
        const char* Comment;
        bool Pipe;  // else the regular file of 1000 bytes
        std::uint64_t Limit;
        bool Fits;
    };
    const TCase cases[] = {
        {"a file of exactly the limit", false, 1000, true},
        {"a file one byte over: refused by its size", false, 999, false},
        {"a pipe of exactly the limit", true, 1000, true},
        {"a pipe one byte over", true, 999, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Comment);
        TPipe pipe;
        std::string name = At("file.bin");
        if (c.Pipe) {
            // Small enough to wait in the pipe, so no writer needs to outlive a refusal.
            WriteAll(pipe.Write(), Pattern(1000));
            pipe.CloseWrite();
            name = DescriptorName(pipe.Read());
        }
        if (c.Fits) {
            EXPECT_EQ(ReadWholeFile(name, c.Limit), Pattern(1000));
        } else {
            ExpectThrowMessage<EReadError>([&] { ReadWholeFile(name, c.Limit); },
                                           tooLarge(c.Limit));
        }
    }

    // The usual limit: a sparse file of 2 GiB is refused before anything is allocated or read.
    const std::string huge = At("huge.bin");
    WriteFile(huge, "");
    ASSERT_EQ(::truncate(huge.c_str(), 2147483648), 0) << std::strerror(errno);
    ExpectThrowMessage<EReadError>([&] { ReadWholeFile(huge); }, tooLarge(2147483647));
}

// Joined, not folded: after a symbolic link, ".." is what the kernel makes of it.
TEST_F(PlatformFiles, FullPathJoinsTheCurrentDirectoryAndTheNameAsGiven) {
    EXPECT_EQ(FullPath("image.png"), At("image.png"));
    EXPECT_EQ(FullPath("a/./b/../c"), At("a/./b/../c"));
    EXPECT_EQ(FullPath("../x"), FDir + "/../x");
    EXPECT_EQ(FullPath("/x/./y/../z"), "/x/./y/../z");
    const std::string nul = "a\0b"s;
    ExpectThrowMessage<EInOutArgumentException>([&] { FullPath(nul); },
                                                "Invalid characters in path\r\n[" + nul + "]");
}

TEST_F(PlatformFiles, DirectoryExistsFollowsLinks) {
    fs::create_directory(At("folder"));
    Write("file.txt", "x");
    fs::create_directory_symlink(At("folder"), At("folder-link"));
    fs::create_symlink(At("gone"), At("dangling-link"));
    fs::create_symlink(At("file.txt"), At("file-link"));
    struct TCase {
        const char* Comment;
        std::string Path;
        bool Exists;
    };
    const TCase cases[] = {
        {"folder", At("folder"), true},
        {"folder, relative", "folder", true},
        {"file", At("file.txt"), false},
        {"link to a folder", At("folder-link"), true},
        {"dangling link", At("dangling-link"), false},
        {"link to a file", At("file-link"), false},
        {"missing", At("missing"), false},
        {"NUL cuts nothing short: not the folder before it", At("folder") + "\0x"s, false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(DirectoryExists(c.Path), c.Exists) << c.Comment;
    }
}

}  // namespace
