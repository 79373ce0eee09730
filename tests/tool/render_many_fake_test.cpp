// SPDX-License-Identifier: Apache-2.0
// vantor-ocr-render's many-file form run as a child process against the fake libraries: every
// format of every input from one recognition of each page, the outputs' names, a file that
// fails alone, the settings refused before anything is written, list files and the log, and
// a run ended by a signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_images.h"
#include "tests/support/image_headers.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_files.h"
#include "tests/support/tool_folder.h"

namespace vantor::test {
namespace {

namespace fs = std::filesystem;

// A program folder whose tessdata offers deu and eng, and three pages in the working folder.
class RenderManyWithFakes : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* language : {"deu", "eng"}) {
            WriteFile(Folder.Program / "tessdata" / (std::string(language) + ".traineddata"), "x");
        }
        for (const char* name : {"a.png", "b.tif", "scans/c.png"}) {
            fs::create_directories((Folder.Work / name).parent_path());
            WriteFakeImageFile(Folder.Work / name, 320, 240);
        }
    }

    TProcessResult Render(const std::vector<std::string>& Arguments) const {
        return Folder.RunAs(Folder.Render(), Arguments);
    }

    std::size_t Recognitions() const {
        if (!fs::exists(Folder.CallLog)) {
            return 0;  // no library loaded
        }
        const std::vector<std::string> calls = Folder.Calls();
        return static_cast<std::size_t>(std::count_if(
            calls.begin(), calls.end(),
            [](const std::string& Line) { return Line.starts_with("TessBaseAPIRecognize"); }));
    }

    const TToolFolder Folder;
};

TEST_F(RenderManyWithFakes, EveryFormatOfEveryInputComesFromOneRecognitionOfEachPage) {
    TProcessResult result = Render({"-f", "txt,hocr,json", "-o", "out", "a.png", "b.tif", "scans"});
    ASSERT_EQ(result.ExitCode, 0) << result.Stderr;
    EXPECT_EQ(result.Stdout, "");
    EXPECT_EQ(result.Stderr, "");
    EXPECT_EQ(Recognitions(), 3U);
    for (const char* stem : {"a", "b", "c"}) {
        for (const char* extension : {".txt", ".hocr", ".json"}) {
            EXPECT_TRUE(fs::exists(Folder.Work / "out" / (std::string(stem) + extension)))
                << stem << extension;
        }
    }
    // Each is what the one-file form writes for its input.
    for (const char* format : {"txt", "hocr", "json"}) {
        SCOPED_TRACE(format);
        result = Render({"b.tif", "single", format});
        ASSERT_EQ(result.ExitCode, 0) << result.Stderr;
        const std::string extension = std::string(".") + format;
        EXPECT_EQ(ReadFile(Folder.Work / "out" / ("b" + extension)),
                  ReadFile(Folder.Work / "single"));
    }
    // Without -o, beside each input; ALTO as the tesseract command names it.
    result = Render({"--format=alto", "scans/c.png"});
    ASSERT_EQ(result.ExitCode, 0) << result.Stderr;
    EXPECT_TRUE(fs::exists(Folder.Work / "scans" / "c.xml"));
}

