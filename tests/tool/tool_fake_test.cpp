// SPDX-License-Identifier: Apache-2.0
// The command-line tool's contract, checked byte for byte on the tool itself run as a child
// process: what it writes, what it hands the OCR library, what it prints and how it exits.
//
// Each test lays out a throw-away program folder the way users do (TToolFolder: the tool, the
// fakes under the names it loads, tessdata), scripts the fake Tesseract through a script file
// and reads back from the fake's call log what the tool asked for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "fake_paths.h"
#include "tests/support/fake_images.h"
#include "tests/support/image_headers.h"
#include "tests/support/known_texts.h"
#include "tests/support/ordered_lines.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_files.h"
#include "tests/support/tool_folder.h"

namespace vantor::test {
namespace {

namespace fs = std::filesystem;

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// An expected standard error that needs no folder to spell it.
std::function<std::string(const TToolFolder&)> Fixed(std::string Text) {
    return [Text](const TToolFolder&) { return Text; };
}

std::string InitFailure(const TToolFolder& Folder) {
    return "Tesseract initialization failed. Check traineddata, language deu+eng and engine "
           "mode. Data: " +
           Folder.ProgramFolder() + "tessdata\r\n";
}

// A run that succeeded without a word on either standard stream.
void ExpectQuietSuccess(const TProcessResult& Result) {
    EXPECT_EQ(Result.Signal, 0);
    EXPECT_EQ(Result.ExitCode, kExitSuccess);
    EXPECT_EQ(Result.Stdout, "");
    EXPECT_EQ(Result.Stderr, "");
}

TEST(ToolWithFakes, WritesAWordAsBomBoxConfidenceTextAndCrLf) {
    const TToolFolder folder;
    const TProcessResult result = folder.Run({"page.fakepix", "out.txt"});
    ExpectQuietSuccess(result);
    const std::string expected = {'\xEF', '\xBB', '\xBF', '\x31', '\x32', '\x20', '\x34',
                                  '\x30', '\x20', '\x39', '\x36', '\x20', '\x37', '\x31',
                                  '\x20', '\x39', '\x32', '\x20', '\x53', '\x74', '\x72',
                                  '\x61', '\xC3', '\x9F', '\x65', '\x0D', '\x0A'};
    EXPECT_EQ(ReadFile(folder.Work / "out.txt"), expected);
}

TEST(ToolWithFakes, WritesEveryWordInOrderOnALineOfItsOwn) {
    struct TRow {
        std::string ScriptLine;
        std::string FileLine;
    };
    const TRow rows[] = {
        // Confidences round to the nearest integer, halves to the even neighbour.
        {ScriptWord(10, 20, 30, 40, "91.5", "eins"), "10 20 30 40 92 eins"},
        {ScriptWord(1, 2, 3, 4, "92.5", "zwei"), "1 2 3 4 92 zwei"},
        {ScriptWord(0, 0, 1, 1, "0.5", "drei"), "0 0 1 1 0 drei"},
        {ScriptWord(5, 6, 7, 8, "95.25", "vier"), "5 6 7 8 95 vier"},
        {ScriptWord(9, 10, 11, 12, "87.75", "fünf"), "9 10 11 12 88 fünf"},
        // Line breaks inside a word become spaces, one per character, so a word stays one line.
        {ScriptWord(100, 200, 300, 400, "50", "a\r\nb"), "100 200 300 400 50 a  b"},
        {ScriptWord(7, 7, 9, 9, "50", "c\nd\re"), "7 7 9 9 50 c d e"},
    };
    std::string script;
    std::string expected = kWordListBom;
    for (const TRow& row : rows) {
        script += row.ScriptLine;
        expected += row.FileLine + "\r\n";
    }
    const TToolFolder folder;
    folder.SetScript(script);
    ExpectQuietSuccess(folder.Run({"page.fakepix", "out.txt"}));
    EXPECT_EQ(ReadFile(folder.Work / "out.txt"), expected);
}

TEST(ToolWithFakes, APageWithoutWordsGivesOnlyTheByteOrderMark) {
    const TToolFolder folder;
    folder.SetScript("");
    ExpectQuietSuccess(folder.Run({"page.fakepix", "out.txt"}));
    EXPECT_EQ(ReadFile(folder.Work / "out.txt"), kWordListBom);
}

TEST(ToolWithFakes, HandsTheLibraryItsFixedSettings) {
    const TToolFolder folder;
    ExpectQuietSuccess(folder.Run({"page.fakepix", "out.txt"}));
    EXPECT_TRUE(HoldsInOrder(
        folder.Calls(), {
                            // Absolute tessdata beside the tool; German and English; LSTM only.
                            "TessBaseAPIInit2 " + folder.ProgramFolder() + "tessdata deu+eng 1",
                            "TessBaseAPISetImage2 640 480",
                            "TessBaseAPISetSourceResolution 300",
                            // No character filters: both lists are set, and empty.
                            "TessBaseAPISetVariable tessedit_char_whitelist ",
                            "TessBaseAPISetVariable tessedit_char_blacklist ",
                            // Fully automatic page segmentation over the whole page.
                            "TessBaseAPISetPageSegMode 3",
                            "TessBaseAPISetRectangle 0 0 640 480",
                            "TessBaseAPIRecognize",
                            "TessBaseAPIDelete",
                        }));
    // The deadline: 90 s from the start of the run, less what starting Tesseract and reading
    // the page took.
    const std::string deadline = "TessMonitorSetDeadlineMSecs ";
    const std::vector<std::string> calls = folder.Calls();
    const auto line = std::find_if(calls.begin(), calls.end(), [&](const std::string& Call) {
        return Call.starts_with(deadline);
    });
    ASSERT_NE(line, calls.end());
    const int milliseconds = std::stoi(line->substr(deadline.size()));
    EXPECT_LE(milliseconds, 90000);
    EXPECT_GT(milliseconds, 60000);
}

TEST(ToolWithFakes, KeepsTheLibrariesNoiseAwayFromTheUser) {
    struct TRow {
        const char* Name;
        std::string Script;
        std::vector<std::pair<std::string, std::string>> Environment;
        std::string Image;  // the image file's content
        int ExitCode;
        std::function<std::string(const TToolFolder&)> Stderr;
    };
    const std::string page = FakeImageText(640, 480);
    const TRow rows[] = {
        {"success", kOneWordScript + "stderr_noise 1\n", {}, page, kExitSuccess, Fixed("")},
        {"success, noise asked for by the environment",
         kOneWordScript,
         {{"FAKE_TESSERACT_STDERR", "1"}},
         page,
         kExitSuccess,
         Fixed("")},
        {"initialisation fails",
         "stderr_noise 1\ninit_result -1\n",
         {},
         page,
         kExitFailure,
         &InitFailure},
        {"recognition fails",
         "stderr_noise 1\nrecognize_result -1\n",
         {},
         page,
         kExitFailure,
         Fixed("Tesseract recognition failed (-1)\r\n")},
        {"the image does not decode",
         "stderr_noise 1\n",
         {{"FAKE_LEPTONICA_STDERR", "1"}},
         "GIF89a",
         kExitFailure,
         Fixed("Leptonica cannot decode the image. Check image format and native codec "
               "support.\r\n")},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        const TToolFolder folder;
        folder.SetScript(row.Script);
        WriteFile(folder.Work / "page.fakepix", row.Image);
        TProcessOptions options;
        options.Environment = row.Environment;
        const TProcessResult result = folder.Run({"page.fakepix", "out.txt"}, options);
        EXPECT_EQ(result.ExitCode, row.ExitCode);
        EXPECT_EQ(result.Stdout, "");
        EXPECT_EQ(result.Stderr, row.Stderr(folder));
    }
}

// Replaces `Name` in the program folder by a symbolic link to a path that does not exist.
void ReplaceByDanglingLink(const TToolFolder& Folder, const std::string& Name) {
    fs::remove_all(Folder.Program / Name);
    fs::create_symlink(Folder.Root / "gone" / Name, Folder.Program / Name);
}

TEST(ToolWithFakes, ReportsEachErrorOnOneLineAndWritesNothing) {
    struct TRow {
        const char* Name;
        // Breaks the folder for the row.
        std::function<void(const TToolFolder&)> Prepare;
        std::vector<std::string> Arguments;
        // The whole of standard error, or its start when `End` is given.
        std::function<std::string(const TToolFolder&)> Stderr;
        // The end of standard error, where the middle is the system's own text.
        std::string End;
    };
    const std::vector<std::string> usual = {"page.fakepix", "out.txt"};
    const auto nothing = [](const TToolFolder&) {};
    const auto script = [](std::string Text) {
        return [Text](const TToolFolder& Folder) { Folder.SetScript(Text); };
    };
    // One line for the failed load, which names the file once.
    const std::string loadFailure =
        "Cannot load native OCR library. Check architecture and dependencies.\r\n";
    const std::string kNoSuchObject =
        "cannot open shared object file: No such file or directory\r\n";
    const TRow rows[] = {
        // A name longer than the system takes, input or output: the path as the user gave it.
        {"image name too long",
         nothing,
         {std::string(256, 'i'), "out.txt"},
         Fixed("The specified path is too long\r\n[" + std::string(256, 'i') + "]\r\n"),
         ""},
        {"output name too long",
         nothing,
         {"page.fakepix", std::string(256, 'o')},
         Fixed("The specified path is too long\r\n[" + std::string(256, 'o') + "]\r\n"),
         ""},
        // The path appears as the user gave it.
        {"missing image",
         nothing,
         {"missing.fakepix", "out.txt"},
         Fixed("The specified file was not found\r\n[missing.fakepix]\r\n"),
         ""},
        {"missing tessdata",
         [](const TToolFolder& Folder) { fs::remove_all(Folder.Program / "tessdata"); }, usual,
         [](const TToolFolder& Folder) {
             return "Tessdata directory not found: " + Folder.ProgramFolder() + "tessdata\r\n";
         },
         ""},
        // The loader's own text follows the file name; the message ends in an empty line.
        {"missing Tesseract library",
         [](const TToolFolder& Folder) { fs::remove(Folder.Program / VANTOR_TOOL_TESSERACT_FILE); },
         usual,
         [&](const TToolFolder& Folder) {
             return loadFailure + Folder.ProgramFolder() + VANTOR_TOOL_TESSERACT_FILE ": " +
                    kNoSuchObject;
         },
         ""},
        {"missing Leptonica library",
         [](const TToolFolder& Folder) { fs::remove(Folder.Program / VANTOR_TOOL_LEPTONICA_FILE); },
         usual,
         [&](const TToolFolder& Folder) {
             return loadFailure + Folder.ProgramFolder() + VANTOR_TOOL_LEPTONICA_FILE ": " +
                    kNoSuchObject;
         },
         ""},
        // An installed tool's folder holds links to the system's files; a link whose target
        // has gone is reported as the missing file.
        {"tessdata link to a missing folder",
         [](const TToolFolder& Folder) { ReplaceByDanglingLink(Folder, "tessdata"); }, usual,
         [](const TToolFolder& Folder) {
             return "Tessdata directory not found: " + Folder.ProgramFolder() + "tessdata\r\n";
         },
         ""},
        {"Tesseract link to a missing library",
         [](const TToolFolder& Folder) {
             ReplaceByDanglingLink(Folder, VANTOR_TOOL_TESSERACT_FILE);
         },
         usual,
         [&](const TToolFolder& Folder) {
             return loadFailure + Folder.ProgramFolder() + VANTOR_TOOL_TESSERACT_FILE ": " +
                    kNoSuchObject;
         },
         ""},
        {"Leptonica link to a missing library",
         [](const TToolFolder& Folder) {
             ReplaceByDanglingLink(Folder, VANTOR_TOOL_LEPTONICA_FILE);
         },
         usual,
         [&](const TToolFolder& Folder) {
             return loadFailure + Folder.ProgramFolder() + VANTOR_TOOL_LEPTONICA_FILE ": " +
                    kNoSuchObject;
         },
         ""},
        {"Tesseract of another major version",
         [](const TToolFolder& Folder) {
             fs::copy_file(kFakeTesseractV4Path, Folder.Program / VANTOR_TOOL_TESSERACT_FILE,
                           fs::copy_options::overwrite_existing);
         },
         usual, Fixed("This binding requires Tesseract 5.x; found 4.1.1\r\n"), ""},
        {"initialisation fails", script("init_result -1\n"), usual, &InitFailure, ""},
        // Tesseract loaded English only: no word list of the wrong language.
        {"German missing", script("loaded_languages eng\n"), usual,
         [](const TToolFolder& Folder) {
             return "Tesseract initialization failed. Missing traineddata for language deu. "
                    "Data: " +
                    Folder.ProgramFolder() + "tessdata\r\n";
         },
         ""},
        {"English missing", script("loaded_languages deu\n"), usual,
         [](const TToolFolder& Folder) {
             return "Tesseract initialization failed. Missing traineddata for language eng. "
                    "Data: " +
                    Folder.ProgramFolder() + "tessdata\r\n";
         },
         ""},
        {"image does not decode",
         [](const TToolFolder& Folder) { WriteFile(Folder.Work / "page.fakepix", "GIF89a"); },
         usual,
         Fixed("Leptonica cannot decode the image. Check image format and native codec "
               "support.\r\n"),
         ""},
        {"recognition fails", script(kOneWordScript + "recognize_result -1\n"), usual,
         Fixed("Tesseract recognition failed (-1)\r\n"), ""},
        // Tesseract's faults end its worker, not the tool: one line says how, with the last
        // line Tesseract printed.
        {"Tesseract crashes",
         script(kOneWordScript + "fault_signal 11\nfault_message Segmentation fault in "
                                 "ImageFind::FindImagePartitions\n"),
         usual,
         Fixed("The OCR worker ended unexpectedly (signal SIGSEGV (Segmentation fault)): "
               "Segmentation fault in ImageFind::FindImagePartitions\r\n"),
         ""},
        {"Tesseract fails an assertion",
         script(kOneWordScript + "fault_signal 6\nfault_message tesseract: colpartition.cpp:"
                                 "1083: Assertion `IsRightOf(*other)' failed.\n"),
         usual,
         Fixed("The OCR worker ended unexpectedly (signal SIGABRT (Aborted)): tesseract: "
               "colpartition.cpp:1083: Assertion `IsRightOf(*other)' failed.\r\n"),
         ""},
        {"worker missing",
         [](const TToolFolder& Folder) { fs::remove(Folder.Program / "vantor-ocr-worker"); }, usual,
         [](const TToolFolder& Folder) {
             return "The OCR worker vantor-ocr-worker was not found beside " +
                    Folder.Tool().string() + "\r\n";
         },
         ""},
        // A relative output name appears absolute, resolved against the working folder.
        {"output folder missing",
         nothing,
         {"page.fakepix", "missing/out.txt"},
         [](const TToolFolder& Folder) {
             return "Cannot create file \"" + Folder.Work.string() +
                    "/missing/out.txt\". No such file or directory\r\n";
         },
         ""},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        const TToolFolder folder;
        row.Prepare(folder);
        const std::set<std::string> before = FolderEntries(folder.Work);
        const TProcessResult result = folder.Run(row.Arguments);
        EXPECT_EQ(result.Signal, 0);
        EXPECT_EQ(result.ExitCode, kExitFailure);
        EXPECT_EQ(result.Stdout, "");
        const std::string expected = row.Stderr(folder);
        if (row.End.empty()) {
            EXPECT_EQ(result.Stderr, expected);
        } else {
            EXPECT_TRUE(result.Stderr.starts_with(expected) && result.Stderr.ends_with(row.End) &&
                        result.Stderr.size() > expected.size() + row.End.size())
                << "stderr: \"" << result.Stderr << "\"";
        }
        EXPECT_EQ(FolderEntries(folder.Work), before);
    }
}

// A file of several pages runs on as many workers as VANTOR_OCR_JOBS says (by default one per
// core): the same bytes, pages in order, whatever the workers. The fake decodes page n of a
// TIFF file n pixels wider than the first, so a fault can strike one page.
TEST(ToolWithFakes, AFileOfSeveralPagesRunsOnItsWorkers) {
    const TToolFolder folder;
    const std::vector<std::uint8_t> pages =
        TiffHeaders({TTiffPage{640, 480}, TTiffPage{640, 480}, TTiffPage{640, 480}});
    WriteFile(folder.Work / "pages.tif", std::string(pages.begin(), pages.end()));
    const auto run = [&](const std::string& Workers) {
        TProcessOptions options;
        if (!Workers.empty()) {
            options.Environment.emplace_back("VANTOR_OCR_JOBS", Workers);
        }
        fs::remove(folder.Work / "out.txt");
        return folder.Run({"pages.tif", "out.txt"}, options);
    };
    folder.SetScript(kOneWordScript);
    const std::string line = kOneWordFile.substr(kWordListBom.size());
    for (const std::string workers : {"", "1", "2", "3", "8"}) {
        SCOPED_TRACE("workers " + workers);
        const TProcessResult result = run(workers);
        EXPECT_EQ(result.ExitCode, kExitSuccess) << result.Stderr;
        EXPECT_EQ(ReadFile(folder.Work / "out.txt"), kWordListBom + line + line + line);
    }

    folder.SetScript(kOneWordScript + "fault_exit 7\nfault_width 101\n");
    for (const std::string workers : {"1", "2"}) {
        SCOPED_TRACE("failing page, workers " + workers);
        const TProcessResult result = run(workers);
        EXPECT_EQ(result.ExitCode, kExitFailure);
        EXPECT_EQ(result.Stderr,
                  "The OCR worker ended unexpectedly (exit code 7) (page 2 of 3)\r\n");
        EXPECT_FALSE(fs::exists(folder.Work / "out.txt"));
    }

    folder.SetScript(kOneWordScript);
    for (const std::string workers : {"0", "two", "2x", "-1", "257"}) {
        SCOPED_TRACE("workers " + workers);
        const TProcessResult result = run(workers);
        EXPECT_EQ(result.ExitCode, kExitFailure);
        EXPECT_EQ(result.Stderr, "VANTOR_OCR_JOBS must be a whole number from 1 to 256, not \"" +
                                     workers + "\"\r\n");
    }
}

TEST(ToolWithFakes, AFailedRunLeavesTheOutputFolderAsItWas) {
    struct TRow {
        const char* Name;
        std::string Script;
        std::int64_t FileSizeLimit;
        std::string Output;
        // What the output is before and after: a file with this content, or a folder when empty.
        std::string Previous;
        std::function<std::string(const TToolFolder&)> Stderr;
    };
    const TRow rows[] = {
        // The library fails after the old file was seen.
        {"recognition fails", kOneWordScript + "recognize_result -1\n", -1, "out.txt",
         "previous list\r\n", Fixed("Tesseract recognition failed (-1)\r\n")},
        // Writing stops after two bytes of the new content; the tool is not killed by SIGXFSZ.
        {"writing fails", kOneWordScript, 2, "out.txt", "previous list\r\n",
         Fixed("Stream write error: File too large\r\n")},
        // Written in place (the file has a second name): room for the new content is reserved
        // before the old is overwritten, so a limit between the two sizes changes nothing.
        {"writing in place has no room", kOneWordScript, 20, "linked.txt", "previous list\r\n",
         Fixed("Stream write error: File too large\r\n")},
        // The new content is complete, but cannot take the place of a folder.
        {"output is a folder", kOneWordScript, -1, "taken", "",
         [](const TToolFolder& Folder) {
             return "Cannot create file \"" + Folder.Work.string() + "/taken\". Is a directory\r\n";
         }},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        const TToolFolder folder;
        folder.SetScript(row.Script);
        const fs::path output = folder.Work / row.Output;
        if (row.Previous.empty()) {
            fs::create_directory(output);
        } else {
            WriteFile(output, row.Previous);
        }
        if (row.Output == "linked.txt") {
            fs::create_hard_link(output, folder.Work / "other.txt");
        }
        const std::set<std::string> before = FolderEntries(folder.Work);
        TProcessOptions options;
        options.FileSizeLimit = row.FileSizeLimit;
        const TProcessResult result = folder.Run({"page.fakepix", row.Output}, options);
        EXPECT_EQ(result.Signal, 0);
        EXPECT_EQ(result.ExitCode, kExitFailure);
        EXPECT_EQ(result.Stdout, "");
        EXPECT_EQ(result.Stderr, row.Stderr(folder));
        EXPECT_EQ(FolderEntries(folder.Work), before);
        if (row.Previous.empty()) {
            EXPECT_TRUE(fs::is_directory(output));
            EXPECT_TRUE(fs::is_empty(output));
        } else {
            EXPECT_EQ(ReadFile(output), row.Previous);
        }
    }
}

TEST(ToolWithFakes, TakesExactlyTwoNonEmptyParameters) {
    struct TRow {
        std::vector<std::string> Arguments;
        int ExitCode;
    };
    // "old.txt" exists before each run; "new.txt" is what a run may write.
    const TRow rows[] = {
        {{}, kExitUsage},
        {{"page.fakepix"}, kExitUsage},
        // Three parameters: nothing is loaded, neither output is touched.
        {{"page.fakepix", "new.txt", "old.txt"}, kExitUsage},
        // Empty parameters do not count, neither towards two nor beyond.
        {{"", ""}, kExitUsage},
        {{"page.fakepix", "", ""}, kExitUsage},
        {{"", "page.fakepix", "new.txt"}, kExitSuccess},
        {{"page.fakepix", "", "new.txt", ""}, kExitSuccess},
        // Parameters are taken literally: no option, no help, no "--" (files of those names
        // are images like any other).
        {{"--help"}, kExitUsage},
        {{"--version"}, kExitUsage},
        {{"--help", "new.txt"}, kExitSuccess},
        {{"-x", "new.txt"}, kExitSuccess},
        {{"--", "page.fakepix", "new.txt"}, kExitUsage},
    };
    for (const TRow& row : rows) {
        std::string trace;
        for (const std::string& argument : row.Arguments) {
            trace += " \"" + argument + "\"";
        }
        SCOPED_TRACE("vantor-ocr" + trace);
        const TToolFolder folder;
        WriteFile(folder.Work / "old.txt", "previous list\r\n");
        for (const char* image : {"--help", "-x"}) {
            fs::copy_file(folder.Work / "page.fakepix", folder.Work / image);
        }
        const TProcessResult result = folder.Run(row.Arguments);
        EXPECT_EQ(result.Signal, 0);
        EXPECT_EQ(result.ExitCode, row.ExitCode);
        EXPECT_EQ(result.Stdout, "");
        EXPECT_EQ(result.Stderr, "");
        EXPECT_EQ(ReadFile(folder.Work / "old.txt"), "previous list\r\n");
        if (row.ExitCode == kExitSuccess) {
            EXPECT_EQ(ReadFile(folder.Work / "new.txt"), kOneWordFile);
        } else {
            EXPECT_FALSE(fs::exists(folder.Work / "new.txt"));
            EXPECT_FALSE(fs::exists(folder.CallLog)) << "the library was loaded";
        }
    }
}

TEST(ToolWithFakes, FindsItsFolderFromItselfAndNamesFromTheWorkingFolder) {
    const TToolFolder folder;
    // Called through a link elsewhere, argv[0] names a folder without libraries or tessdata.
    const fs::path elsewhere = folder.Root / "elsewhere";
    fs::create_directory(elsewhere);
    fs::create_symlink(folder.Tool(), elsewhere / "vantor-ocr");
    // A different page of the same name in the program folder must not be the one read.
    WriteFakeImageFile(folder.Program / "page.fakepix", 10, 10);

    ExpectQuietSuccess(folder.RunAs(elsewhere / "vantor-ocr", {"page.fakepix", "out.txt"}));
    EXPECT_EQ(ReadFile(folder.Work / "out.txt"), kOneWordFile);
    EXPECT_FALSE(fs::exists(folder.Program / "out.txt"));
    EXPECT_FALSE(fs::exists(elsewhere / "out.txt"));
    EXPECT_TRUE(HoldsInOrder(folder.Calls(),
                             {"TessBaseAPIInit2 " + folder.ProgramFolder() + "tessdata deu+eng 1",
                              "TessBaseAPISetImage2 640 480"}));
}

// ---- Where the word list goes and where the image comes from ----

// A user without privileges, for the cases in which the superuser's rights would hide what a
// normal user sees. None when the tests do not run as root, since only root can become one.
struct TUser {
    uid_t Uid;
    gid_t Gid;
};

std::optional<TUser> Nobody() {
    const passwd* entry = ::getpwnam("nobody");
    if (::geteuid() != 0 || entry == nullptr) {
        return std::nullopt;
    }
    return TUser{entry->pw_uid, entry->pw_gid};
}

constexpr const char* kNeedsRoot =
    "needs root: the case runs as the user nobody, or makes what only root may make";

// Gives the whole folder to `User`, so that the tool may run, log and write there as them.
void HandOver(const TToolFolder& Folder, TUser User) {
    ASSERT_EQ(::lchown(Folder.Root.c_str(), User.Uid, User.Gid), 0) << std::strerror(errno);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(Folder.Root)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), User.Uid, User.Gid), 0) << std::strerror(errno);
    }
}

