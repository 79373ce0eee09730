// SPDX-License-Identifier: Apache-2.0
// The parts of a run over many files that need no engine: the list files, the folders, the
// outputs' names, whether outputs are current, the progress line and the audit log.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_files.h"
#include "tool/render_inputs.h"
#include "tool/render_log.h"
#include "tool/render_progress.h"

namespace vantor::test {
namespace {

using tool::TRenderFormat;
using TNames = std::vector<std::string>;

// Checks the steps around a batch run one at a time: reading names, expanding folders, naming
// outputs, deciding whether they are current, and reporting progress and results. Each test makes
// its own input, either a table of rows or a temporary folder, and compares exact names or text.
// Time is mostly supplied rather than awaited: elapsed seconds are arguments, file times are set
// by hand and the redraw interval is an hour.
TEST(RenderInputs, ListFilesGiveOneNameALineOrNulSeparated) {
    struct TRow {
        std::string List;
        bool Nul;
        TNames Names;
    };
    // A blank line gives no name. In the NUL-separated row a line break belongs to the name, and
    // the length 14 is passed because a string built from the bare literal would end at the first
    // NUL.
    const TRow rows[] = {
        {"a.tif\nb c.png\n", false, {"a.tif", "b c.png"}},
        {"a.tif\r\nb.tif\r\n\r\n", false, {"a.tif", "b.tif"}},  // written on Windows
        {"last.tif", false, {"last.tif"}},                      // no final line break
        {std::string("a\nb.tif\0c.tif\0", 14), true, {"a\nb.tif", "c.tif"}},
        {"", false, {}},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.List);
        std::istringstream list(row.List);
        EXPECT_EQ(tool::ReadNameList(list, row.Nul), row.Names);
    }
}

TEST(RenderInputs, FoldersGiveTheirImagesByNameAndOtherNamesStay) {
    const TTempFolder temp("vantor-inputs");
    const std::filesystem::path scans = temp.Folder("scans");
    for (const char* name : {"b.TIF", "a.png", "notes.txt", "sub/c.jpg", "sub/deeper/d.tiff"}) {
        std::filesystem::create_directories((scans / name).parent_path());
        WriteFile(scans / name, "x");
    }
    // Turns the slash in names such as "sub/c.jpg" into the system's own separator, which the
    // expanded names use.
    const auto in = [&](const char* Name) { return (scans / Name).make_preferred().string(); };
    // Without recursion "sub" is not entered. "notes.txt" is left out as no image, while
    // "missing.tif" stays although no such file exists, so its absence is not an error here.
    EXPECT_EQ(tool::ExpandFolders({scans.string(), "missing.tif"}, false),
              (TNames{in("a.png"), in("b.TIF"), "missing.tif"}));
    EXPECT_EQ(tool::ExpandFolders({scans.string()}, true),
              (TNames{in("a.png"), in("b.TIF"), in("sub/c.jpg"), in("sub/deeper/d.tiff")}));
}

TEST(RenderInputs, OutputsAreNamedFromTheInputBesideItOrInTheOutputFolder) {
    // The system's own separator joins a folder and a name.
    const auto joined = [](const char* Folder, const char* Name) {
        return (std::filesystem::path(Folder) / Name).string();
    };
    EXPECT_EQ(tool::OutputName("scans/scan.tif", "", TRenderFormat::HOCR),
              joined("scans", "scan.hocr"));
    EXPECT_EQ(tool::OutputName("scan.tif", "", TRenderFormat::JSON), "scan.json");
    // Only the last extension is replaced, so "scan.v2" survives, and the input's own folder is
    // dropped in favour of the output folder.
    EXPECT_EQ(tool::OutputName("scans/scan.v2.tif", "out", TRenderFormat::PDF),
              joined("out", "scan.v2.pdf"));
    EXPECT_EQ(tool::OutputName("noextension", "out", TRenderFormat::Text),
              joined("out", "noextension.txt"));
    // ALTO as the tesseract command names it.
    EXPECT_EQ(tool::OutputName("a.png", "", TRenderFormat::ALTO), "a.xml");
}

TEST(RenderInputs, OutputsAreCurrentOnlyWhenEveryOneIsNewerThanTheInput) {
    const TTempFolder temp("vantor-inputs");
    const auto input = temp / "a.tif";
    WriteFile(input, "x");
    const tool::TBatchFile file{input.string(),
                                {{TRenderFormat::Text, (temp / "a.txt").string()},
                                 {TRenderFormat::HOCR, (temp / "a.hocr").string()}}};
    EXPECT_FALSE(tool::OutputsAreCurrent(file));  // none there
    WriteFile(temp / "a.txt", "x");
    WriteFile(temp / "a.hocr", "x");
    // All later times are offsets from the input's stored time, so the result does not depend on
    // how quickly the files were written or how finely the file system records time.
    const auto now = std::filesystem::last_write_time(input);
    std::filesystem::last_write_time(temp / "a.txt", now + std::chrono::seconds(5));
    // An equal time does not count as newer, and one stale output is enough to make the whole file
    // due again.
    std::filesystem::last_write_time(temp / "a.hocr", now);
    EXPECT_FALSE(tool::OutputsAreCurrent(file));  // the hOCR is not newer
    std::filesystem::last_write_time(temp / "a.hocr", now + std::chrono::seconds(5));
    EXPECT_TRUE(tool::OutputsAreCurrent(file));
    std::filesystem::last_write_time(input, now + std::chrono::seconds(10));
    EXPECT_FALSE(tool::OutputsAreCurrent(file));  // the input changed since
}

TEST(RenderProgress, TheLineSaysFilesPagesRateAndTimeLeft) {
    struct TRow {
        std::size_t Done, Files, Pages;
        double Seconds;
        const char* Text;
    };
    // Time left is the average time per finished file times the files remaining, as the pages
    // still to come are not given. For 3 of 300 files in 16.4 s that is 16.4 / 3 * 297, about 1624
    // s or 27:04, while the rate is 41 / 16.4 = 2.5 pages. With nothing done there is neither rate
    // nor estimate, and with all files done no time left.
    const TRow rows[] = {
        {0, 300, 0, 0, "0/300 files, 0 pages"},
        {1, 300, 1, 0.5, "1/300 files, 1 page, 2.0 pages/s, 2:30 left"},
        {3, 300, 41, 16.4, "3/300 files, 41 pages, 2.5 pages/s, 27:04 left"},
        {10, 4000, 10, 100, "10/4000 files, 10 pages, 0.1 pages/s, 11:05:00 left"},
        {300, 300, 400, 160, "300/300 files, 400 pages, 2.5 pages/s"},
    };
    for (const TRow& row : rows) {
        EXPECT_EQ(tool::TProgressLine::Text(row.Done, row.Files, row.Pages, row.Seconds), row.Text);
    }
}

TEST(RenderProgress, RedrawsInPlaceAtMostOncePerIntervalAndErasesAtTheEnd) {
    std::vector<std::string> written;
    {
        // With an interval of an hour, every event after the first surely falls within it, however
        // slow the machine.
        tool::TProgressLine line([&](const std::string& Text) { written.push_back(Text); }, 2,
                                 std::chrono::hours(1));
        line.PageDone();  // the first event draws
        line.PageDone();  // within the interval: not drawn
        // One of two files is done, still within the interval, so this is counted but not drawn.
        line.FileDone();
        line.FileDone();  // the last file is always drawn
    }
    // The three writes are the first page, the last file and the erasing when the line goes out of
    // scope.
    ASSERT_EQ(written.size(), 3U);
    // Only the beginning is compared, since a rate after it would depend on the real time elapsed.
    // The prefix returns to the line's start and clears it.
    EXPECT_TRUE(written[0].starts_with("\r\x1b[K0/2 files, 1 page")) << written[0];
    // Two pages appear although the second was never drawn: skipped events still count.
    EXPECT_TRUE(written[1].starts_with("\r\x1b[K2/2 files, 2 pages")) << written[1];
    EXPECT_EQ(written[2], "\r\x1b[K");
}

TEST(RenderLog, EachFileIsOneLineOfJson) {
    // Seconds have three decimals; 1.2345 gives 1.234 because the nearest double lies just below
    // it. An empty error text becomes null.
    EXPECT_EQ(tool::LogLine("scans/a.tif", tool::TLoggedStatus::Succeeded, 2, 1.2345, ""),
              "{\"file\":\"scans/a.tif\",\"status\":\"ok\",\"pages\":2,\"seconds\":1.234,"
              "\"error\":null}\n");
    EXPECT_EQ(
        tool::LogLine("b.tif", tool::TLoggedStatus::Failed, 3, 0, "bad \"page\" (page 2 of 3)"),
        "{\"file\":\"b.tif\",\"status\":\"failed\",\"pages\":3,\"seconds\":0.000,"
        "\"error\":\"bad \\\"page\\\" (page 2 of 3)\"}\n");
    // Turned pages are passed as a page index from 0 and degrees but logged from 1, so {3, 180}
    // becomes [4,180]. Without turned pages the key is absent, as in the lines above.
    EXPECT_EQ(tool::LogLine("c.tif", tool::TLoggedStatus::Succeeded, 4, 2, "", {{0, 90}, {3, 180}}),
              "{\"file\":\"c.tif\",\"status\":\"ok\",\"pages\":4,\"seconds\":2.000,"
              "\"error\":null,\"turned\":[[1,90],[4,180]]}\n");
    // Names are bytes: what is not UTF-8 becomes U+FFFD, control characters are escaped.
    EXPECT_EQ(tool::JsonString("a\xff\xc3\xa9\xed\xa0\x80\n\\.tif"),
              "\"a\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\\u000a\\\\.tif\"");
}

}  // namespace
}  // namespace vantor::test
