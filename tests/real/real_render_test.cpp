// SPDX-License-Identifier: Apache-2.0
// vantor-ocr-render with the real runtime folder: each document against what the tesseract
// command writes for the same file (Linux, where that command is this build's), the PDF
// checked by qpdf and read back by pdftotext, the JSON's lines against the TSV's, and
// orientation on a page turned sideways, detected and turned upright again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/real/leptonica_pixels.h"
#include "tests/real/real_support.h"
#include "tests/support/subprocess.h"
#include "vantor/ocr/engine.h"
#include "vantor/ocr/isolated_engine.h"

namespace vantor::test {
namespace {

const std::string kRender = VANTOR_RENDER_PATH;
const std::string kTesseractCli = VANTOR_TESSERACT_CLI;
const std::string kQpdf = VANTOR_QPDF;
const std::string kPdfToText = VANTOR_PDFTOTEXT;
const std::string kPdfInfo = VANTOR_PDFINFO;
const std::string kXmlLint = VANTOR_XMLLINT;
const std::pair<std::string, std::string> kOneThread{"OMP_THREAD_LIMIT", "1"};

bool Have(const std::string& Program) {
    return !Program.empty() && std::filesystem::exists(Program);
}

// The render program's document of a page in a format, made once per program run, in a
// folder that lives as long as the run (the PDF is read by other programs).
struct TRender {
    TProcessResult Process;
    std::filesystem::path File;
    std::string Output;
};

const TTempFolder& RenderFolder() {
    static const TTempFolder folder("vantor-render");
    return folder;
}

const TRender& Render(const std::string& Page, const std::string& Format) {
    static std::map<std::string, TRender> renders;
    const std::string key = Page + "." + Format;
    if (const auto found = renders.find(key); found != renders.end()) {
        return found->second;
    }
    TRender render;
    render.File = RenderFolder() / ("ours-" + key);
    TProcessOptions options;
    options.Environment = {kOneThread};
    render.Process = RunProcess(kRender, {PagePath(Page), render.File.string(), Format}, options);
    if (std::filesystem::exists(render.File)) {
        render.Output = ReadFile(render.File);
    }
    return renders.emplace(key, std::move(render)).first->second;
}

// What the tesseract command writes for a page: the file OUTPUTBASE.<extension>.
std::filesystem::path CliDocument(const std::string& Page, const std::string& Config,
                                  const std::string& Extension) {
    const std::filesystem::path base = RenderFolder() / ("cli-" + Page + "-" + Config);
    TProcessOptions options;
    options.Environment = {kOneThread};
    const TProcessResult cli = RunProcess(kTesseractCli,
                                          {PagePath(Page), base.string(), "-l", "deu+eng", "--oem",
                                           "1", "--psm", "3", "--dpi", "300", Config},
                                          options);
    EXPECT_EQ(cli.ExitCode, 0) << cli.Stderr;
    return base.string() + "." + Extension;
}

struct TDocumentCase {
    std::string Page;
    std::string Format;     // the render program's name, and the command's configuration
    std::string Extension;  // of the command's file
};

void PrintTo(const TDocumentCase& Case, std::ostream* Out) {
    *Out << Case.Page << " " << Case.Format;
}

class RealRenderAgainstCli : public ::testing::TestWithParam<TDocumentCase> {};

TEST_P(RealRenderAgainstCli, TheDocumentIsTheCommandsByteForByte) {
    const TDocumentCase& c = GetParam();
    const TRender& ours = Render(c.Page, c.Format);
    ASSERT_EQ(ours.Process.ExitCode, 0) << ours.Process.Stderr;
    EXPECT_EQ(ours.Process.Stderr, "");
    if (!Have(kTesseractCli)) {
        GTEST_SKIP() << "no tesseract command of this system's build to compare with";
    }
    const std::string theirs = ReadFile(CliDocument(c.Page, c.Format, c.Extension));
    EXPECT_EQ(ours.Output, theirs);
}

std::vector<TDocumentCase> DocumentCases() {
    std::vector<TDocumentCase> cases;
    for (const char* page : {"phototest", "eurotext", "twopages"}) {
        for (const auto& [format, extension] : std::vector<std::pair<std::string, std::string>>{
                 {"txt", "txt"}, {"hocr", "hocr"}, {"alto", "xml"}, {"tsv", "tsv"}}) {
            cases.push_back({page, format, extension});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Pages, RealRenderAgainstCli, ::testing::ValuesIn(DocumentCases()),
                         [](const auto& Info) {
                             return Info.param.Page + "_" + Info.param.Format;
                         });

// pdfinfo's page count and each page's size, in order.
std::string PageSizes(const std::filesystem::path& Pdf) {
    const TProcessResult info =
        RunProcess(kPdfInfo, {"-f", "1", "-l", "1000", Pdf.string()}, TProcessOptions{});
    EXPECT_EQ(info.ExitCode, 0) << info.Stderr;
    std::string sizes;
    std::istringstream lines(info.Stdout);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Pages:") ||
            (line.starts_with("Page ") && line.find(" size:") != std::string::npos)) {
            sizes += line + "\n";
        }
    }
    return sizes;
}

std::string PdfText(const std::filesystem::path& Pdf) {
    const TProcessResult text = RunProcess(kPdfToText, {Pdf.string(), "-"}, TProcessOptions{});
    EXPECT_EQ(text.ExitCode, 0) << text.Stderr;
    return text.Stdout;
}

class RealRenderPdf : public ::testing::TestWithParam<std::string> {};

TEST_P(RealRenderPdf, IsValidWithTheCommandsPagesSizesAndText) {
    const TRender& ours = Render(GetParam(), "pdf");
    ASSERT_EQ(ours.Process.ExitCode, 0) << ours.Process.Stderr;
    ASSERT_TRUE(ours.Output.starts_with("%PDF-"));
    if (!Have(kQpdf) || !Have(kPdfToText) || !Have(kPdfInfo) || !Have(kTesseractCli)) {
        GTEST_SKIP() << "qpdf, pdftotext, pdfinfo or the tesseract command is missing";
    }
    const TProcessResult check = RunProcess(kQpdf, {"--check", ours.File.string()}, {});
    EXPECT_EQ(check.ExitCode, 0) << check.Stdout << check.Stderr;
    const std::filesystem::path theirs = CliDocument(GetParam(), "pdf", "pdf");
    EXPECT_EQ(PageSizes(ours.File), PageSizes(theirs));
    const std::string text = PdfText(ours.File);
    EXPECT_NE(text.find("quick brown"), std::string::npos) << text;
    EXPECT_EQ(text, PdfText(theirs));
}

INSTANTIATE_TEST_SUITE_P(Pages, RealRenderPdf, ::testing::Values("phototest", "twopages"));

#if !defined(_WIN32)  // Windows has no file-size limit for a process
// The real renderers do not check that their writes reach the disk: the document is
// collected as they write it, so a file-size limit (or a full TMPDIR) cannot cut it short.
TEST(RealRender, AFileSizeLimitCannotCutTheDocumentShort) {
    for (const char* format : {"hocr", "tsv"}) {
        SCOPED_TRACE(format);
        const TRender& whole = Render("phototest", format);
        ASSERT_EQ(whole.Process.ExitCode, 0) << whole.Process.Stderr;
        TProcessOptions options;
        options.Environment = {kOneThread};
        options.FileSizeLimit = 1024;
        const TProcessResult limited =
            RunProcess(kRender, {PagePath("phototest"), "/dev/stdout", format}, options);
        EXPECT_EQ(limited.ExitCode, 0) << limited.Stderr;
        EXPECT_EQ(limited.Stdout, whole.Output);
    }
}
#endif

// hOCR and ALTO name the image; a name with XML's own characters still gives well-formed
// documents: Tesseract escapes it in hOCR, the engine for ALTO.
TEST(RealRender, AnImageNamedWithMarkupGivesWellFormedHocrAndAlto) {
    if (!Have(kXmlLint)) {
        GTEST_SKIP() << "xmllint is missing";
    }
    const TTempFolder folder("vantor-markup");
    const std::string name = "R&D <1>.tif";
    std::filesystem::copy_file(PagePath("phototest"), folder / name);
    for (const auto& [format, expected] : std::vector<std::pair<std::string, std::string>>{
             {"hocr", "image \"R&amp;D &lt;1&gt;.tif\""},
             {"alto", "<fileName>R&amp;D &lt;1&gt;.tif</fileName>"}}) {
        SCOPED_TRACE(format);
        TProcessOptions options;
        options.Environment = {kOneThread};
        options.WorkingDirectory = folder.Path().string();
        const TProcessResult render = RunProcess(kRender, {name, "out." + format, format}, options);
        ASSERT_EQ(render.ExitCode, 0) << render.Stderr;
        const std::string document = ReadFile(folder / ("out." + format));
        EXPECT_NE(document.find(expected), std::string::npos) << document.substr(0, 800);
        const TProcessResult lint = RunProcess(kXmlLint, {"--noout", folder.File("out." + format)});
        EXPECT_EQ(lint.ExitCode, 0) << lint.Stderr;
        EXPECT_EQ(lint.Stderr, "");
    }
}

// The JSON's lines are the TSV's level-4 rows: the same boxes in the same order.
TEST(RealRender, TheJsonLinesAreTheTsvLines) {
    const TRender& json = Render("twopages", "json");
    const TRender& tsv = Render("twopages", "tsv");
    ASSERT_EQ(json.Process.ExitCode, 0) << json.Process.Stderr;
    ASSERT_EQ(tsv.Process.ExitCode, 0) << tsv.Process.Stderr;

    std::vector<std::string> fromJson;
    const std::regex line(R"(\{"bbox":\[(-?\d+),(-?\d+),(-?\d+),(-?\d+)\],"baseline")");
    for (std::sregex_iterator it(json.Output.begin(), json.Output.end(), line), end; it != end;
         ++it) {
        fromJson.push_back((*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str() + " " +
                           (*it)[4].str());
    }
    std::vector<std::string> fromTsv;
    std::istringstream rows(tsv.Output);
    for (std::string row; std::getline(rows, row);) {
        std::istringstream fields(row);
        std::vector<std::string> cell;
        for (std::string field; std::getline(fields, field, '\t');) {
            cell.push_back(field);
        }
        if (cell.size() >= 10 && cell[0] == "4") {
            const int left = std::stoi(cell[6]);
            const int top = std::stoi(cell[7]);
            fromTsv.push_back(cell[6] + " " + cell[7] + " " +
                              std::to_string(left + std::stoi(cell[8])) + " " +
                              std::to_string(top + std::stoi(cell[9])));
        }
    }
    EXPECT_GT(fromTsv.size(), 10U);
    EXPECT_EQ(fromJson, fromTsv);
    EXPECT_TRUE(json.Output.starts_with("{\"pages\":[{\"page\":1,\"bbox\":[0,0,640,480]"))
        << json.Output.substr(0, 80);
}

// The command prints the orientation of the page turned a quarter turn clockwise; the engine
// answers the same, and the page turned back is recognised as the original.
TEST(RealRender, OrientationIsTheCommandsAndTurningBackRecognisesTheOriginal) {
    const TRender& osd = Render("eurotext_turned", "osd");
    ASSERT_EQ(osd.Process.ExitCode, 0) << osd.Process.Stderr;
    EXPECT_TRUE(osd.Output.starts_with(
        "Page number: 0\nOrientation in degrees: 90\nRotate: 270\nOrientation confidence: "))
        << osd.Output;
    if (Have(kTesseractCli)) {
        const TProcessResult cli = RunProcess(
            kTesseractCli, {PagePath("eurotext_turned"), "-", "--psm", "0", "-l", "osd"}, {});
        EXPECT_EQ(cli.ExitCode, 0) << cli.Stderr;
        EXPECT_EQ(osd.Output, cli.Stdout);
    }

    ocr::TIsolationSettings settings;
    settings.WorkerPath = VANTOR_WORKER_PATH;
    ocr::TIsolatedEngine engine(RuntimeTesseract(), RuntimeLeptonica(), settings);
    engine.Initialize(RuntimeTessdata(), "deu+eng", ocr::TTessEngineMode::temLSTM);
    engine.LoadFile(PagePath("eurotext"), 300);
    const ocr::TOcrResult original = engine.Recognize(ocr::TOcrOptions{});
    engine.LoadFile(PagePath("eurotext_turned"), 300);
    const ocr::TOcrOrientation found = engine.DetectOrientation();
    EXPECT_EQ(found.Rotate, 270);
    engine.RotateImage(found.Rotate);
    EXPECT_EQ(engine.ImageWidth(), original.Bounds.Right);
    EXPECT_EQ(engine.Recognize(ocr::TOcrOptions{}).Words, original.Words);
}

// --dpi file: a page whose file records 200 dpi is read at 200, one whose file records none
// at 300, as the PDF's page sizes show (640 x 480 pixels at 72 points an inch); the engine
// tells which file records what.
TEST(RealRender, DpiFileTakesTheFilesOwnResolutionAnd300WhereItRecordsNone) {
    const TTempFolder folder("vantor-dpi");
    struct TCase {
        const char* Name;
        TEncoding Encoding;
        std::int32_t Recorded;
        const char* MediaBox;
    };
    const TCase cases[] = {
        {"recorded.tif", TEncoding::TiffG4, 200, "/MediaBox [0 0 230.40 172.80]"},
        {"none.png", TEncoding::Png, 0, "/MediaBox [0 0 153.60 115.20]"},
    };
    ocr::TTesseractEngine engine(RuntimeTesseract(), RuntimeLeptonica());
    engine.Initialize(RuntimeTessdata(), "eng", ocr::TTessEngineMode::temLSTM);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<std::uint8_t> bytes = TurnedWithLeptonica(
            RuntimeLeptonica(), PagePath("phototest"), 0, c.Encoding, c.Recorded);
        const std::filesystem::path image = folder.Path() / c.Name;
        WriteFile(image, std::string(bytes.begin(), bytes.end()));
        engine.LoadEncodedImage(bytes);
        EXPECT_EQ(engine.ImageResolution(), c.Recorded);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("pHYs"), std::string::npos);
        const std::filesystem::path pdf = folder.Path() / (std::string(c.Name) + ".pdf");
        TProcessOptions options;
        options.Environment = {kOneThread};
        const TProcessResult result =
            RunProcess(kRender, {"--dpi", "file", image.string(), pdf.string(), "pdf"}, options);
        ASSERT_EQ(result.ExitCode, 0) << result.Stderr;
        EXPECT_NE(ReadFile(pdf).find(c.MediaBox), std::string::npos);
    }
}

// Symbols spell their word, each with its alternatives when asked; asking changes neither the
// text nor the words.
TEST(RealStructure, SymbolsSpellTheirWordsAndChoicesLeaveTheTextAsItWas) {
    ocr::TTesseractEngine engine(RuntimeTesseract(), RuntimeLeptonica());
    engine.Initialize(RuntimeTessdata(), "deu+eng", ocr::TTessEngineMode::temLSTM);
    engine.LoadFile(PagePath("eurotext"), 300);
    const ocr::TOcrResult plain = engine.Recognize(ocr::TOcrOptions{});
    ocr::TOcrOptions options;
    options.CollectChoices = true;
    const ocr::TOcrResult choices = engine.Recognize(options);
    EXPECT_EQ(choices.Text, plain.Text);
    ASSERT_EQ(choices.Words.size(), plain.Words.size());
    std::size_t alternatives = 0;
    for (std::size_t i = 0; i < plain.Words.size(); ++i) {
        const ocr::TOcrWord& word = choices.Words[i];
        EXPECT_EQ(word.Text, plain.Words[i].Text);
        EXPECT_EQ(word.Bounds, plain.Words[i].Bounds);
        std::string spelled;
        for (const ocr::TOcrSymbol& symbol : word.Symbols) {
            spelled += symbol.Text;
            EXPECT_FALSE(symbol.Choices.empty()) << word.Text;
            alternatives += symbol.Choices.size() > 1 ? 1U : 0U;
            // A symbol's box lies within its word's.
            EXPECT_GE(symbol.Bounds.Left, word.Bounds.Left) << word.Text;
            EXPECT_LE(symbol.Bounds.Right, word.Bounds.Right) << word.Text;
        }
        EXPECT_EQ(spelled, word.Text);
        EXPECT_EQ(plain.Words[i].Symbols.size(), 0U);
    }
    // Some symbols were close calls.
    EXPECT_GT(alternatives, 0U);
    // Every word's line lies in its paragraph and block.
    for (const ocr::TOcrWord& word : plain.Words) {
        const ocr::TOcrLine& line = plain.Lines.at(static_cast<std::size_t>(word.LineIndex));
        EXPECT_EQ(line.ParagraphIndex, word.ParagraphIndex);
        EXPECT_EQ(plain.Paragraphs.at(static_cast<std::size_t>(word.ParagraphIndex)).BlockIndex,
                  word.BlockIndex);
        EXPECT_LE(line.Bounds.Left, word.Bounds.Left);
        EXPECT_GE(line.Bounds.Right, word.Bounds.Right);
    }
}

}  // namespace
}  // namespace vantor::test

