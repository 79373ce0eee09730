// SPDX-License-Identifier: Apache-2.0
// The vantor-ocr command run as a child process with its real runtime folder, and its output
// against the words the tesseract command reports for the same pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>

#include "tests/real/leptonica_pixels.h"
#include "tests/real/real_support.h"
#include "tests/real/tsv_word_list.h"
#include "tests/support/image_headers.h"
#include "tests/support/known_texts.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_platform.h"
#include "tool/word_list.h"
#include "vantor/ocr/engine.h"

namespace vantor::test {
namespace {

const std::string kTool = VANTOR_TOOL_PATH;
const std::string kTesseractCli = VANTOR_TESSERACT_CLI;
// One OpenMP thread for every recognising child, the tool and the tesseract command alike.
const std::pair<std::string, std::string> kOneThread{"OMP_THREAD_LIMIT", "1"};

// The tool's word list of a page, made with absolute names once per program run; `Workers`,
// when given, is the run's VANTOR_OCR_JOBS.
struct TToolRun {
    TProcessResult Process;
    std::string Output;
};

const TToolRun& ToolRun(const std::string& Page, const std::string& Workers = "") {
    static std::map<std::string, TToolRun> runs;
    if (const auto found = runs.find(Page + "@" + Workers); found != runs.end()) {
        return found->second;
    }
    const TTempFolder dir;
    const std::filesystem::path output = dir / "words.txt";
    TToolRun run;
    TProcessOptions options;
    options.Environment = {kOneThread};
    if (!Workers.empty()) {
        options.Environment.emplace_back("VANTOR_OCR_JOBS", Workers);
    }
    run.Process = RunProcess(kTool, {PagePath(Page), output.string()}, options);
    if (std::filesystem::exists(output)) {
        run.Output = ReadFile(output);
    }
    return runs.emplace(Page + "@" + Workers, std::move(run)).first->second;
}

// ---- Running the tool ----

TEST(RealTool, SuccessWritesOnlyTheWordList) {
    const TToolRun& run = ToolRun("phototest");
    EXPECT_EQ(run.Process.ExitCode, 0) << run.Process.Stderr;
    EXPECT_EQ(run.Process.Stdout, "");
    EXPECT_EQ(run.Process.Stderr, "");
    // The BOM, then "left top right bottom confidence text" lines, each ended by CR LF.
    ASSERT_TRUE(run.Output.starts_with(kWordListBom));
    const std::regex line(R"(\d+ \d+ \d+ \d+ \d+ ([^ \r\n]+))");
    std::set<std::string> words;
    for (std::size_t start = kWordListBom.size(), end; start < run.Output.size(); start = end + 2) {
        end = run.Output.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << "last line without CR LF";
        const std::string text = run.Output.substr(start, end - start);
        std::smatch match;
        EXPECT_TRUE(std::regex_match(text, match, line)) << text;
        if (!match.empty()) {
            words.insert(match[1]);
        }
    }
    // Words of the page that every build recognises, whatever its confidences.
    for (const char* expected : {"quick", "brown", "dog", "jumped", "lazy", "12", "point"}) {
        EXPECT_TRUE(words.contains(expected)) << expected;
    }
}

TEST(RealTool, RelativeNamesResolveAgainstTheWorkingDirectory) {
    const TTempFolder dir;
    std::filesystem::create_directory(dir / "in");
    std::filesystem::copy_file(PagePath("phototest"), dir / "in/page.tif");
    // Decoys in the working directory: the libraries and tessdata must still come from the
    // program's own folder, or the run fails.
    WriteFile(dir / VANTOR_TOOL_TESSERACT_FILE, "not a library");
    WriteFile(dir / VANTOR_TOOL_LEPTONICA_FILE, "not a library");
    std::filesystem::create_directory(dir / "tessdata");
    WriteFile(dir / "tessdata/eng.traineddata", "not trained data");
    WriteFile(dir / "tessdata/deu.traineddata", "not trained data");

    TProcessOptions options;
    options.WorkingDirectory = dir.Path().string();
    options.Environment = {kOneThread};
    const TProcessResult run = RunProcess(kTool, {"in/page.tif", "words.txt"}, options);
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
    EXPECT_EQ(run.Stdout, "");
    EXPECT_EQ(run.Stderr, "");
    ASSERT_TRUE(std::filesystem::exists(dir / "words.txt"));
    EXPECT_EQ(ReadFile(dir / "words.txt"), ToolRun("phototest").Output);
}

TEST(RealTool, ReplacesAnExistingFileEntirely) {
    const TTempFolder dir;
    std::string old;
    while (old.size() < 64 * 1024) {
        old += "an old line that must not survive the new word list\r\n";
    }
    WriteFile(dir / "words.txt", old);

    TProcessOptions options;
    options.Environment = {kOneThread};
    const TProcessResult run =
        RunProcess(kTool, {PagePath("phototest"), (dir / "words.txt").string()}, options);
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
    EXPECT_EQ(ReadFile(dir / "words.txt"), ToolRun("phototest").Output);
    EXPECT_EQ(FolderEntries(dir.Path()), std::set<std::string>{"words.txt"});
}

TEST(RealTool, FailedWriteLeavesThePreviousFileIntact) {
    if (kWindows) {
        GTEST_SKIP() << "Windows has no file-size limit for a child process to fail a write";
    }
    const TTempFolder dir;
    const std::string old = "the previous word list\r\n";
    WriteFile(dir / "words.txt", old);

    // The word list of the page is some kilobytes: the write fails with EFBIG part way.
    TProcessOptions options;
    options.Environment = {kOneThread};
    options.FileSizeLimit = 300;
    const TProcessResult run =
        RunProcess(kTool, {PagePath("phototest"), (dir / "words.txt").string()}, options);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Signal, 0);
    EXPECT_EQ(run.Stdout, "");
    EXPECT_TRUE(run.Stderr.starts_with("Stream write error")) << run.Stderr;
    EXPECT_TRUE(run.Stderr.ends_with("\r\n")) << run.Stderr;
    EXPECT_EQ(run.Stderr.find('\n'), run.Stderr.size() - 1) << "more than one line";
    EXPECT_EQ(run.Stderr.find('\r'), run.Stderr.size() - 2) << "a stray CR";
    EXPECT_EQ(ReadFile(dir / "words.txt"), old);
    EXPECT_EQ(FolderEntries(dir.Path()), std::set<std::string>{"words.txt"});
}

TEST(RealTool, UnusableImagesFailWithOneMessageAndNoOutput) {
    struct TCase {
        const char* Name;
        std::string Image;
        std::string Stderr;
    };
    const TCase cases[] = {
        // Text under an image name: Leptonica's own complaints stay out of sight.
        {"undecodable", "x.png",
         "Leptonica cannot decode the image. Check image format and native codec support.\r\n"},
        // The name is quoted as passed, not as a full path.
        {"missing file", "missing.tif", "The specified file was not found\r\n[missing.tif]\r\n"},
        {"missing folder", "nowhere/page.tif",
         "The specified path was not found\r\n[nowhere/page.tif]\r\n"},
        // What Tesseract cannot take is refused from the header, before anything is decoded
        // (a crash or an abort inside Tesseract otherwise).
        {"too wide for Tesseract", "wide.bmp",
         "Image too large for Tesseract: 40000 x 10 pixels (at most 32767 on a side)\r\n"},
        {"colour map too large", "palette.gif",
         "Image too large to decode: 24000 x 24000 pixels\r\n"},
        {"palette page too large", "palette.tif",
         "Image too large to decode: 24000 x 24000 pixels\r\n"},
        // A TIFF whose second directory begins inside the first.
        {"overlapping TIFF directories", "overlap.tif",
         "The TIFF file's image directories overlap\r\n"},
    };
    const auto text = [](const std::vector<std::uint8_t>& Bytes) {
        return std::string(Bytes.begin(), Bytes.end());
    };
    const std::map<std::string, std::string> files = {
        {"x.png", "This is a text file, not an image.\n"},
        {"wide.bmp", text(BmpHeader(40000, 10, 24))},
        {"palette.gif", text(GifHeader(24000, 24000, 24000, 24000))},
        {"palette.tif", text(TiffHeaders({{24000, 24000, 1, 8, true}}))},
        {"overlap.tif", text(PlacedTiff({{8, 2, 14}, {14, 2, 0}}))},
    };
    std::set<std::string> names;
    for (const auto& [name, content] : files) {
        names.insert(name);
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TTempFolder dir;
        for (const auto& [name, content] : files) {
            WriteFile(dir / name, content);
        }
        TProcessOptions options;
        options.WorkingDirectory = dir.Path().string();
        options.Environment = {kOneThread};
        const TProcessResult run = RunProcess(kTool, {c.Image, "words.txt"}, options);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Stdout, "");
        EXPECT_EQ(run.Stderr, c.Stderr);
        EXPECT_EQ(FolderEntries(dir.Path()), names);
    }
}