// The pages of a file go to several workers; each output is what one worker writes for the
// whole file in the one-file form, its pages in order between the documents' beginning and
// end. A page that fails fails its file alone, naming the page, its outputs as they were.
TEST_F(RenderManyWithFakes, AFilesPagesSpreadOverTheWorkersAndJoinInPageOrder) {
    WriteFile(Folder.Program / "tessdata" / "osd.traineddata", "x");
    Folder.SetScript(kOneWordScript + "page_text words\\n\n");
    // The fake's pages are 100 + n pixels wide for page n of a TIFF.
    const std::vector<std::uint8_t> pages = TiffHeaders(std::vector<TTiffPage>(6, {640, 480}));
    WriteFile(Folder.Work / "long.tif", std::string(pages.begin(), pages.end()));
    const std::vector<std::string> formats = {"txt", "hocr", "alto", "tsv", "json", "osd"};
    const std::vector<std::string> extensions = {".txt", ".hocr", ".xml", ".tsv", ".json", ".osd"};
    // The fake finds every page turned, as each is wider than high.
    const std::vector<std::string> turn = {"--rotate", "auto", "--rotate-threshold", "1"};
    std::vector<std::string> arguments = {"-f",       "txt,hocr,alto,tsv,json,osd",
                                          "-j",       "3",
                                          "-o",       "out",
                                          "--log",    "run.jsonl",
                                          "long.tif", "a.png"};
    arguments.insert(arguments.begin(), turn.begin(), turn.end());
    TProcessResult result = Render(arguments);
    ASSERT_EQ(result.ExitCode, 0) << result.Stderr;
    EXPECT_EQ(result.Stderr, "");
    EXPECT_EQ(Recognitions(), 7U);
    EXPECT_NE(ReadFile(Folder.Work / "run.jsonl")
                  .find("\"turned\":[[1,90],[2,90],[3,90],[4,90],[5,90],[6,90]]}"),
              std::string::npos);
    for (std::size_t i = 0; i < formats.size(); ++i) {
        SCOPED_TRACE(formats[i]);
        arguments = turn;
        arguments.insert(arguments.end(), {"long.tif", "single", formats[i]});
        result = Render(arguments);
        ASSERT_EQ(result.ExitCode, 0) << result.Stderr;
        EXPECT_EQ(ReadFile(Folder.Work / "out" / ("long" + extensions[i])),
                  ReadFile(Folder.Work / "single"));
    }
    EXPECT_NE(ReadFile(Folder.Work / "out" / "long.hocr").find("page 5 long.tif "),
              std::string::npos);

    fs::remove_all(Folder.Work / "out");
    fs::create_directory(Folder.Work / "out");
    WriteFile(Folder.Work / "out" / "long.tsv", "before");
    Folder.SetScript(kOneWordScript + "fault_exit 7\nfault_width 102\n");
    result =
        Render({"-f", "tsv", "-j", "3", "-o", "out", "--log", "run.jsonl", "long.tif", "a.png"});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_NE(result.Stderr.find("vantor-ocr-render: long.tif: The OCR worker ended unexpectedly "
                                 "(exit code 7) (page 3 of 6)\r\n"),
              std::string::npos)
        << result.Stderr;
    EXPECT_EQ(ReadFile(Folder.Work / "out" / "long.tsv"), "before");
    EXPECT_TRUE(fs::exists(Folder.Work / "out" / "a.tsv"));
    EXPECT_NE(ReadFile(Folder.Work / "run.jsonl")
                  .find("{\"file\":\"long.tif\",\"status\":\"failed\",\"pages\":6,"),
              std::string::npos);
}

TEST_F(RenderManyWithFakes, AFileThatFailsFailsAloneAndTheLogSaysSo) {
    fs::create_directory(Folder.Work / "out");
    WriteFile(Folder.Work / "out" / "b.txt", "before");
    WriteFile(Folder.Work / "b.tif", "not an image");
    const TProcessResult result =
        Render({"-f", "txt", "-o", "out", "--log", "run.jsonl", "a.png", "b.tif", "gone.png"});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_NE(result.Stderr.find("vantor-ocr-render: b.tif: Leptonica cannot decode the image"),
              std::string::npos)
        << result.Stderr;
    EXPECT_NE(result.Stderr.find("vantor-ocr-render: gone.png: The specified file was not found "
                                 "[gone.png]\r\n"),
              std::string::npos)
        << result.Stderr;
    EXPECT_TRUE(
        result.Stderr.ends_with("vantor-ocr-render: 2 of 3 files failed; see the lines above\r\n"))
        << result.Stderr;
    EXPECT_TRUE(fs::exists(Folder.Work / "out" / "a.txt"));
    EXPECT_EQ(ReadFile(Folder.Work / "out" / "b.txt"), "before");
    EXPECT_FALSE(fs::exists(Folder.Work / "out" / "gone.txt"));
    const std::string log = ReadFile(Folder.Work / "run.jsonl");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
    EXPECT_NE(log.find("{\"file\":\"a.png\",\"status\":\"ok\",\"pages\":1,"), std::string::npos)
        << log;
    EXPECT_NE(log.find("{\"file\":\"gone.png\",\"status\":\"failed\",\"pages\":0,"),
              std::string::npos)
        << log;
}