namespace vantor::test {
namespace {

// The many-file form: several inputs in several formats, from one recognition of each page,
// with settings other than the defaults, each document the command's for the same settings
// and formats in one run.
TEST(RealRenderMany, EachFormatOfEachInputIsTheCommandsWithTheSameSettings) {
    if (!Have(kTesseractCli)) {
        GTEST_SKIP() << "no tesseract command of this system's build to compare with";
    }
    const TTempFolder temp("vantor-render-many");
    TProcessOptions options;
    options.Environment = {kOneThread};
    const std::vector<std::string> pages = {"phototest", "twopages"};
    std::vector<std::string> arguments = {
        "-l",     "eng", "--psm", "6", "-f", "txt,hocr,alto,tsv", "-o", temp.Path().string(),
        "--quiet"};
    for (const std::string& page : pages) {
        arguments.push_back(PagePath(page));
    }
    const TProcessResult ours = RunProcess(kRender, arguments, options);
    ASSERT_EQ(ours.ExitCode, 0) << ours.Stderr;
    EXPECT_EQ(ours.Stderr, "");
    for (const std::string& page : pages) {
        SCOPED_TRACE(page);
        const std::filesystem::path base = temp / ("cli-" + page);
        const TProcessResult cli =
            RunProcess(kTesseractCli,
                       {PagePath(page), base.string(), "-l", "eng", "--oem", "1", "--psm", "6",
                        "--dpi", "300", "txt", "hocr", "alto", "tsv"},
                       options);
        ASSERT_EQ(cli.ExitCode, 0) << cli.Stderr;
        const std::string stem = std::filesystem::path(PagePath(page)).stem().string();
        for (const char* extension : {".txt", ".hocr", ".xml", ".tsv"}) {
            SCOPED_TRACE(extension);
            EXPECT_EQ(ReadFile(temp / (stem + extension)), ReadFile(base.string() + extension));
        }
    }
}

// A file of several pages, whose pages spread over the workers, gives the command's documents
// for the whole file byte for byte, and the JSON the one-file form writes on one worker.
TEST(RealRenderMany, AFileOfManyPagesOnSeveralWorkersGivesTheCommandsDocuments) {
    if (!Have(kTesseractCli)) {
        GTEST_SKIP() << "no tesseract command of this system's build to compare with";
    }
    const TTempFolder temp("vantor-render-pages");
    const std::string pages = (temp / "pages.tif").string();
    WriteTiffPagesWithLeptonica(RuntimeLeptonica(),
                                {PagePath("phototest"), PagePath("eurotext"), PagePath("eurotext"),
                                 PagePath("phototest"), PagePath("twopages")},
                                pages);
    TProcessOptions options;
    options.Environment = {kOneThread};
    const TProcessResult ours = RunProcess(
        kRender,
        {"-f", "txt,hocr,alto,tsv,json", "-j", "4", "-o", temp.Path().string(), "--quiet", pages},
        options);
    ASSERT_EQ(ours.ExitCode, 0) << ours.Stderr;
    EXPECT_EQ(ours.Stderr, "");
    const std::string base = (temp / "cli").string();
    const TProcessResult cli = RunProcess(kTesseractCli,
                                          {pages, base, "-l", "deu+eng", "--oem", "1", "--psm", "3",
                                           "--dpi", "300", "txt", "hocr", "alto", "tsv"},
                                          options);
    ASSERT_EQ(cli.ExitCode, 0) << cli.Stderr;
    for (const char* extension : {".txt", ".hocr", ".xml", ".tsv"}) {
        SCOPED_TRACE(extension);
        EXPECT_EQ(ReadFile(temp / (std::string("pages") + extension)), ReadFile(base + extension));
    }
    const std::string single = (temp / "single.json").string();
    const TProcessResult one = RunProcess(kRender, {pages, single, "json"}, options);
    ASSERT_EQ(one.ExitCode, 0) << one.Stderr;
    EXPECT_EQ(ReadFile(temp / "pages.json"), ReadFile(single));
}

}  // namespace
}  // namespace vantor::test