TEST(RealTool, AMissingLibraryIsReportedWithTheFileTheLoaderFailedOn) {
    struct TCase {
        const char* Name;
        std::string Removed;
        std::string Failing;  // the file named in the message
    };
    const std::string tesseract = VANTOR_TOOL_TESSERACT_FILE;
    const std::string leptonica = VANTOR_TOOL_LEPTONICA_FILE;
    const TCase cases[] = {
        {"missing Tesseract", tesseract, tesseract},
        // Windows resolves Tesseract's import of the Leptonica DLL while loading Tesseract,
        // so the Tesseract DLL fails; on Linux Tesseract takes the system's Leptonica and the
        // tool's own load of the missing file fails.
        {"missing Leptonica", leptonica, kWindows ? tesseract : leptonica},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The tool's folder rebuilt without one library: the tool, its worker, the other
        // library and tessdata.
        const TTempFolder program;
        const std::filesystem::path tool = program / std::filesystem::path(kTool).filename();
        std::filesystem::copy_file(kTool, tool);
        std::filesystem::copy_file(VANTOR_WORKER_PATH,
                                   program / std::filesystem::path(VANTOR_WORKER_PATH).filename());
        for (const std::string& library : {tesseract, leptonica}) {
            if (library != c.Removed) {
                std::filesystem::copy_file(RuntimeDir() / library, program / library);
            }
        }
        std::filesystem::copy(RuntimeTessdata(), program / "tessdata");
        const TTempFolder work;
        TProcessOptions options;
        options.WorkingDirectory = work.Path().string();
        options.Environment = {kOneThread};
        const TProcessResult run =
            RunProcess(tool.string(), {PagePath("phototest"), "words.txt"}, options);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Stdout, "");
        // The loader's own words differ between systems (and Wine); the frame does not.
        const std::string start =
            "Cannot load native OCR library. Check architecture and dependencies.\r\n" +
            (program / c.Failing).string() + ": ";
        // One line for the failed load, naming the file once; no empty line after it.
        const std::string rest = run.Stderr.substr(std::min(start.size(), run.Stderr.size()));
        EXPECT_TRUE(run.Stderr.starts_with(start) && rest.ends_with("\r\n") && rest.size() > 2 &&
                    rest.find("\r\n") == rest.size() - 2 &&
                    rest.find((program / c.Failing).string()) == std::string::npos)
            << "stderr: \"" << run.Stderr << "\"";
        EXPECT_TRUE(FolderEntries(work.Path()).empty());
    }
}