TProcessOptions As(TUser User) {
    TProcessOptions options;
    options.UserId = static_cast<int>(User.Uid);
    options.GroupId = static_cast<int>(User.Gid);
    return options;
}

TEST(ToolOutput, NamesOfStandardOutputReachThePipeTheToolWasGiven) {
    struct TRow {
        const char* Name;
        bool AsNobody;  // a normal user may not create files in /dev
    };
    const TRow rows[] = {
        {"/dev/stdout", false},
        {"/dev/stdout", true},
        {"/dev/fd/1", false},
        {"/proc/self/fd/1", false},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(std::string(row.Name) + (row.AsNobody ? " as nobody" : ""));
        const TToolFolder folder;
        TProcessOptions options;
        if (row.AsNobody) {
            const std::optional<TUser> nobody = Nobody();
            if (!nobody) {
                std::cout << "skipped: " << kNeedsRoot << "\n";
                continue;
            }
            HandOver(folder, *nobody);
            options = As(*nobody);
        }
        const std::set<std::string> before = FolderEntries(folder.Work);
        // The runner hands the tool a pipe as standard output and reads it.
        const TProcessResult result = folder.Run({"page.fakepix", row.Name}, options);
        EXPECT_EQ(result.Signal, 0);
        EXPECT_EQ(result.ExitCode, kExitSuccess);
        EXPECT_EQ(result.Stdout, kOneWordFile);
        EXPECT_EQ(result.Stderr, "");
        EXPECT_EQ(FolderEntries(folder.Work), before);
    }
}