namespace vantor::test {
namespace {

// A scanned PDF (img2pdf keeps each page's CCITT G4 data as it is) becomes searchable: each
// page's stored image recognised as it is, its sidecar text the command's for the same image
// at the same resolution, the text layer over it, and the image streams byte for byte the
// input's; a second run leaves pages that carry text alone and says so.
TEST(RealRenderPdfInput, AScannedPdfBecomesSearchableWithItsImagesAsTheyWere) {
    const std::string img2pdf = VANTOR_IMG2PDF;
    const std::string pdfimages = VANTOR_PDFIMAGES;
    for (const std::string& program : {kTesseractCli, kQpdf, kPdfToText, img2pdf, pdfimages}) {
        if (!Have(program)) {
            GTEST_SKIP() << "needs tesseract, qpdf, poppler-utils and img2pdf";
        }
    }
    const TTempFolder temp("vantor-render-pdf");
    TProcessOptions options;
    options.Environment = {kOneThread};
    const std::string scan = (temp / "scan.pdf").string();
    const TProcessResult made =
        RunProcess(img2pdf, {PagePath("phototest"), PagePath("eurotext"), "-o", scan}, options);
    ASSERT_EQ(made.ExitCode, 0) << made.Stderr;

    const std::string out = (temp / "out").string();
    const TProcessResult ours =
        RunProcess(kRender, {"-f", "pdf,txt", "-o", out, "--quiet", scan}, options);
    ASSERT_EQ(ours.ExitCode, 0) << ours.Stderr;
    EXPECT_EQ(ours.Stderr, "");
    const std::string searchable = (temp / "out" / "scan.pdf").string();
    EXPECT_EQ(RunProcess(kQpdf, {"--check", searchable}).ExitCode, 0);

    // The sidecar is the command's text of each page image at the resolution the PDF gives
    // it (phototest is placed at 200 dpi, eurotext at 300), pages separated by a form feed.
    std::string expected;
    for (const auto& [page, dpi] : {std::pair{"phototest", "200"}, std::pair{"eurotext", "300"}}) {
        const TProcessResult cli = RunProcess(
            kTesseractCli,
            {PagePath(page), "-", "-l", "deu+eng", "--oem", "1", "--psm", "3", "--dpi", dpi, "txt"},
            options);
        ASSERT_EQ(cli.ExitCode, 0) << cli.Stderr;
        expected += (expected.empty() ? "" : "\f") + cli.Stdout;
    }
    EXPECT_EQ(ReadFile(temp / "out" / "scan.txt"), expected);
    const TProcessResult text = RunProcess(kPdfToText, {searchable, "-"});
    EXPECT_NE(text.Stdout.find("quick brown dog"), std::string::npos) << text.Stdout;

    // The image streams, as stored, are the input's.
    for (const auto& [pdf, prefix] : {std::pair{scan, (temp / "in").string()},
                                      std::pair{searchable, (temp / "ours").string()}}) {
        ASSERT_EQ(RunProcess(pdfimages, {"-ccitt", pdf, prefix}).ExitCode, 0);
    }
    for (const char* image : {"-000.ccitt", "-001.ccitt"}) {
        SCOPED_TRACE(image);
        EXPECT_EQ(ReadFile(temp.File(std::string("ours") + image)),
                  ReadFile(temp.File(std::string("in") + image)));
    }

    const TProcessResult again = RunProcess(
        kRender, {"-f", "pdf", "-o", (temp / "again").string(), "--quiet", searchable}, options);
    EXPECT_EQ(again.ExitCode, 0);
    EXPECT_EQ(again.Stderr,
              "vantor-ocr-render: " + searchable + ": page 1 already has text; skipped\r\n" +
                  "vantor-ocr-render: " + searchable + ": page 2 already has text; skipped\r\n");
}

// --pdfa over an image input and a scanned PDF writes PDF/A (its structure is checked in the
// PDF layer's tests; here the run's files: qpdf's check, the metadata, the scanned images as
// they were), and a PDF whose font is not embedded fails alone, with its line, unwritten.
TEST(RealRenderPdfInput, PdfaWritesArchivalFilesAndRefusesASourceThatCannotBeOne) {
    const std::string img2pdf = VANTOR_IMG2PDF;
    const std::string pdfimages = VANTOR_PDFIMAGES;
    for (const std::string& program : {kQpdf, img2pdf, pdfimages}) {
        if (!Have(program)) {
            GTEST_SKIP() << "needs qpdf, poppler-utils and img2pdf";
        }
    }
    const TTempFolder temp("vantor-render-pdfa");
    TProcessOptions options;
    options.Environment = {kOneThread};
    const std::string scan = temp.File("scan.pdf");
    ASSERT_EQ(RunProcess(img2pdf, {PagePath("phototest"), "-o", scan}, options).ExitCode, 0);
    const std::string image = temp.File("photo.tif");
    std::filesystem::copy_file(PagePath("phototest"), image);
    WriteFile(temp / "raw.pdf",
              "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
              "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
              "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
              "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
              ">> >> >> >> endobj\n"
              "4 0 obj << /Length 36 >> stream\nBT /F1 24 Tf 10 40 Td (Hello) Tj ET\n"
              "endstream endobj\ntrailer << /Size 5 /Root 1 0 R >>\n%%EOF\n");
    // qpdf writes it anew with a correct cross-reference table (exit code 3: it warned).
    const std::string text = temp.File("text.pdf");
    EXPECT_EQ(RunProcess(kQpdf, {temp.File("raw.pdf"), text}).ExitCode, 3);

    const std::string out = temp.File("out");
    const TProcessResult run = RunProcess(
        kRender, {"--pdfa", "-f", "pdf", "-o", out, "-j", "1", "--quiet", scan, image, text},
        options);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Stderr, "vantor-ocr-render: " + text +
                              ": page 1: font F1 is not embedded; cannot write PDF/A\r\n"
                              "vantor-ocr-render: 1 of 3 files failed; see the lines above\r\n");
    EXPECT_FALSE(std::filesystem::exists(temp / "out" / "text.pdf"));
    for (const char* name : {"scan.pdf", "photo.pdf"}) {
        SCOPED_TRACE(name);
        const std::string written = (temp / "out" / name).string();
        EXPECT_EQ(RunProcess(kQpdf, {"--check", written}).ExitCode, 0);
        EXPECT_EQ(ReadFile(written).substr(0, 8), "%PDF-1.7");
        // The output intent sits in a compressed object stream; qpdf writes it out in the open.
        const std::string unpacked = (temp / "unpacked.pdf").string();
        ASSERT_EQ(RunProcess(kQpdf, {"--object-streams=disable", written, unpacked}).ExitCode, 0);
        const std::string bytes = ReadFile(unpacked);
        EXPECT_NE(bytes.find("<pdfaid:part>2</pdfaid:part>"), std::string::npos);
        EXPECT_NE(bytes.find("/GTS_PDFA1"), std::string::npos);
    }
    for (const auto& [pdf, prefix] : {std::pair{scan, temp.File("in")},
                                      std::pair{temp.File("out/scan.pdf"), temp.File("ours")}}) {
        ASSERT_EQ(RunProcess(pdfimages, {"-ccitt", pdf, prefix}).ExitCode, 0);
    }
    EXPECT_EQ(ReadFile(temp.File("ours-000.ccitt")), ReadFile(temp.File("in-000.ccitt")));
}

}  // namespace
}  // namespace vantor::test