// ---- Against the tesseract command ----

// A page, and the workers of the tool's run ("": as many as it chooses).
struct TCliCase {
    std::string Page;
    std::string Workers;
};

void PrintTo(const TCliCase& Case, std::ostream* Out) {
    *Out << Case.Page << (Case.Workers.empty() ? "" : " on " + Case.Workers + " workers");
}

class RealToolAgainstCli : public ::testing::TestWithParam<TCliCase> {};

TEST_P(RealToolAgainstCli, WordListEqualsTheCliWordRows) {
    if (kTesseractCli.empty() || !std::filesystem::exists(kTesseractCli)) {
        GTEST_SKIP() << "no tesseract command of this system's build to compare with";
    }
    TProcessOptions options;
    options.Environment = {kOneThread};
    const TProcessResult cli = RunProcess(kTesseractCli,
                                          {PagePath(GetParam().Page), "-", "-l", "deu+eng", "--oem",
                                           "1", "--psm", "3", "--dpi", "300", "tsv"},
                                          options);
    ASSERT_EQ(cli.ExitCode, 0) << cli.Stderr;
    std::vector<std::string> problems;
    const std::string expected = WordListFromTsv(cli.Stdout, problems);
    for (const std::string& problem : problems) {
        ADD_FAILURE() << problem;
    }
    ASSERT_GT(expected.size(), kWordListBom.size()) << "no word rows in the tsv";

    const TToolRun& tool = ToolRun(GetParam().Page, GetParam().Workers);
    ASSERT_EQ(tool.Process.ExitCode, 0) << tool.Process.Stderr;
    EXPECT_EQ(tool.Output, expected);
}