TEST_F(RenderManyWithFakes, WhatConcernsEveryFileIsRefusedBeforeAnythingIsWritten) {
    struct TRow {
        std::vector<std::string> Arguments;
        std::string Stderr;
    };
    const std::string tessdata = Folder.ProgramFolder() + "tessdata";
    const TRow rows[] = {
        {{"-l", "fra", "-f", "txt", "a.png"},
         "vantor-ocr-render: language fra is not in the tessdata folder \"" + tessdata +
             "\"; Debian's package tesseract-ocr-fra brings it\r\n"},
        {{"-l", "chi_sim+~deu", "-f", "txt", "a.png"},
         "vantor-ocr-render: language chi_sim is not in the tessdata folder \"" + tessdata +
             "\"; Debian's package tesseract-ocr-chi-sim brings it\r\n"},
        {{"-f", "txt"}, "vantor-ocr-render: no input given; see vantor-ocr-render --help\r\n"},
        {{"--psm", "14", "-f", "txt", "a.png"},
         "vantor-ocr-render: invalid value \"14\" for option \"--psm\": must be a whole number "
         "from 0 to 13; see vantor-ocr-render --help\r\n"},
        {{"-f", "txt,docx", "a.png"},
         "vantor-ocr-render: invalid value \"txt,docx\" for option \"-f\": the formats are txt, "
         "hocr, alto, tsv, pdf, json, osd; see vantor-ocr-render --help\r\n"},
        {{"-c", "=1", "-f", "txt", "a.png"},
         "vantor-ocr-render: invalid value \"=1\" for option \"-c\": takes NAME=VALUE; see "
         "vantor-ocr-render --help\r\n"},
        {{"-f", "txt", "a.png", "scans/../a.png"},
         "vantor-ocr-render: scans/../a.png: its output scans/../a.txt is also a.png's; give the "
         "inputs different names or folders\r\n"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Stderr);
        fs::remove(Folder.CallLog);
        const TProcessResult result = Render(row.Arguments);
        EXPECT_EQ(result.ExitCode, 2);
        EXPECT_EQ(result.Stderr, row.Stderr);
        EXPECT_FALSE(fs::exists(Folder.Work / "a.txt"));
        EXPECT_EQ(Recognitions(), 0U);
    }
}

TEST_F(RenderManyWithFakes, ListFilesSkipsAndLanguages) {
    WriteFile(Folder.Work / "list.txt", std::string("a.png\0scans/c.png\0", 18));
    TProcessResult result = Render({"--from", "list.txt", "-0", "-f", "tsv", "--log", "1.jsonl"});
    ASSERT_EQ(result.ExitCode, 0) << result.Stderr;
    EXPECT_TRUE(fs::exists(Folder.Work / "a.tsv"));
    EXPECT_TRUE(fs::exists(Folder.Work / "scans" / "c.tsv"));
    // Started again, only what is not current is done.
    fs::remove(Folder.Work / "a.tsv");
    fs::remove(Folder.CallLog);
    result =
        Render({"--from", "list.txt", "-0", "-f", "tsv", "--skip-existing", "--log", "2.jsonl"});
    ASSERT_EQ(result.ExitCode, 0) << result.Stderr;
    EXPECT_EQ(Recognitions(), 1U);
    const std::string log = ReadFile(Folder.Work / "2.jsonl");
    EXPECT_NE(log.find("{\"file\":\"scans/c.png\",\"status\":\"skipped\""), std::string::npos)
        << log;
    EXPECT_NE(log.find("{\"file\":\"a.png\",\"status\":\"ok\""), std::string::npos) << log;

    result = Render({"--list-languages"});
    EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
    EXPECT_EQ(result.Stdout, "deu\neng\n");
}

