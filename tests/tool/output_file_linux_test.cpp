// SPDX-License-Identifier: Apache-2.0
// The tool's output file on POSIX: the list replaces a plain file atomically, keeps its
// permission bits and links, and a failure leaves nothing behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/expect_throw.h"
#include "tests/support/folder_test.h"
#include "tool/output_file.h"
#include "tool/output_file_system.h"
#include "vantor/ocr/errors.h"

namespace {

namespace fs = std::filesystem;
using namespace vantor::ocr;
using vantor::test::AllByteValues;
using vantor::test::Bytes;
using vantor::test::ExpectThrowMessage;
using vantor::tool::TOutputFile;

// Writes through TOutputFile into a test folder and then checks what a user would find: the file's
// bytes, and with Entries the whole folder, so that a forgotten temporary file fails the test.
// Relative names such as "out.bin" are resolved in that same folder. The last two tests go one
// level lower, to TWriteFile, because they must stop between creating the temporary file and
// placing it. They do so in a forked child that raises a signal on itself, while the parent reads
// the wait status and the folder.
class OutputFile : public vantor::test::TFolderTest {};

TEST_F(OutputFile, CreatesANewFileWithTheExactBytes) {
    TOutputFile("out.bin").Write(AllByteValues());
    EXPECT_EQ(Read("out.bin"), AllByteValues());
    EXPECT_EQ(Entries("."), std::set<std::string>{"out.bin"});
}

TEST_F(OutputFile, ReplacesALongerFileEntirely) {
    // The old content is 32 bytes and the new one 3, so writing in place without truncating would
    // leave a visible tail.
    Write("out.txt", "a much longer previous content\r\n");
    TOutputFile(At("out.txt")).Write(Bytes("new"));
    EXPECT_EQ(Read("out.txt"), Bytes("new"));
    // An empty list is still a result: the file must end up with zero bytes, neither keeping "new"
    // nor disappearing.
    TOutputFile(At("out.txt")).Write({});
    EXPECT_EQ(Read("out.txt"), std::vector<std::uint8_t>{});
    EXPECT_EQ(Entries("."), std::set<std::string>{"out.txt"});
}

TEST_F(OutputFile, KeepsTheExistingPermissionBits) {
    Write("out.txt", "old");
    // 0754 has execute bits, which a newly created data file does not normally get, so the mode
    // can only match if it was carried over from the old file.
    ASSERT_EQ(::chmod(At("out.txt").c_str(), 0754), 0);
    TOutputFile("out.txt").Write(Bytes("new"));
    struct stat info {};
    ASSERT_EQ(::stat(At("out.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0754U);
    EXPECT_EQ(Read("out.txt"), Bytes("new"));
}

TEST_F(OutputFile, InAMissingFolderFailsAndCreatesNothing) {
    // The name is given relative, yet the message must show the full path, followed by the
    // system's text for the error.
    ExpectThrowMessage<EFCreateError>(
        [&] { TOutputFile("missing/out.txt").Write(Bytes("x")); },
        "Cannot create file \"" + At("missing/out.txt") + "\". No such file or directory");
    EXPECT_FALSE(fs::exists(At("missing")));
    EXPECT_EQ(Entries("."), std::set<std::string>{});
}

TEST_F(OutputFile, OverAFolderFailsAndLeavesNoTemporaryFile) {
    fs::create_directory(At("out"));
    // A file inside makes it visible if the folder were emptied or replaced on the way to the
    // error.
    Write("out/inside.txt", "kept");
    ExpectThrowMessage<EFCreateError>([&] { TOutputFile("out").Write(Bytes("x")); },
                                      "Cannot create file \"" + At("out") + "\". Is a directory");
    EXPECT_EQ(Entries("."), std::set<std::string>{"out"});
    EXPECT_TRUE(fs::is_directory(At("out")));
    EXPECT_EQ(Read("out/inside.txt"), Bytes("kept"));
}

TEST_F(OutputFile, ThroughALinkUpdatesItsTargetAndKeepsTheLink) {
    fs::create_directory(At("real"));
    Write("real/target.txt", "previous, longer content");
    // The link's text is relative to the folder the link is in. Renaming a new file over
    // "link.txt" itself would turn the link into a plain file and leave the target old.
    fs::create_symlink("real/target.txt", At("link.txt"));

    TOutputFile("link.txt").Write(Bytes("new"));

    EXPECT_TRUE(fs::is_symlink(At("link.txt")));
    EXPECT_EQ(fs::read_symlink(At("link.txt")), fs::path("real/target.txt"));
    EXPECT_EQ(Read("real/target.txt"), Bytes("new"));
    // Both folders are listed, since a leftover could lie beside the link or beside its target.
    EXPECT_EQ(Entries("."), (std::set<std::string>{"link.txt", "real"}));
    EXPECT_EQ(Entries("real"), std::set<std::string>{"target.txt"});
}

// A signal that ends the tool while the list is written (SIGINT, SIGTERM, SIGHUP) removes the
// temporary file first; a signal the user chose to ignore (nohup) stays ignored. In a child of
// its own, which the signal ends.
TEST_F(OutputFile, AnInterruptingSignalLeavesNoTemporaryFileBehind) {
    namespace os = vantor::tool::output_system;
    Write("out.txt", "previous");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (const bool ignored : {false, true}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + (ignored ? ", ignored" : ""));
            // The child leaves only by the signal or by _exit. Returning from the test body would
            // let it carry on with the remaining tests as a second copy of the runner.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            // The signal's disposition is set before the file is created, as a shell or nohup
            // would have left it at the tool's start. Exit codes tell the parent which step
            // failed: 2 for creating or writing, 3 for placing.
            if (child == 0) {
                ::signal(signal, ignored ? SIG_IGN : SIG_DFL);
                os::TWriteFile file;
                // The file is written but neither closed nor placed, so the temporary file exists
                // when the signal arrives.
                if (file.CreateBeside(os::Examine("out.txt")) != 0 ||
                    file.WriteAll(Bytes("new")) != 0) {
                    ::_exit(2);
                }
                ::raise(signal);
                // Only an ignored signal gets here; the run then ends as usual.
                file.Close();
                ::_exit(file.PlaceOverTarget() == 0 ? 0 : 3);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            if (ignored) {
                ASSERT_TRUE(WIFEXITED(status));
                EXPECT_EQ(WEXITSTATUS(status), 0);
                EXPECT_EQ(Read("out.txt"), Bytes("new"));
                // Puts the old content back, so that the next signal's round again starts from
                // "previous".
                Write("out.txt", "previous");
            } else {
                // The child must die of the signal itself, not exit with a code after tidying up,
                // so that whoever started the tool can tell it was interrupted.
                ASSERT_TRUE(WIFSIGNALED(status));
                EXPECT_EQ(WTERMSIG(status), signal);
                EXPECT_EQ(Read("out.txt"), Bytes("previous"));
            }
            // Holds for both outcomes: the temporary file was either renamed over the target or
            // removed.
            EXPECT_EQ(Entries("."), std::set<std::string>{"out.txt"});
        }
    }
}

// Files written at once (the many-file form writes one per worker) are each removed by the
// signal, whichever of them was placed before it came.
TEST_F(OutputFile, AnInterruptingSignalRemovesEveryTemporaryFileBeingWritten) {
    namespace os = vantor::tool::output_system;
    const struct {
        bool FirstPlaced;
        bool SecondPlaced;
        // The names expected in the folder after the signal: only files already placed survive.
        std::set<std::string> Left;
    } cases[] = {
        {false, false, {}},
        {true, false, {"first.txt"}},
        {false, true, {"second.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.FirstPlaced) + std::to_string(c.SecondPlaced));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGTERM, SIG_DFL);
            // Both temporary files exist before either is placed. Placing one must neither make
            // the signal forget the other nor make it delete the finished output.
            os::TWriteFile first;
            os::TWriteFile second;
            if (first.CreateBeside(os::Examine("first.txt")) != 0 ||
                second.CreateBeside(os::Examine("second.txt")) != 0) {
                ::_exit(2);
            }
            for (auto [placed, file] :
                 {std::pair{c.FirstPlaced, &first}, std::pair{c.SecondPlaced, &second}}) {
                // The steps run in this order and stop at the first failure. A file that is not to
                // be placed stays open and empty.
                if (placed && (file->WriteAll(Bytes("new")) != 0 || file->Close() != 0 ||
                               file->PlaceOverTarget() != 0)) {
                    ::_exit(3);
                }
            }
            ::raise(SIGTERM);
            ::_exit(4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Prints the raw wait status on failure; on Linux an exit code of 2 shows as 512.
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        EXPECT_EQ(Entries("."), c.Left);
        // Empties the folder for the next case; otherwise "first.txt" would still be there when
        // only "second.txt" is expected.
        for (const std::string& name : c.Left) {
            fs::remove(At(name));
        }
    }
}

}  // namespace