// The pages of a multi-page file in page order, whatever the workers.
INSTANTIATE_TEST_SUITE_P(Pages, RealToolAgainstCli,
                         ::testing::Values(TCliCase{"phototest", ""}, TCliCase{"eurotext", ""},
                                           TCliCase{"twopages", "1"}, TCliCase{"twopages", "2"}),
                         [](const auto& Info) {
                             return Info.param.Page +
                                    (Info.param.Workers.empty() ? "" : "_" + Info.param.Workers);
                         });

// ---- A region against the tesseract command on the rectangle cut into its own file ----

// The rectangle of a bilevel page as a binary PBM file, black where the grey is dark.
void WritePbm(const TRawImage& Page, const ocr::TRect& Rect, const std::filesystem::path& File) {
    const std::int32_t width = Rect.Right - Rect.Left;
    const std::int32_t height = Rect.Bottom - Rect.Top;
    std::string bytes = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    for (std::int32_t y = Rect.Top; y < Rect.Bottom; ++y) {
        std::uint8_t bits = 0;
        for (std::int32_t x = Rect.Left; x < Rect.Right; ++x) {
            const auto at = static_cast<std::size_t>(y) * static_cast<std::size_t>(Page.Stride) +
                            static_cast<std::size_t>(x);
            bits = static_cast<std::uint8_t>(bits << 1 | (Page.Pixels[at] < 128 ? 1 : 0));
            if ((x - Rect.Left) % 8 == 7 || x + 1 == Rect.Right) {
                bytes.push_back(static_cast<char>(bits << (7 - (x - Rect.Left) % 8)));
                bits = 0;
            }
        }
    }
    WriteFile(File, bytes);
}

TEST(RealRegion, GivesTheWordsOfTheRectangleCutIntoItsOwnFile) {
    if (kTesseractCli.empty() || !std::filesystem::exists(kTesseractCli)) {
        GTEST_SKIP() << "no tesseract command of this system's build to compare with";
    }
    // The first paragraph of phototest, where Tesseract given the whole page and the
    // rectangle returns words of other lines.
    const ocr::TRect rect{0, 0, 640, 240};
    const TTempFolder temp;
    const std::filesystem::path crop = temp / "crop.pbm";
    WritePbm(DecodeWithLeptonica(RuntimeLeptonica(), PagePath("phototest"), 1, 0), rect, crop);
    TProcessOptions options;
    options.Environment = {kOneThread};
    const TProcessResult cli = RunProcess(
        kTesseractCli,
        {crop.string(), "-", "-l", "deu+eng", "--oem", "1", "--psm", "3", "--dpi", "300", "tsv"},
        options);
    ASSERT_EQ(cli.ExitCode, 0) << cli.Stderr;
    std::vector<std::string> problems;
    const std::string expected = WordListFromTsv(cli.Stdout, problems);
    EXPECT_TRUE(problems.empty());

    ocr::TTesseractEngine engine(RuntimeTesseract(), RuntimeLeptonica());
    engine.Initialize(RuntimeTessdata(), "deu+eng", ocr::TTessEngineMode::temLSTM);
    engine.LoadFile(PagePath("phototest"), 300);
    ocr::TOcrOptions region = ocr::TOcrOptions::Default();
    region.CollectWords = true;
    const ocr::TOcrResult result = engine.RecognizeRegion(rect, region);
    std::vector<ocr::TOcrWord> words = result.Words;
    ASSERT_GE(words.size(), 20U) << "the paragraph's words";
    for (ocr::TOcrWord& word : words) {
        EXPECT_GE(word.Bounds.Top, rect.Top);
        EXPECT_LE(word.Bounds.Bottom, rect.Bottom);
        word.Bounds = {word.Bounds.Left - rect.Left, word.Bounds.Top - rect.Top,
                       word.Bounds.Right - rect.Left, word.Bounds.Bottom - rect.Top};
    }
    const std::vector<std::uint8_t> list = tool::WordListFile(words);
    EXPECT_EQ(std::string(list.begin(), list.end()), expected);

    // The whole page is unchanged by the region before it.
    engine.LoadFile(PagePath("phototest"), 300);
    const std::vector<std::uint8_t> page = tool::WordListFile(engine.Recognize(region).Words);
    EXPECT_EQ(std::string(page.begin(), page.end()), ToolRun("phototest").Output);
}

}  // namespace
}  // namespace vantor::test