// Opens a FIFO for reading on another thread and collects what arrives until its end.
class TFifoReader {
  public:
    // Holds on to the FIFO itself, without reading or writing, so that the reader can be let
    // go even when the name no longer leads to it.
    explicit TFifoReader(const fs::path& Fifo) : FFifo(::open(Fifo.c_str(), O_PATH | O_CLOEXEC)) {
        if (FFifo < 0) {
            throw std::system_error(errno, std::generic_category(), "open " + Fifo.string());
        }
        FThread = std::thread([this, Fifo] {
            std::ifstream in(Fifo, std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            FContent = content.str();
        });
    }
    ~TFifoReader() {
        Finish();
        ::close(FFifo);
    }
    TFifoReader(const TFifoReader&) = delete;
    TFifoReader& operator=(const TFifoReader&) = delete;

    // What arrived. A reader still waiting for a writer is let go with nothing.
    std::string Finish() {
        if (FThread.joinable()) {
            const std::string self = "/proc/self/fd/" + std::to_string(FFifo);
            const int release = ::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (release >= 0) {
                ::close(release);
            }
            FThread.join();
        }
        return FContent;
    }

  private:
    int FFifo;
    std::string FContent;
    std::thread FThread;
};

TEST(ToolOutput, SpecialFilesAndLinksAreWrittenInPlaceAndStayWhatTheyAre) {
    const std::optional<TUser> nobody = Nobody();
    struct TRow {
        const char* Name;
        bool NeedsRoot;
        // Makes "out" in the working folder, then checks it after a successful run.
        std::function<void(const fs::path& Work)> Prepare;
        std::function<void(const fs::path& Work)> Check;
    };
    const TRow rows[] = {
        {"a symbolic link stays a link; its target gets the list", false,
         [](const fs::path& Work) {
             fs::create_directory(Work / "real");
             WriteFile(Work / "real" / "target.txt", "previous, longer content\r\n");
             fs::create_symlink("real/target.txt", Work / "out");
         },
         [](const fs::path& Work) {
             EXPECT_TRUE(fs::is_symlink(Work / "out"));
             EXPECT_EQ(ReadFile(Work / "real" / "target.txt"), kOneWordFile);
             EXPECT_EQ(FolderEntries(Work / "real"), std::set<std::string>{"target.txt"});
         }},
        {"a file with two names: both show the new list", false,
         [](const fs::path& Work) {
             WriteFile(Work / "out", "previous, longer content\r\n");
             fs::create_hard_link(Work / "out", Work / "other");
         },
         [](const fs::path& Work) {
             EXPECT_EQ(ReadFile(Work / "out"), kOneWordFile);
             EXPECT_EQ(ReadFile(Work / "other"), kOneWordFile);
             EXPECT_EQ(fs::hard_link_count(Work / "out"), 2U);
         }},
        {"another user's file written by root keeps its owner", true,
         [&](const fs::path& Work) {
             WriteFile(Work / "out", "previous, longer content\r\n");
             ASSERT_EQ(::chown((Work / "out").c_str(), nobody->Uid, nobody->Gid), 0);
         },
         [&](const fs::path& Work) {
             EXPECT_EQ(ReadFile(Work / "out"), kOneWordFile);
             struct stat info {};
             ASSERT_EQ(::stat((Work / "out").c_str(), &info), 0);
             EXPECT_EQ(info.st_uid, nobody->Uid);
             EXPECT_EQ(info.st_gid, nobody->Gid);
         }},
        {"a character device made in the folder stays that device", true,
         [](const fs::path& Work) {
             // The null device's numbers: whatever is written goes nowhere.
             ASSERT_EQ(::mknod((Work / "out").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0)
                 << std::strerror(errno);
         },
         [](const fs::path& Work) {
             struct stat info {};
             ASSERT_EQ(::lstat((Work / "out").c_str(), &info), 0);
             EXPECT_TRUE(S_ISCHR(info.st_mode));
             EXPECT_EQ(info.st_rdev, makedev(1, 3));
         }},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        if (row.NeedsRoot && !nobody) {
            std::cout << "skipped \"" << row.Name << "\": " << kNeedsRoot << "\n";
            continue;
        }
        const TToolFolder folder;
        row.Prepare(folder.Work);
        const std::set<std::string> before = FolderEntries(folder.Work);
        ExpectQuietSuccess(folder.Run({"page.fakepix", "out"}));
        row.Check(folder.Work);
        // No temporary left beside it.
        EXPECT_EQ(FolderEntries(folder.Work), before);
    }
}

// ---- Names at the edges of what the system takes ----

TEST(ToolFiles, DotDotAfterALinkMeansWhatTheKernelMakesOfIt) {
    const TToolFolder folder;
    // work/lnk -> ../real/sub: lnk/.. is real, not work.
    fs::create_directories(folder.Root / "real" / "sub");
    fs::create_directory_symlink("../real/sub", folder.Work / "lnk");
    WriteFakeImageFile(folder.Root / "real" / "in.fakepix", 320, 200);
    // Decoys where folding the text would lead.
    WriteFakeImageFile(folder.Work / "in.fakepix", 640, 480);
    const std::set<std::string> before = FolderEntries(folder.Work);

    ExpectQuietSuccess(folder.Run({"lnk/../in.fakepix", "lnk/../out.txt"}));

    const std::vector<std::string> calls = folder.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "TessBaseAPISetImage2 320 200"), calls.end());
    EXPECT_EQ(ReadFile(folder.Root / "real" / "out.txt"), kOneWordFile);
    EXPECT_EQ(FolderEntries(folder.Work), before);
    EXPECT_EQ(FolderEntries(folder.Root / "real"),
              (std::set<std::string>{"in.fakepix", "out.txt", "sub"}));
}