namespace vantor::test {
namespace {

// The words pdftotext finds on a PDF's first page: each one's text and the centre of its box,
// in points from the shown page's top left corner.
struct TPlacedWord {
    std::string Text;
    double X = 0;
    double Y = 0;
};

std::vector<TPlacedWord> PlacedWords(const std::filesystem::path& Pdf) {
    const TProcessResult result =
        RunProcess(kPdfToText, {"-bbox", "-f", "1", "-l", "1", Pdf.string(), "-"});
    EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
    const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    std::vector<TPlacedWord> words;
    for (auto it = std::sregex_iterator(result.Stdout.begin(), result.Stdout.end(), word);
         it != std::sregex_iterator(); ++it) {
        words.push_back({(*it)[5], (std::stod((*it)[1]) + std::stod((*it)[3])) / 2,
                         (std::stod((*it)[2]) + std::stod((*it)[4])) / 2});
    }
    return words;
}

// Runs the program with `Options` on a one-page PDF `Name` that img2pdf makes of `Image` (an
// image file's bytes, kept as they are, drawn at 200 dpi whatever the file records, the page
// shown turned clockwise by `Rotation`), for the formats `Formats` into the folder "out".
TProcessResult RenderPdf(const TTempFolder& Temp, const std::string& Name,
                         const std::vector<std::uint8_t>& Image, const std::string& Extension,
                         const std::string& Formats, const std::vector<std::string>& Options,
                         int Rotation = 0) {
    const std::filesystem::path image = Temp / (Name + "." + Extension);
    WriteFile(image, std::string(Image.begin(), Image.end()));
    const std::string pdf = (Temp / (Name + ".pdf")).string();
    const TProcessResult made =
        RunProcess(VANTOR_IMG2PDF, {"--imgsize", "200dpix200dpi", "--rotation",
                                    std::to_string(Rotation), image.string(), "-o", pdf});
    EXPECT_EQ(made.ExitCode, 0) << made.Stderr;
    std::vector<std::string> arguments = Options;
    arguments.insert(arguments.end(),
                     {"-f", Formats, "-o", (Temp / "out").string(), "--quiet", pdf});
    TProcessOptions options;
    options.Environment = {kOneThread};
    return RunProcess(kRender, arguments, options);
}

// A page scanned turned by a quarter, a half or three quarters (its image stored so, or shown
// so by the page's /Rotate), or askew by 3 degrees, is recognised upright and straight with
// --rotate auto and --deskew, and
// its text layer lies over its words: each word pdftotext finds on the upright page is found,
// with its text, where the turn or the skew takes it on this page. The log names the turns.
TEST(RealRenderPdfInput, TurnedAndSkewedPagesGetTheirTextLayerOverTheirWords) {
    for (const std::string& program : {kPdfToText, std::string(VANTOR_IMG2PDF)}) {
        if (!Have(program)) {
            GTEST_SKIP() << "needs pdftotext and img2pdf";
        }
    }
    const TTempFolder temp("vantor-render-turned");
    // Tesseract is less sure of this small page's orientation than the default asks.
    const std::vector<std::string> options = {
        "--rotate", "auto",  "--rotate-threshold",         "5",
        "--deskew", "--log", (temp / "log.jsonl").string()};
    const auto page = [&](float Turn) {
        return TurnedWithLeptonica(RuntimeLeptonica(), PagePath("phototest"), Turn,
                                   TEncoding::TiffG4, 200);
    };
    const TProcessResult upright = RenderPdf(temp, "upright", page(0), "tif", "pdf,txt", options);
    ASSERT_EQ(upright.ExitCode, 0) << upright.Stderr;
    const std::vector<TPlacedWord> reference = PlacedWords(temp / "out" / "upright.pdf");
    ASSERT_GT(reference.size(), 30U);
    const std::string uprightText = ReadFile(temp / "out" / "upright.txt");
    // The page is 640 x 480 pixels at 200 dpi.
    constexpr double kWidth = 230.4;
    constexpr double kHeight = 172.8;

    const struct {
        const char* Name;
        float Turn;   // clockwise, as the page is seen
        bool Skewed;  // by Turn degrees about the centre, the size kept
        bool Shown;   // the image is stored upright and the page's /Rotate turns it
        const char* Logged;
    } cases[] = {
        {"quarter", 90, false, false, "\"turned\":[[1,270]]"},
        {"half", 180, false, false, "\"turned\":[[1,180]]"},
        {"three_quarters", 270, false, false, "\"turned\":[[1,90]]"},
        {"shown_quarter", 90, false, true, "\"turned\":[[1,270]]"},
        {"askew", 3, true, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TProcessResult result =
            c.Shown ? RenderPdf(temp, c.Name, page(0), "tif", "pdf,txt", options,
                                static_cast<int>(c.Turn))
                    : RenderPdf(temp, c.Name, page(c.Turn), "tif", "pdf,txt", options);
        ASSERT_EQ(result.ExitCode, 0) << result.Stderr;
        if (!c.Skewed) {
            // A quarter turn back gives the upright page's pixels: its text, exactly.
            EXPECT_EQ(ReadFile(temp / "out" / (std::string(c.Name) + ".txt")), uprightText);
        }
        const std::string log = ReadFile(temp / "log.jsonl");
        const std::string line = log.substr(log.rfind('{'));
        if (c.Logged != nullptr) {
            EXPECT_NE(line.find(c.Logged), std::string::npos) << line;
        } else {
            EXPECT_EQ(line.find("\"turned\""), std::string::npos) << line;
        }

        // Where a point of the upright page is on this one.
        const auto moved = [&](double X, double Y) -> std::pair<double, double> {
            if (c.Skewed) {
                const double radians = c.Turn * std::numbers::pi / 180;
                const double dx = X - kWidth / 2;
                const double dy = Y - kHeight / 2;
                return {kWidth / 2 + dx * std::cos(radians) - dy * std::sin(radians),
                        kHeight / 2 + dx * std::sin(radians) + dy * std::cos(radians)};
            }
            if (c.Turn == 90) {
                return {kHeight - Y, X};
            }
            if (c.Turn == 180) {
                return {kWidth - X, kHeight - Y};
            }
            return {Y, kWidth - X};
        };
        const std::vector<TPlacedWord> found =
            PlacedWords(temp / "out" / (std::string(c.Name) + ".pdf"));
        std::size_t placed = 0;
        std::string missing;
        for (const TPlacedWord& word : reference) {
            const auto [x, y] = moved(word.X, word.Y);
            const bool there = std::any_of(found.begin(), found.end(), [&](const auto& other) {
                return other.Text == word.Text && std::hypot(other.X - x, other.Y - y) < 3;
            });
            placed += there ? 1 : 0;
            if (!there) {
                missing += " " + word.Text;
            }
        }
        EXPECT_GE(placed, reference.size() * 9 / 10)
            << placed << " of " << reference.size() << "; missing:" << missing;
    }
}

// A page stored as JPEG 2000 is handed to Leptonica as stored: its text is the tesseract
// command's of the same JP2 file at the resolution the PDF gives it.
TEST(RealRenderPdfInput, AJpeg2000PageIsRecognisedAsTheCommandRecognisesItsFile) {
    for (const std::string& program : {kTesseractCli, std::string(VANTOR_IMG2PDF)}) {
        if (!Have(program)) {
            GTEST_SKIP() << "needs tesseract and img2pdf";
        }
    }
    const TTempFolder temp("vantor-render-jpx");
    const std::vector<std::uint8_t> jp2 =
        TurnedWithLeptonica(RuntimeLeptonica(), PagePath("phototest"), 0, TEncoding::Jp2k, 200);
    const TProcessResult ours = RenderPdf(temp, "page", jp2, "jp2", "txt", {});
    ASSERT_EQ(ours.ExitCode, 0) << ours.Stderr;
    EXPECT_EQ(ours.Stderr, "");
    TProcessOptions options;
    options.Environment = {kOneThread};
    const TProcessResult cli = RunProcess(kTesseractCli,
                                          {temp.File("page.jp2"), "-", "-l", "deu+eng", "--oem",
                                           "1", "--psm", "3", "--dpi", "200", "txt"},
                                          options);
    ASSERT_EQ(cli.ExitCode, 0) << cli.Stderr;
    EXPECT_NE(cli.Stdout.find("quick brown"), std::string::npos) << cli.Stdout;
    EXPECT_EQ(ReadFile(temp / "out" / "page.txt"), cli.Stdout);
}

// A PDF's pages recognised on three workers give what one worker gives, and what the
// one-file form makes of the file in one document: the same sidecars, notes in page order,
// and a searchable PDF whose text and word boxes are the same (one text layer document per
// page instead of one for the file). The fixture's third page already carries text, so the
// pages recognised are not the input's pages one for one.
TEST(RealRenderPdfInput, PagesSpreadOverWorkersGiveWhatOneWorkerGives) {
    const std::string img2pdf = VANTOR_IMG2PDF;
    for (const std::string& program : {kQpdf, kPdfToText, img2pdf}) {
        if (!Have(program)) {
            GTEST_SKIP() << "needs qpdf, poppler-utils and img2pdf";
        }
    }
    const TTempFolder temp("vantor-render-spread");
    TProcessOptions options;
    options.Environment = {kOneThread};
    const std::string scan = temp.File("scan.pdf");
    ASSERT_EQ(
        RunProcess(img2pdf,
                   {PagePath("phototest"), PagePath("eurotext"), PagePath("twopages"), "-o", scan},
                   options)
            .ExitCode,
        0);
    const std::string single = temp.File("single.pdf");
    ASSERT_EQ(RunProcess(img2pdf, {PagePath("eurotext"), "-o", single}, options).ExitCode, 0);
    const TProcessResult searchable = RunProcess(
        kRender, {"-f", "pdf", "-o", (temp / "single").string(), "--quiet", single}, options);
    ASSERT_EQ(searchable.ExitCode, 0) << searchable.Stderr;
    const std::string mixed = temp.File("mixed.pdf");
    const TProcessResult merged =
        RunProcess(kQpdf, {"--empty", "--pages", scan, "1-2",
                           (temp / "single" / "single.pdf").string(), scan, "3-4", "--", mixed});
    ASSERT_EQ(merged.ExitCode, 0) << merged.Stderr;

    for (const char* format : {"txt", "hocr", "pdf"}) {
        const TProcessResult whole = RunProcess(
            kRender, {mixed, (temp / (std::string("whole.") + format)).string(), format}, options);
        ASSERT_EQ(whole.ExitCode, 0) << whole.Stderr;
    }
    std::map<std::string, TProcessResult> runs;
    for (const char* workers : {"1", "3"}) {
        const std::string out = (temp / (std::string("out") + workers)).string();
        runs[workers] = RunProcess(
            kRender, {"-j", workers, "-f", "pdf,txt,hocr", "-o", out, "--quiet", mixed}, options);
        ASSERT_EQ(runs[workers].ExitCode, 0) << runs[workers].Stderr;
    }
    EXPECT_EQ(runs["3"].Stderr, runs["1"].Stderr);
    EXPECT_NE(runs["1"].Stderr.find("page 3 already has text; skipped"), std::string::npos)
        << runs["1"].Stderr;
    for (const char* sidecar : {"mixed.txt", "mixed.hocr"}) {
        SCOPED_TRACE(sidecar);
        EXPECT_EQ(ReadFile(temp / "out3" / sidecar), ReadFile(temp / "out1" / sidecar));
    }
    EXPECT_EQ(ReadFile(temp / "out3" / "mixed.txt"), ReadFile(temp / "whole.txt"));
    EXPECT_EQ(ReadFile(temp / "out3" / "mixed.hocr"), ReadFile(temp / "whole.hocr"));
    const std::string three = (temp / "out3" / "mixed.pdf").string();
    EXPECT_EQ(RunProcess(kQpdf, {"--check", three}).ExitCode, 0);
    const TProcessResult text = RunProcess(kPdfToText, {three, "-"});
    EXPECT_NE(text.Stdout.find("quick brown dog"), std::string::npos) << text.Stdout;
    const TProcessResult boxes = RunProcess(kPdfToText, {"-bbox", three, "-"});
    for (const std::string& other : {temp.File("out1/mixed.pdf"), temp.File("whole.pdf")}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(text.Stdout, RunProcess(kPdfToText, {other, "-"}).Stdout);
        EXPECT_EQ(boxes.Stdout, RunProcess(kPdfToText, {"-bbox", other, "-"}).Stdout);
    }
}

}  // namespace
}  // namespace vantor::test