// Whether `Pid` names a process that has not ended (a zombie has ended).
bool Running(int Pid) {
    std::ifstream status("/proc/" + std::to_string(Pid) + "/stat");
    std::string line;
    if (!std::getline(status, line)) {
        return false;
    }
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

// SIGINT, SIGTERM or SIGHUP while several workers recognise ends the run at once, as the
// signal ends any program: the files done by then are written whole, the others not at all,
// every worker goes with the tool, and nothing is left in TMPDIR nor beside the outputs. Two
// large inputs are done first (the largest go first), then the three small ones hang in
// recognition, one on each worker; the shell signals the tool once all five recognitions have
// begun, and prints the tool's status and the workers it had.
TEST_F(RenderManyWithFakes, ASignalEndsTheRunItsWorkersAndLeavesOnlyWholeOutputs) {
    Folder.SetScript(kOneWordScript + "hang_ms 60000\nfault_width 320\n");
    const fs::path temporary = Folder.Root / "tmp";
    fs::create_directory(temporary);
    fs::create_directory(Folder.Work / "in");
    const std::vector<std::string> done = {"large1", "large2"};
    const std::vector<std::string> stopped = {"small1", "small2", "small3"};
    for (const std::string& name : done) {
        WriteFakeImageFile(Folder.Work / "in" / (name + ".png"), 1000, 1000);
    }
    for (const std::string& name : stopped) {
        WriteFakeImageFile(Folder.Work / "in" / (name + ".png"), 320, 240);
    }
    const char* script =
        "env --default-signal \"$1\" -j 3 -f txt,hocr,tsv -o out in & tool=$!\n"
        "i=0\n"
        "until [ \"$(grep -c '^TessBaseAPIRecognize' \"$2\" 2>/dev/null)\" = 5 ] ||\n"
        "      [ $i -ge 600 ]; do\n"
        "  sleep 0.05; i=$((i+1))\n"
        "done\n"
        "workers=$(cat /proc/$tool/task/*/children)\n"
        "kill -s \"$3\" $tool\n"
        "wait $tool\n"
        "echo $?\n"
        "echo $workers\n";
    const struct {
        const char* Signal;
        int Status;  // as the shell reports a child that the signal ended
    } cases[] = {{"INT", 130}, {"TERM", 143}, {"HUP", 129}};
    for (const auto& [signal, status] : cases) {
        SCOPED_TRACE(signal);
        fs::remove_all(Folder.Work / "out");
        fs::remove(Folder.CallLog);
        TProcessOptions options;
        options.Environment = {{"TMPDIR", temporary.string()}};
        const TProcessResult result = Folder.RunAs(
            "/bin/sh",
            {"-c", script, "sh", Folder.Render().string(), Folder.CallLog.string(), signal},
            options);
        ASSERT_EQ(result.ExitCode, 0) << result.Stderr;
        std::istringstream printed(result.Stdout);
        int exit = 0;
        printed >> exit;
        EXPECT_EQ(exit, status) << result.Stdout;
        EXPECT_EQ(Recognitions(), 5U);
        std::vector<int> workers;
        for (int pid = 0; printed >> pid;) {
            workers.push_back(pid);
        }
        EXPECT_EQ(workers.size(), 3U) << result.Stdout;
        // Killed as their starter died, not left to end their minute-long recognition.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (const int worker : workers) {
            while (Running(worker) && std::chrono::steady_clock::now() < bound) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_FALSE(Running(worker)) << worker;
        }
        EXPECT_TRUE(fs::is_empty(temporary));
        std::vector<std::string> outputs;
        for (const fs::directory_entry& entry : fs::directory_iterator(Folder.Work / "out")) {
            outputs.push_back(entry.path().filename().string());
        }
        std::sort(outputs.begin(), outputs.end());
        const std::vector<std::string> expected = {"large1.hocr", "large1.tsv", "large1.txt",
                                                   "large2.hocr", "large2.tsv", "large2.txt"};
        EXPECT_EQ(outputs, expected);
        for (const std::string& name : done) {
            EXPECT_TRUE(ReadFile(Folder.Work / "out" / (name + ".hocr")).ends_with("</html>\n"));
        }
        EXPECT_EQ(
            std::distance(fs::directory_iterator(Folder.Work / "in"), fs::directory_iterator()), 5);
    }
}

}  // namespace
}  // namespace vantor::test