TEST(ToolFiles, OutputNamesUpToTheSystemsLimitsAreWritten) {
    struct TRow {
        const char* Name;
        // The output's folder inside the working folder, and its name there.
        fs::path Folder;
        std::string File;
    };
    const TToolFolder folder;
    // Folders whose absolute path leaves room for exactly a 5-byte name within PATH_MAX.
    constexpr std::size_t kPathMax = PATH_MAX;
    fs::path deep;
    std::size_t length = folder.Work.string().size();
    while (kPathMax - 8 - length > 255) {
        deep /= std::string(200, 'd');
        length += 201;
    }
    deep /= std::string(kPathMax - 8 - length, 'e');
    const TRow rows[] = {
        {"a name of 255 bytes", "", std::string(251, 'n') + ".txt"},
        {"a path of PATH_MAX - 1 bytes", deep, "o.txt"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        fs::create_directories(folder.Work / row.Folder);
        const fs::path output = folder.Work / row.Folder / row.File;
        ASSERT_LE(output.string().size(), kPathMax - 1);
        std::set<std::string> after = FolderEntries(output.parent_path());
        after.insert(row.File);
        ExpectQuietSuccess(folder.Run({"page.fakepix", output.string()}));
        EXPECT_EQ(ReadFile(output), kOneWordFile);
        EXPECT_EQ(FolderEntries(output.parent_path()), after) << "nothing else left";
    }
    EXPECT_EQ((folder.Work / deep / "o.txt").string().size(), kPathMax - 1);
}

// A working folder deeper than PATH_MAX: only relative names reach it, as for cat or cp.
TEST(ToolFiles, RelativeNamesWorkBelowAWorkingFolderDeeperThanPathMax) {
    const TToolFolder folder;
    const std::string step(200, 'd');
    const int depth = PATH_MAX / 200 + 2;
    {
        const TCurrentDirectory inWork(folder.Work);
        for (int i = 0; i < depth; ++i) {
            ASSERT_EQ(::mkdir(step.c_str(), 0700), 0) << std::strerror(errno);
            ASSERT_EQ(::chdir(step.c_str()), 0) << std::strerror(errno);
        }
        WriteFile("page.fakepix", FakeImageText(64, 48));
        TProcessOptions options;
        options.WorkingDirectory = ".";
        const TProcessResult result = folder.Run({"page.fakepix", "out.txt"}, options);
        EXPECT_EQ(result.ExitCode, kExitSuccess) << result.Stderr;
        EXPECT_EQ(ReadFile("out.txt"), kOneWordFile);
        EXPECT_EQ(FolderEntries("."), (std::set<std::string>{"out.txt", "page.fakepix"}));
        // Taken down again by relative names: no absolute name reaches this deep.
        fs::remove("out.txt");
        fs::remove("page.fakepix");
        for (int i = 0; i < depth; ++i) {
            ASSERT_EQ(::chdir(".."), 0);
            ASSERT_EQ(::rmdir(step.c_str()), 0) << std::strerror(errno);
        }
    }
    EXPECT_TRUE(FolderEntries(folder.Work).count("page.fakepix") == 1);
}

TEST(ToolOutput, AFifoStaysAFifoAndItsReaderGetsTheList) {
    const TToolFolder folder;
    const fs::path fifo = folder.Work / "out.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    TFifoReader reader(fifo);
    ExpectQuietSuccess(folder.Run({"page.fakepix", "out.fifo"}));
    EXPECT_EQ(reader.Finish(), kOneWordFile);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(FolderEntries(folder.Work), (std::set<std::string>{"out.fifo", "page.fakepix"}));
}

TEST(ToolOutput, PermissionsDecideAsForAnyProgramThatOpensTheFile) {
    const std::optional<TUser> nobody = Nobody();
    if (!nobody) {
        GTEST_SKIP() << kNeedsRoot;
    }
    struct TRow {
        const char* Name;
        fs::perms FileMode;
        fs::perms FolderMode;
        int ExitCode;
        bool Written;
    };
    const TRow rows[] = {
        // The open refuses; the file keeps its old list.
        {"a read-only file", fs::perms(0444), fs::perms(0755), kExitFailure, false},
        // No new file could be made beside it, yet the file itself opens for writing.
        {"a writable file in a read-only folder", fs::perms(0644), fs::perms(0555), kExitSuccess,
         true},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        const TToolFolder folder;
        const fs::path output = folder.Work / "out.txt";
        WriteFile(output, "previous list\r\n");
        HandOver(folder, *nobody);
        fs::permissions(output, row.FileMode);
        fs::permissions(folder.Work, row.FolderMode);
        const std::set<std::string> before = FolderEntries(folder.Work);
        const TProcessResult result = folder.Run({"page.fakepix", "out.txt"}, As(*nobody));
        EXPECT_EQ(result.Signal, 0);
        EXPECT_EQ(result.ExitCode, row.ExitCode);
        EXPECT_EQ(result.Stdout, "");
        EXPECT_EQ(result.Stderr, row.Written ? std::string()
                                             : "Cannot create file \"" + output.string() +
                                                   "\". Permission denied\r\n");
        EXPECT_EQ(ReadFile(output), row.Written ? kOneWordFile : "previous list\r\n");
        EXPECT_EQ(FolderEntries(folder.Work), before);
        fs::permissions(folder.Work, fs::perms(0755));
    }
}

TEST(ToolInput, ReadsTheImageFromAPipeAsFromTheFile) {
    const char* const commands[] = {
        // A pipe as standard input, named /dev/stdin.
        "cat page.fakepix | exec \"$TOOL\" /dev/stdin out.txt",
        // Process substitution: a pipe named /dev/fd/N.
        "exec \"$TOOL\" <(cat page.fakepix) out.txt",
    };
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        const TToolFolder folder;
        TProcessOptions options;
        options.Environment = {{"TOOL", folder.Tool().string()}};
        ExpectQuietSuccess(folder.RunAs("/bin/bash", {"-c", command}, options));
        EXPECT_EQ(ReadFile(folder.Work / "out.txt"), kOneWordFile);
        EXPECT_TRUE(HoldsInOrder(folder.Calls(), {"TessBaseAPISetImage2 640 480"}));
    }
}

