// The command-line tool's contract, checked byte for byte on the tool itself run as a child
// process: what it writes, what it hands the OCR library, what it prints and how it exits.
//
// Each test lays out a throw-away program folder the way users do (TToolFolder: the tool, the
// fakes under the names it loads, tessdata), scripts the fake Tesseract through a script file
// and reads back from the fake's call log what the tool asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fake_images.h"
#include "fake_paths.h"
#include "subprocess.h"
#include "test_files.h"
#include "tool_folder.h"

namespace vantor::test {
namespace {

namespace fs = std::filesystem;

const std::string kBom = "\xEF\xBB\xBF";
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Whether `Lines` holds `Expected` in this order, other lines allowed in between.
::testing::AssertionResult HoldsInOrder(const std::vector<std::string>& Lines,
                                        const std::vector<std::string>& Expected) {
    auto next = Lines.begin();
    for (const std::string& line : Expected) {
        next = std::find(next, Lines.end(), line);
        if (next == Lines.end()) {
            std::string all;
            for (const std::string& seen : Lines) {
                all += "\n  \"" + seen + "\"";
            }
            return ::testing::AssertionFailure()
                   << "missing, or out of order: \"" << line << "\"; the log:" << all;
        }
        ++next;
    }
    return ::testing::AssertionSuccess();
}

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
    std::string expected = kBom;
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
    EXPECT_EQ(ReadFile(folder.Work / "out.txt"), kBom);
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
                            "TessMonitorSetDeadlineMSecs 90000",
                            "TessBaseAPIRecognize",
                            "TessBaseAPIDelete",
                        }));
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
    const std::string loadFailure =
        "Cannot load native OCR library. Check architecture and dependencies.\r\n";
    const TRow rows[] = {
        // The path appears as the user gave it.
        {"missing image",
         nothing,
         {"missing.fakepix", "out.txt"},
         Fixed("The specified file was not found\r\n[missing.fakepix]\r\n"),
         ""},
        {"missing tessdata",
         [](const TToolFolder& Folder) { fs::remove(Folder.Program / "tessdata"); }, usual,
         [](const TToolFolder& Folder) {
             return "Tessdata directory not found: " + Folder.ProgramFolder() + "tessdata\r\n";
         },
         ""},
        // The loader's own text follows the file name; the message ends in an empty line.
        {"missing Tesseract library",
         [](const TToolFolder& Folder) { fs::remove(Folder.Program / VANTOR_TOOL_TESSERACT_FILE); },
         usual,
         [&](const TToolFolder& Folder) {
             return loadFailure + Folder.ProgramFolder() + VANTOR_TOOL_TESSERACT_FILE ": ";
         },
         "\r\n\r\n"},
        {"missing Leptonica library",
         [](const TToolFolder& Folder) { fs::remove(Folder.Program / VANTOR_TOOL_LEPTONICA_FILE); },
         usual,
         [&](const TToolFolder& Folder) {
             return loadFailure + Folder.ProgramFolder() + VANTOR_TOOL_LEPTONICA_FILE ": ";
         },
         "\r\n\r\n"},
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
             return loadFailure + Folder.ProgramFolder() + VANTOR_TOOL_TESSERACT_FILE ": ";
         },
         ": No such file or directory\r\n\r\n"},
        {"Leptonica link to a missing library",
         [](const TToolFolder& Folder) {
             ReplaceByDanglingLink(Folder, VANTOR_TOOL_LEPTONICA_FILE);
         },
         usual,
         [&](const TToolFolder& Folder) {
             return loadFailure + Folder.ProgramFolder() + VANTOR_TOOL_LEPTONICA_FILE ": ";
         },
         ": No such file or directory\r\n\r\n"},
        {"Tesseract of another major version",
         [](const TToolFolder& Folder) {
             fs::copy_file(kFakeTesseractV4Path, Folder.Program / VANTOR_TOOL_TESSERACT_FILE,
                           fs::copy_options::overwrite_existing);
         },
         usual, Fixed("This binding requires Tesseract 5.x; found 4.1.1\r\n"), ""},
        {"initialisation fails", script("init_result -1\n"), usual, &InitFailure, ""},
        {"image does not decode",
         [](const TToolFolder& Folder) { WriteFile(Folder.Work / "page.fakepix", "GIF89a"); },
         usual,
         Fixed("Leptonica cannot decode the image. Check image format and native codec "
               "support.\r\n"),
         ""},
        {"recognition fails", script(kOneWordScript + "recognize_result -1\n"), usual,
         Fixed("Tesseract recognition failed (-1)\r\n"), ""},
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
        // Writing stops after two bytes of the new content.
        {"writing fails", kOneWordScript, 2, "out.txt", "previous list\r\n",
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
    };
    for (const TRow& row : rows) {
        std::string trace;
        for (const std::string& argument : row.Arguments) {
            trace += " \"" + argument + "\"";
        }
        SCOPED_TRACE("vantor-ocr" + trace);
        const TToolFolder folder;
        WriteFile(folder.Work / "old.txt", "previous list\r\n");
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

}  // namespace
}  // namespace vantor::test