// What keeps the tool from its input is said as such, whatever the library would say of a
// file it was to open.
TEST(ToolInput, WhatCannotBeReadIsSaidSo) {
    struct TRow {
        const char* Name;
        std::function<TProcessResult(const TToolFolder&)> Run;
        std::function<std::string(const TToolFolder&)> Stderr;
    };
    // The tool started by the shell, from the working folder, after `Before`.
    const auto throughShell = [](const TToolFolder& Folder, const std::string& Before,
                                 const std::string& Image) {
        return Folder.RunAs("/bin/sh", {"-c", Before + " exec \"$0\" " + Image + " out.txt",
                                        Folder.Tool().string()});
    };
    const TRow rows[] = {
        {"a folder",
         [](const TToolFolder& Folder) {
             fs::create_directory(Folder.Work / "pages");
             return Folder.Run({"pages", "out.txt"});
         },
         [](const TToolFolder& Folder) {
             return "Cannot read file \"" + (Folder.Work / "pages").string() +
                    "\". Is a directory\r\n";
         }},
        {"standard input closed",
         [&](const TToolFolder& Folder) { return throughShell(Folder, "exec <&-;", "/dev/stdin"); },
         Fixed("Cannot read file \"/dev/stdin\". Standard input is closed\r\n")},
        {"a working folder deleted",
         [&](const TToolFolder& Folder) {
             return throughShell(Folder, "mkdir gone && cd gone && rmdir ../gone &&",
                                 "page.fakepix");
         },
         Fixed("The specified file was not found\r\n[page.fakepix]\r\n")},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        const TToolFolder folder;
        folder.SetScript(kOneWordScript);
        const TProcessResult result = row.Run(folder);
        EXPECT_EQ(result.ExitCode, kExitFailure);
        EXPECT_EQ(result.Stderr, row.Stderr(folder));
        EXPECT_FALSE(fs::exists(folder.Work / "out.txt"));
    }

    const std::optional<TUser> nobody = Nobody();
    if (!nobody) {
        GTEST_SKIP() << kNeedsRoot;
    }
    const TToolFolder folder;
    folder.SetScript(kOneWordScript);
    HandOver(folder, *nobody);
    fs::permissions(folder.Work / "page.fakepix", fs::perms::none);
    const TProcessResult result = folder.Run({"page.fakepix", "out.txt"}, As(*nobody));
    EXPECT_EQ(result.ExitCode, kExitFailure);
    EXPECT_EQ(result.Stderr, "Cannot read file \"" + (folder.Work / "page.fakepix").string() +
                                 "\". Permission denied\r\n");
}

}  // namespace
}  // namespace vantor::test
