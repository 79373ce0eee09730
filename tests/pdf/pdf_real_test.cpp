// SPDX-License-Identifier: Apache-2.0
// The PDF layer on files made from the scanned test pages, with the system's Leptonica and
// Tesseract through the engine, Ghostscript and poppler as renderers, and qpdf, pdftotext and
// pdfimages as the judges of the searchable PDF.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/page_rasteriser.h"
#include "pdf/pdf_errors.h"
#include "pdf/pdf_reader.h"
#include "pdf/pdf_writer.h"
#include "pdf/pdfa.h"
#include "tests/pdf/pdf_fixtures.h"
#include "tests/real/leptonica_pixels.h"
#include "tests/support/expect_throw.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_files.h"
#include "vantor/ocr/engine.h"

namespace vantor::test {
namespace {

using pdf::TPageImage;
using pdf::TPdfDocument;

// Both folders are macros that the build has to define. Without them this does not compile, so
// there is no fallback path at run time.
const std::string kTestdata = VANTOR_TESTDATA_DIR;
const std::string kTessdata = VANTOR_SYSTEM_TESSDATA;
// Found by the system's library search, as the tests against the real libraries do.
const std::string kLeptonica = "liblept.so.5";

// Gives a path, not contents: "phototest" becomes phototest.tif in the test data folder. Callers
// pass it on to img2pdf, to Leptonica or to Load.
std::string Page(const std::string& Name) {
    return kTestdata + "/" + Name + ".tif";
}

// Reads the file as a string and widens it to a byte vector, the form in which the tests keep
// files made by the tools and compare them with extracted bytes.
std::vector<std::uint8_t> Load(const std::filesystem::path& File) {
    const std::string text = ReadFile(File);
    return {text.begin(), text.end()};
}

// A PDF of the scanned pages made by img2pdf (their CCITT G4 data kept as it is).
std::vector<std::uint8_t> Img2Pdf(const TTempFolder& Folder, const std::vector<std::string>& Images,
                                  const std::string& Name,
                                  const std::vector<std::string>& Options = {}) {
    // The options come first, then the images in page order, then the output name. The order of
    // Images is therefore the order of the PDF's pages, on which the page indices in the tests
    // rest.
    std::vector<std::string> arguments = Options;
    arguments.insert(arguments.end(), Images.begin(), Images.end());
    arguments.push_back("-o");
    arguments.push_back(Folder.File(Name));
    const TProcessResult made = RunProcess("/usr/bin/img2pdf", arguments);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so cannot
    // stand in a function that returns one. After a failed run the function still goes on to load
    // the file.
    EXPECT_EQ(made.ExitCode, 0) << made.Stderr;
    return Load(Folder / Name);
}

// One engine for the program, made on first use and closed before the program ends (while
// Tesseract's own caches still exist).
class TEngineEnvironment final : public testing::Environment {
  public:
    // Starts the English LSTM engine on the first call and hands out the same object afterwards.
    // State set through one caller, such as the loaded image or a variable, is still there for the
    // next, so tests have to load their own page and put changed variables back.
    static ocr::TTesseractEngine& Get() {
        if (!FEngine) {
            FEngine = std::make_unique<ocr::TTesseractEngine>("", "");
            FEngine->Initialize(kTessdata, "eng", ocr::TTessEngineMode::temLSTM);
        }
        return *FEngine;
    }
    void TearDown() override { FEngine.reset(); }

  private:
    static inline std::unique_ptr<ocr::TTesseractEngine> FEngine;
};
// Registered during static initialisation, before main runs the tests. gtest takes ownership of
// the environment, so nothing here deletes it. The pointer exists to give the registration a place
// to run and is not read.
[[maybe_unused]] testing::Environment* const kEngineEnvironment =
    testing::AddGlobalTestEnvironment(new TEngineEnvironment);

ocr::TTesseractEngine& Engine() {
    return TEngineEnvironment::Get();
}

// Loads a page's image into the engine, turned upright.
void LoadPage(const TPageImage& Image) {
    // Passes the image on in the form it has, either an encoded file for Leptonica or raw pixels
    // with their stride. The engine keeps the result as its current image, which the size checks
    // and Recognize then work on.
    ocr::TTesseractEngine& engine = Engine();
    if (Image.Kind == TPageImage::TKind::Encoded) {
        engine.LoadEncodedImage(Image.EncodedBytes, Image.DPI);
    } else {
        engine.LoadPixels(Image.RawPixels, Image.Width, Image.Height, Image.BytesPerPixel,
                          Image.Stride, Image.DPI);
    }
    // The turn comes after loading because it acts on the engine's current image. From here on the
    // engine's width and height, and the word boxes it reports, are those of the upright page and
    // not of the stored image.
    if (Image.TurnClockwise != 0) {
        engine.RotateImage(Image.TurnClockwise);
    }
}

// Takes each scan through img2pdf and back out of the PDF, then decodes the original TIFF and the
// extracted one with the same Leptonica call. Equal pixels show that the wrapping got the size,
// the coding and the black and white sense right.
TEST(PdfRealPages, FaxImagesAreWrappedAsTiffThatLeptonicaDecodes) {
    const TTempFolder folder("vantor-pdf");
    const struct {
        const char* Page;
        int Dpi;
    } cases[] = {
        {"phototest", 200},
        {"eurotext", 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Page);
        const std::vector<std::uint8_t> file = Img2Pdf(folder, {Page(c.Page)}, "fax.pdf");
        TPdfDocument document(file);
        const auto image = document.ExtractPageImage(0);
        ASSERT_TRUE(image.has_value()) << document.InspectPage(0).RasteriseReason;
        EXPECT_EQ(image->Source, "ccitt");
        // The resolution follows from the drawn size: phototest is 640 pixels wide and drawn 230.4
        // points wide, and 640 * 72 / 230.4 = 200.
        EXPECT_EQ(image->DPI, c.Dpi);
        WriteFile(folder / "wrapped.tif",
                  std::string(image->EncodedBytes.begin(), image->EncodedBytes.end()));
        const TRawImage original = DecodeWithLeptonica(kLeptonica, Page(c.Page), 1, 0);
        const TRawImage wrapped = DecodeWithLeptonica(kLeptonica, folder.File("wrapped.tif"), 1, 0);
        EXPECT_EQ(wrapped.Width, original.Width);
        EXPECT_EQ(wrapped.Height, original.Height);
        EXPECT_TRUE(wrapped.Pixels == original.Pixels);
        // Comparing files is not enough, as the engine has to accept the same bytes from memory.
        // The scan is not turned, so the width stays the original's.
        LoadPage(*image);
        EXPECT_EQ(Engine().ImageWidth(), original.Width);
    }
}

// The same fax data under each way of saying which runs are black: the page as the codes have
// it, or inverted (BlackIs1 and a Decode of [1 0] each invert, both together cancel).
TEST(PdfRealPages, FaxImagesShowTheirRunsAsThePageDoes) {
    const TTempFolder folder("vantor-pdf");
    // img2pdf keeps the page's G4 data and says BlackIs1 true, as the TIFF's photometry has it.
    Img2Pdf(folder, {Page("phototest")}, "fax.pdf");
    // The key is the page number, counted from 1, and the image's resource name. The stream is
    // still fax coded, so the same data can be put under different dictionaries below. A missing
    // key makes at() throw, which fails the test.
    const std::string data = RawImages(folder / "fax.pdf").at("1 /Im0");
    const TRawImage original = DecodeWithLeptonica(kLeptonica, Page("phototest"), 1, 0);
    const struct {
        const char* Entries;
        bool Inverted;
    } cases[] = {
        {"/DecodeParms << /K -1 /Columns 640 /BlackIs1 true >>", false},
        {"/DecodeParms << /K -1 /Columns 640 >> /Decode [1 0]", false},
        {"/DecodeParms << /K -1 /Columns 640 >>", true},
        {"/DecodeParms [<< /K -1 /Columns 640 /BlackIs1 true >>] /Decode [1 0]", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Entries);
        // The page is exactly as large as the 640 x 480 image at 200 dpi: 640 * 72 / 200 = 230.4
        // and 480 * 72 / 200 = 172.8 points. /K -1 means Group 4 coding, and /Columns has to be
        // given because PDF's default is 1728.
        const std::string file = ImagePage(
            std::string("/Width 640 /Height 480 /ColorSpace /DeviceGray /BitsPerComponent 1 "
                        "/Filter /CCITTFaxDecode ") +
                c.Entries,
            data, "q 230.4 0 0 172.8 0 0 cm /Im0 Do Q", 230.4, 172.8);
        TPdfDocument document(file);
        const auto image = document.ExtractPageImage(0);
        ASSERT_TRUE(image.has_value()) << document.InspectPage(0).RasteriseReason;
        WriteFile(folder / "wrapped.tif",
                  std::string(image->EncodedBytes.begin(), image->EncodedBytes.end()));
        const TRawImage wrapped = DecodeWithLeptonica(kLeptonica, folder.File("wrapped.tif"), 1, 0);
        // Has to stop the case on a mismatch, since the loop below reads both buffers by the same
        // index.
        ASSERT_EQ(wrapped.Pixels.size(), original.Pixels.size());
        // Counts equal bytes instead of comparing the buffers once. An inverted image has to
        // differ everywhere, so the count must be 0. Mere inequality would also accept an image
        // that is wrong in a few places.
        std::size_t same = 0;
        for (std::size_t i = 0; i < original.Pixels.size(); ++i) {
            same += wrapped.Pixels[i] == original.Pixels[i] ? 1u : 0u;
        }
        EXPECT_EQ(same, c.Inverted ? std::size_t{0} : original.Pixels.size());
    }
}

// JPEG and JPEG 2000 (JPXDecode) pages are handed out as stored, for Leptonica to decode.
TEST(PdfRealPages, JpegAndJpeg2000BytesAreHandedOutAsStored) {
    const TTempFolder folder("vantor-pdf");
    Img2Pdf(folder, {Page("phototest")}, "fax.pdf");
    // -singlefile keeps pdftoppm from adding a page number, so the result is photo.jpg, the name
    // the first case expects. Drawing the 200 dpi page at 150 gives 640 * 150 / 200 = 480 pixels
    // across.
    const TProcessResult jpeg = RunProcess(
        "/usr/bin/pdftoppm",
        {"-r", "150", "-jpeg", "-singlefile", folder.File("fax.pdf"), folder.File("photo")});
    ASSERT_EQ(jpeg.ExitCode, 0) << jpeg.Stderr;
    const std::vector<std::uint8_t> jp2 =
        TurnedWithLeptonica(kLeptonica, Page("phototest"), 0, TEncoding::Jp2k, 0);
    WriteFile(folder / "photo.jp2", std::string(jp2.begin(), jp2.end()));
    const struct {
        const char* File;
        std::vector<std::string> Options;  // img2pdf's
        const char* Source;
        std::int32_t Dpi;
        std::int32_t Width;
    } cases[] = {
        // 640 pixels at 200 dpi, drawn at 150 and recorded so.
        {"photo.jpg", {}, "jpeg", 150, 480},
        // Leptonica's JP2 file records no resolution.
        {"photo.jp2", {"--imgsize", "200dpix200dpi"}, "jpeg2000", 200, 640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const std::vector<std::uint8_t> stored = Load(folder / c.File);
        // Every case writes image.pdf again. That is harmless to the loop because Img2Pdf returns
        // the bytes and the document is built from them.
        const std::vector<std::uint8_t> file =
            Img2Pdf(folder, {folder.File(c.File)}, "image.pdf", c.Options);
        TPdfDocument document(file);
        const auto image = document.ExtractPageImage(0);
        ASSERT_TRUE(image.has_value()) << document.InspectPage(0).RasteriseReason;
        EXPECT_EQ(image->Source, c.Source);
        // Compares bytes and not pixels: decoding and encoding again could look alike but would
        // lose quality and change the file.
        EXPECT_TRUE(image->EncodedBytes == stored);
        // For the JP2 file the resolution comes from the size img2pdf was told to draw: 640 pixels
        // at 200 dpi are 230.4 points, which gives 200 again.
        EXPECT_EQ(image->DPI, c.Dpi);
        LoadPage(*image);
        EXPECT_EQ(Engine().ImageWidth(), c.Width);
    }
}

// The stored image is still 640 x 480 and lies on its side as shown. Extraction reports the turn
// and the upright size without touching the bytes, LoadPage carries the turn out, and recognition
// shows that it went the right way: a turn by 270 would give the same size but upside-down text.
TEST(PdfRealPages, TurnedPageIsRecognisedUpright) {
    const TTempFolder folder("vantor-pdf");
    const std::vector<std::uint8_t> file =
        Img2Pdf(folder, {Page("phototest")}, "turned.pdf", {"--rotation", "90"});
    TPdfDocument document(file);
    EXPECT_EQ(document.InspectPage(0).Rotate, 90);
    const auto image = document.ExtractPageImage(0);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->TurnClockwise, 90);
    EXPECT_EQ(image->UprightWidth, 480);
    EXPECT_EQ(image->UprightHeight, 640);
    LoadPage(*image);
    EXPECT_EQ(Engine().ImageWidth(), 480);
    const ocr::TOcrResult result = Engine().Recognize(ocr::TOcrOptions::Default());
    EXPECT_NE(result.Text.find("quick brown"), std::string::npos) << result.Text;
}

// A page of vector drawing and text, 72 x 144 points, drawn by each renderer.
TEST(PdfRealPages, OtherPagesAreRasterised) {
    using TRenderer = pdf::TRasteriseOptions::TRenderer;
    // Helvetica is one of PDF's standard fonts, so the page needs no embedded font program.
    const std::string font =
        "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
    // At 100 dpi the 72 x 144 point page is 1 x 2 inches, hence 100 x 200 pixels. A quarter turn
    // swaps the sides, and the crop box leaves a square inch, 100 x 100.
    const struct {
        const char* Name;
        TRenderer Renderer;
        bool Colour;
        std::string PageEntries;
        int Width, Height;
    } cases[] = {
        {"Ghostscript, gray", TRenderer::Ghostscript, false, "", 100, 200},
        {"Ghostscript, colour, turned", TRenderer::Ghostscript, true, "/Rotate 90", 200, 100},
        {"poppler, gray, turned", TRenderer::Poppler, false, "/Rotate 270", 200, 100},
        {"poppler, colour, cropped", TRenderer::Poppler, true, "/CropBox [0 0 72 72]", 100, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string file = OnePage("0 0 m 72 144 l S BT /F1 12 Tf 10 10 Td (Hi) Tj ET", font,
                                         72, 144, c.PageEntries);
        TPdfDocument document(file);
        // The page has a line and text but no image. Inspection has to ask for rasterising and
        // extraction has to return nothing, so that a caller can use either as the sign to
        // rasterise.
        ASSERT_TRUE(document.InspectPage(0).NeedsRasterising);
        EXPECT_FALSE(document.ExtractPageImage(0).has_value());
        pdf::TPageRasteriser rasteriser(document);
        pdf::TRasteriseOptions options;
        options.DPI = 100;
        options.Colour = c.Colour;
        options.Renderer = c.Renderer;
        const TPageImage image = rasteriser.Rasterise(0, options);
        EXPECT_EQ(image.Source, "raster");
        EXPECT_EQ(image.Width, c.Width);
        EXPECT_EQ(image.Height, c.Height);
        EXPECT_EQ(image.DPI, 100);
        LoadPage(image);
        EXPECT_EQ(Engine().ImageWidth(), c.Width);
        EXPECT_EQ(Engine().ImageHeight(), c.Height);
        // The rendering's top left corner is the shown page's.
        double x = 0;
        double y = 0;
        image.ImageToPage.Apply(0, 0, x, y);
        // PDF's y axis points up, so the top left corner of the plain page is (0, 144). Turned
        // clockwise by 90, the page shows its bottom left corner (0, 0) there, and by 270 its top
        // right corner (72, 144). The crop box moves the top edge down to 72.
        const std::map<std::string, std::pair<double, double>> corners = {
            {"", {0, 144}},
            {"/Rotate 90", {0, 0}},
            {"/Rotate 270", {72, 144}},
            {"/CropBox [0 0 72 72]", {0, 72}}};
        EXPECT_NEAR(x, corners.at(c.PageEntries).first, 1e-6);
        EXPECT_NEAR(y, corners.at(c.PageEntries).second, 1e-6);
    }
}

TEST(PdfRealPages, RasterisingFailsWithItsReason) {
    const TTempFolder folder("vantor-pdf");  // a folder without renderers
    const std::string line = OnePage("0 0 m 72 72 l S", "<< >>");
    TPdfDocument document(line);
    pdf::TPageRasteriser rasteriser(document);
    {
        SCOPED_TRACE("no renderer installed");
        pdf::TRasteriseOptions options;
        // Limits the search for renderers to the empty folder, so the result does not depend on
        // what is installed on the machine.
        options.ProgramFolders = folder.Path().string();
        ExpectThrowMessage<pdf::ERasteriseError>(
            [&] { rasteriser.Rasterise(0, options); },
            "Rasterising page 1 needs Ghostscript or poppler-utils: apt-get install ghostscript");
    }
    {
        SCOPED_TRACE("a deadline that has passed");
        pdf::TRasteriseOptions options;
        // The time is taken before the call, so the deadline has been reached by the time the
        // rasteriser can look at it. The test needs no waiting and no slow page.
        options.Deadline = std::chrono::steady_clock::now();
        ExpectThrowMessage<pdf::ERasteriseError>([&] { rasteriser.Rasterise(0, options); },
                                                 "Rasterising page 1 did not finish before its "
                                                 "deadline");
    }
    {
        SCOPED_TRACE("a page too large for the engine");
        const std::string huge = OnePage("0 0 m 72 72 l S", "<< >>", 200000, 200000);
        TPdfDocument big(huge);
        pdf::TPageRasteriser bigRasteriser(big);
        // 200000 points at 300 dpi are 200000 * 300 / 72 = 833333.3 pixels, reported rounded up as
        // 833334. The call passes no options, so the message also pins the default of 300 dpi. The
        // error is an EPdfError, unlike the ERasteriseError of the two cases above.
        ExpectThrowMessage<pdf::EPdfError>(
            [&] { bigRasteriser.Rasterise(0); },
            "Page 1 is too large to rasterise at 300 dpi: 833334 x 833334 pixels (at most 32767 "
            "on a side)");
    }
}

// ---- The searchable PDF ----

// Tesseract's text-only PDF of the page's image, and the words' boxes in its pixels.
struct TTextLayerRun {
    std::vector<std::uint8_t> Pdf;
    std::vector<ocr::TOcrWord> Words;
};

// Makes the layer and the words in a single recognition, so the boxes the tests check are those of
// the text in the PDF. The steps depend on their order: the page is loaded, the document begun,
// the page recognised into it, and the document ended to get its bytes.
TTextLayerRun RecogniseTextLayer(const TPageImage& Image) {
    ocr::TTesseractEngine& engine = Engine();
    LoadPage(Image);
    // Makes Tesseract leave the page image out of its PDF. With it, the layer would bring a second
    // picture of the page into the searchable PDF.
    engine.SetVariable("textonly_pdf", "1");
    engine.BeginDocument({ocr::TOcrDocumentFormat::dfPDF}, "page");
    ocr::TOcrOptions options;
    // Without this Recognize would return the words but the page would not be added to the open
    // document.
    options.AddToDocument = true;
    TTextLayerRun run;
    run.Words = engine.Recognize(options).Words;
    // One format was asked for, so the first document is the PDF.
    const std::string bytes = engine.EndDocument().at(0).Bytes;
    // The engine is shared by the tests, and the PDF/A test below needs Tesseract's PDF with the
    // image in it.
    engine.SetVariable("textonly_pdf", "0");
    run.Pdf.assign(bytes.begin(), bytes.end());
    return run;
}

// Without ExitCode a failing program fails the test here. With it the caller judges the code, as
// for qpdf's checks or a run that is meant to fail. The result is stdout followed by stderr, so a
// failure's message shows the program's complaints too.
std::string Output(const std::string& Program, const std::vector<std::string>& Arguments,
                   int* ExitCode = nullptr) {
    const TProcessResult result = RunProcess(Program, Arguments);
    if (ExitCode != nullptr) {
        *ExitCode = result.ExitCode;
    } else {
        EXPECT_EQ(result.ExitCode, 0) << Program << ": " << result.Stderr;
    }
    return result.Stdout + result.Stderr;
}

// pdfimages' list of the images without their object numbers, which a writer may change.
std::string ImageList(const std::filesystem::path& File) {
    std::istringstream lines(Output("/usr/bin/pdfimages", {"-list", File.string()}));
    std::string list;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> columns;
        for (std::string word; words >> word;) {
            columns.push_back(word);
        }
        // A row of the list has 16 columns, of which the 11th and 12th are the object number and
        // generation. The heading also splits into 16 words, so it is told apart by its first word
        // and kept whole. The line of dashes is a single word and falls short of the count.
        if (columns.size() >= 16 && columns[0] != "page") {
            columns.erase(columns.begin() + 10, columns.begin() + 12);  // object ID
        }
        for (const std::string& column : columns) {
            // Joining with single spaces drops pdfimages' padding, so a change in column width
            // does not make two lists differ.
            list += column + " ";
        }
        list += "\n";
    }
    return list;
}

// The streams' names and sizes, for a failure's message.
std::string Describe(const std::map<std::string, std::string>& Images) {
    std::string text;
    for (const auto& [name, bytes] : Images) {
        text += name + ": " + std::to_string(bytes.size()) + " bytes\n";
    }
    return text;
}

void ExpectSameImages(const std::filesystem::path& Output, const std::filesystem::path& Input) {
    const auto output = RawImages(Output);
    const auto input = RawImages(Input);
    // Two files without images would compare as equal, so the input has to have some for the
    // comparison to mean anything.
    EXPECT_FALSE(input.empty());
    // EXPECT_TRUE on the comparison, because EXPECT_EQ would print the binary streams on a
    // failure. Describe gives names and sizes instead.
    EXPECT_TRUE(output == input) << "output:\n"
                                 << Describe(output) << "input:\n"
                                 << Describe(input);
}

// The words pdftotext finds on page 1, with their boxes in points from the shown page's top
// left corner.
struct TShownWord {
    std::string Text;
    double Left, Top, Right, Bottom;
};
std::vector<TShownWord> ShownWords(const std::filesystem::path& File) {
    // No page range is passed, so the words of the whole file are listed. In the test that uses
    // this, page 1 alone is given a text layer.
    const std::string html = Output("/usr/bin/pdftotext", {"-bbox", File.string(), "-"});
    const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    std::vector<TShownWord> words;
    // The iterator refers to both html and word without copying them, so they have to be named
    // variables that outlive the loop.
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word);
         it != std::sregex_iterator(); ++it) {
        // The text is the fifth group but the first field. The numbers follow in the order in
        // which pdftotext prints them: left, top, right, bottom.
        words.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]),
                         std::stod((*it)[4])});
    }
    return words;
}

TEST(PdfRealSearchable, TextLayerFallsOnTheWordsAndLeavesTheRestAlone) {
    const TTempFolder folder("vantor-pdf");
    const struct {
        const char* Name;
        std::vector<std::string> Options;  // img2pdf's
        // The page draws a line beside the image, which it draws turned by 90, and the page is
        // shown turned by 270: upright.
        bool Rasterised;
    } cases[] = {
        {"upright", {}, false},
        {"turned by /Rotate 90", {"--rotation", "90"}, false},
        {"rasterised, turned by /Rotate 270", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Two pages go in but a layer is written for the first alone. The second is there to show
        // that a page without a layer is left as it was.
        std::vector<std::uint8_t> input =
            Img2Pdf(folder, {Page("phototest"), Page("eurotext")}, "input.pdf", c.Options);
        if (c.Rasterised) {
            const std::string data = RawImages(folder / "input.pdf").at("1 /Im0");
            // The matrix sends the image's top left corner (0, 1) to (172.8, 230.4), the page's
            // top right, and its top right corner (1, 1) to (172.8, 0). /Rotate 270 shows the
            // page's top right corner at the top left, so the image appears upright. The line at
            // the bottom is what makes the page need rasterising.
            const std::string drawn = ImagePage(
                "/Width 640 /Height 480 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter "
                "/CCITTFaxDecode /DecodeParms << /K -1 /Columns 640 /BlackIs1 true >>",
                data, "q 0 -230.4 172.8 0 0 230.4 cm /Im0 Do Q 0 0 m 20 0 l S", 172.8, 230.4,
                "/Rotate 270");
            // Replaces the file as well as the bytes, since the image comparisons below read
            // input.pdf from the folder while the document is read from memory.
            WriteFile(folder / "input.pdf", drawn);
            input.assign(drawn.begin(), drawn.end());
        }
        TPdfDocument document(input);
        std::optional<TPageImage> image;
        if (c.Rasterised) {
            pdf::TPageRasteriser rasteriser(document);
            pdf::TRasteriseOptions options;
            // The scan's own resolution, so the rendering shows the 172.8 x 230.4 point page,
            // turned, as 640 x 480 pixels.
            options.DPI = 200;
            image = rasteriser.Rasterise(0, options);
        } else {
            image = document.ExtractPageImage(0);
        }
        ASSERT_TRUE(image.has_value());
        const TTextLayerRun layer = RecogniseTextLayer(*image);
        ASSERT_FALSE(layer.Words.empty());
        // The layer goes from page 0 of its own PDF to page 0 of the document. The size is that of
        // the upright image because the words were read from it after LoadPage had turned it.
        const std::vector<std::uint8_t> output = pdf::WriteSearchablePdf(
            document,
            {{0, layer.Pdf, 0, image->ImageToPage, image->UprightWidth, image->UprightHeight}});
        WriteFile(folder / "output.pdf", std::string(output.begin(), output.end()));

        // Starts at -1 so that a code which was not filled in fails the check. qpdf returns 0 when
        // it finds neither errors nor warnings and 3 for warnings alone, so warnings fail the test
        // as well.
        int check = -1;
        const std::string checked =
            Output("/usr/bin/qpdf", {"--check", folder.File("output.pdf")}, &check);
        EXPECT_EQ(check, 0) << checked;
        EXPECT_EQ(ImageList(folder / "output.pdf"), ImageList(folder / "input.pdf"));
        ExpectSameImages(folder / "output.pdf", folder / "input.pdf");
        // The layer is stored compressed, as Tesseract wrote it.
        EXPECT_EQ(XObjectFilters(folder / "output.pdf").at("1 /VantorText"), "/FlateDecode");

        // Each word where the engine saw it: its box in the upright image's pixels, at the
        // image's resolution, from the shown page's top left corner.
        const std::vector<TShownWord> shown = ShownWords(folder / "output.pdf");
        // Points per pixel: at 200 dpi this is 0.36, so a box starting at pixel 100 is expected 36
        // points from the left. Both systems count down from the top, so no flip is needed.
        const double points = 72.0 / image->DPI;
        std::size_t placed = 0;
        for (const ocr::TOcrWord& word : layer.Words) {
            const double left = word.Bounds.Left * points;
            const double middle = (word.Bounds.Top + word.Bounds.Bottom) / 2.0 * points;
            for (const TShownWord& found : shown) {
                // Tesseract's renderer spans a word a little short of its box's right edge,
                // so its left edge and its line tell where it was placed.
                if (found.Text == word.Text && std::abs(found.Left - left) < 3 &&
                    std::abs((found.Top + found.Bottom) / 2 - middle) < 4) {
                    ++placed;
                    // Stops at the first match, so a word of the engine counts at most once and
                    // placed cannot exceed the number of words.
                    break;
                }
            }
        }
        // A tenth of the words may be missed, as pdftotext can split or join words otherwise than
        // the engine does. Multiplying first keeps the integer division close: 55 words need 49.
        EXPECT_GE(placed, layer.Words.size() * 9 / 10) << placed << " of " << layer.Words.size();
        const std::string text = Output("/usr/bin/pdftotext", {folder.File("output.pdf"), "-"});
        EXPECT_NE(text.find("quick brown"), std::string::npos) << text;

        // Read again: the page shows text now, all invisible and ours, and its image is still
        // handed out as stored; the other page is untouched.
        TPdfDocument again(output);
        const pdf::TPageInfo info = again.InspectPage(0);
        EXPECT_TRUE(info.HasText);
        EXPECT_TRUE(info.HasOnlyInvisibleText);
        EXPECT_TRUE(info.HasTextLayer);
        // The invisible text must not change the verdict. If the new layer counted as drawn
        // content, a scanned page would need rasterising on a second run and its stored image
        // would no longer be used.
        EXPECT_EQ(info.NeedsRasterising, c.Rasterised) << info.RasteriseReason;
        // The page drawn by hand is the file's only one, so there is no second page to look at in
        // that case.
        if (!c.Rasterised) {
            EXPECT_FALSE(again.InspectPage(1).HasText);
        }
    }
}

// Declared early because the test of many pages below also writes PDF/A, while the definition
// stands with the PDF/A tests.
pdf::TPdfAOptions ArchivalOptions();

// The words pdftotext finds on page `Page` (from 1), each with its box, as it prints them.
std::string BoxedWords(const std::filesystem::path& File, int Page) {
    const std::string page = std::to_string(Page);
    std::istringstream lines(
        Output("/usr/bin/pdftotext", {"-bbox", "-f", page, "-l", page, File.string(), "-"}));
    std::string words;
    for (std::string line; std::getline(lines, line);) {
        // Keeps the word lines as printed, coordinates included, so comparing two results compares
        // text, order and boxes at once. The heading and the page's own line are left out.
        if (line.find("<word ") != std::string::npos) {
            words += line + "\n";
        }
    }
    return words;
}

// Every page's layer brings Tesseract's glyphless font; the file holds one copy, which every
// layer names, and its other objects packed into object streams. Each page shows the same
// words in the same boxes as when its layer is written alone, and the images stay as stored.
TEST(PdfRealSearchable, LayersOfManyPagesShareOneFontAndShowTheirWordsAsAlone) {
    const TTempFolder folder("vantor-pdf");
    const std::vector<std::uint8_t> input =
        Img2Pdf(folder, {Page("phototest"), Page("eurotext"), Page("phototest")}, "input.pdf");
    TPdfDocument source(input);
    std::vector<TTextLayerRun> runs;
    std::vector<pdf::TTextLayer> layers;
    std::vector<std::string> alone;
    // All recognition is done before any layer is built. Adding to runs can move its elements, so
    // the layers are made from them once the vector has stopped growing.
    for (std::int32_t page = 0; page < 3; ++page) {
        const auto image = source.ExtractPageImage(page);
        ASSERT_TRUE(image.has_value());
        runs.push_back(RecogniseTextLayer(*image));
        ASSERT_FALSE(runs.back().Words.empty());
    }
    for (std::int32_t page = 0; page < 3; ++page) {
        const auto image = source.ExtractPageImage(page);
        layers.push_back({page, runs[static_cast<std::size_t>(page)].Pdf, 0, image->ImageToPage,
                          image->UprightWidth, image->UprightHeight});
        // Each write starts from a new document over the same input, so a layer written earlier
        // cannot be found on the page or influence the result.
        TPdfDocument document(input);
        const std::vector<std::uint8_t> written =
            pdf::WriteSearchablePdf(document, {layers.back()});
        const std::string name = "alone" + std::to_string(page) + ".pdf";
        WriteFile(folder / name, std::string(written.begin(), written.end()));
        alone.push_back(BoxedWords(folder / name, page + 1));
        // Two empty results would also be equal in the comparison at the end, so each page must
        // have words here.
        EXPECT_NE(alone.back(), "");
    }
    EXPECT_NE(alone[0].find(">quick</word>"), std::string::npos) << alone[0];

    const struct {
        const char* Name;
        bool Archival;
    } cases[] = {{"searchable", false}, {"PDF/A", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPdfDocument document(input);
        pdf::TWriteOptions write;
        if (c.Archival) {
            write.PdfA = ArchivalOptions();
        }
        const std::vector<std::uint8_t> output = pdf::WriteSearchablePdf(document, layers, write);
        WriteFile(folder / "output.pdf", std::string(output.begin(), output.end()));
        if (c.Archival) {
            // The archival output is judged by the PDF/A checks in place of qpdf's.
            ExpectPdfA(folder / "output.pdf", write.PdfA->Profile);
        } else {
            int check = -1;
            const std::string checked =
                Output("/usr/bin/qpdf", {"--check", folder.File("output.pdf")}, &check);
            EXPECT_EQ(check, 0) << checked;
        }
        ExpectSameImages(folder / "output.pdf", folder / "input.pdf");
        const TStoredLayout layout = StoredLayout(folder / "output.pdf");
        EXPECT_EQ(layout.FontPrograms, 1U);
        ASSERT_EQ(layout.LayerFonts.size(), 3U);
        for (const auto& [page, fonts] : layout.LayerFonts) {
            // Page 1 is the measure for the others: the same number of fonts, under the same
            // names, each pointing to the same object. at() throws for a name page 1 lacks, which
            // fails the test too.
            ASSERT_EQ(fonts.size(), layout.LayerFonts.at(1).size()) << "page " << page;
            for (const auto& [name, font] : fonts) {
                EXPECT_EQ(font.Object, layout.LayerFonts.at(1).at(name).Object)
                    << "page " << page << " " << name;
            }
        }
        EXPECT_GT(layout.PackedObjects, 0U);
        // Object streams came with PDF 1.5, so a file that uses them cannot keep img2pdf's 1.3.
        EXPECT_EQ(layout.Version, c.Archival ? "1.7" : "1.5") << "img2pdf writes 1.3";
        for (int page = 1; page <= 3; ++page) {
            // Sharing the font could upset the codes or widths of a page's text. Such a slip would
            // show here as other words or moved boxes compared with the layer written alone.
            EXPECT_EQ(BoxedWords(folder / "output.pdf", page),
                      alone[static_cast<std::size_t>(page - 1)])
                << "page " << page;
        }
    }
}

TEST(PdfRealSearchable, NewLayerReplacesAnEarlierOneOnlyWhenAsked) {
    const TTempFolder folder("vantor-pdf");
    const std::vector<std::uint8_t> input = Img2Pdf(folder, {Page("phototest")}, "input.pdf");
    TPdfDocument document(input);
    const auto image = document.ExtractPageImage(0);
    ASSERT_TRUE(image.has_value());
    const TTextLayerRun layer = RecogniseTextLayer(*image);
    const pdf::TTextLayer place{
        0, layer.Pdf, 0, image->ImageToPage, image->UprightWidth, image->UprightHeight};
    const std::vector<std::uint8_t> first = pdf::WriteSearchablePdf(document, {place});

    TPdfDocument searchable(first);
    // The refusal is the default, and it protects a page from having its text twice. The layer
    // itself is good, as the first write with the same one has shown.
    ExpectThrowMessage<pdf::EPdfError>([&] { pdf::WriteSearchablePdf(searchable, {place}); },
                                       "Page 1 already has a text layer");
    // The second attempt reads the first output afresh and does not go on with the document whose
    // write has thrown.
    TPdfDocument redo(first);
    const std::vector<std::uint8_t> second =
        pdf::WriteSearchablePdf(redo, {place}, {.ReplaceTextLayer = true});
    WriteFile(folder / "second.pdf", std::string(second.begin(), second.end()));
    int check = -1;
    const std::string checked =
        Output("/usr/bin/qpdf", {"--check", folder.File("second.pdf")}, &check);
    EXPECT_EQ(check, 0) << checked;
    // The page's text once, as after the first run: the old layer is gone.
    WriteFile(folder / "first.pdf", std::string(first.begin(), first.end()));
    const std::string once = Output("/usr/bin/pdftotext", {folder.File("first.pdf"), "-"});
    const std::string again = Output("/usr/bin/pdftotext", {folder.File("second.pdf"), "-"});
    EXPECT_NE(once.find("quick brown"), std::string::npos) << once;
    EXPECT_EQ(again, once);
    ExpectSameImages(folder / "second.pdf", folder / "input.pdf");
}

TEST(PdfRealSearchable, EncryptedInputGivesAnEncryptedOutput) {
    const TTempFolder folder("vantor-pdf");
    Img2Pdf(folder, {Page("phototest")}, "plain.pdf");
    // qpdf takes the user password, the owner password and the key length in bits, closed by "--".
    // "secret" is the one needed to open the file.
    Output("/usr/bin/qpdf", {"--encrypt", "secret", "owner", "256", "--", folder.File("plain.pdf"),
                             folder.File("locked.pdf")});
    TPdfDocument document(Load(folder / "locked.pdf"), {"secret"});
    const auto image = document.ExtractPageImage(0);
    ASSERT_TRUE(image.has_value());
    const TTextLayerRun layer = RecogniseTextLayer(*image);
    const std::vector<std::uint8_t> output = pdf::WriteSearchablePdf(
        document,
        {{0, layer.Pdf, 0, image->ImageToPage, image->UprightWidth, image->UprightHeight}});
    WriteFile(folder / "output.pdf", std::string(output.begin(), output.end()));
    // Revision 6 is the 256-bit AES scheme that the input was locked with, so the output has kept
    // its strength and not merely some encryption.
    EXPECT_NE(Output("/usr/bin/qpdf",
                     {"--password=secret", "--show-encryption", folder.File("output.pdf")})
                  .find("R = 6"),
              std::string::npos);
    int exitCode = -1;
    // Passing the exit code tells Output not to fail the test itself, as this run is meant to
    // fail.
    Output("/usr/bin/pdftotext", {folder.File("output.pdf"), "-"}, &exitCode);
    EXPECT_NE(exitCode, 0) << "read without the password";
    const std::string text =
        Output("/usr/bin/pdftotext", {"-upw", "secret", folder.File("output.pdf"), "-"});
    // Finding the words shows that the added text layer can be decrypted with the file's password,
    // like the objects that were there before.
    EXPECT_NE(text.find("quick brown"), std::string::npos) << text;
}

TEST(PdfRealSearchable, RefusesLayersItCannotPlace) {
    const std::string file =
        ImagePage("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "A");
    TPdfDocument document(file);
    const std::string text = OnePage("", "<< >>");
    // Varies the three values that can be wrong and fixes the height at 1. The text PDF has one
    // empty page, so TextPage 0 exists and 1 does not. Each call below breaks one thing, so the
    // message can have one cause. Indices count from 0 and the messages from 1: page index 1 is
    // reported as page 2.
    const auto layer = [&](std::int32_t Page, std::int32_t TextPage, std::int32_t Width) {
        return pdf::TTextLayer{Page, text, TextPage, {}, Width, 1};
    };
    ExpectThrowMessage<pdf::EPdfError>([&] { pdf::WriteSearchablePdf(document, {layer(1, 0, 1)}); },
                                       "Page 2 is out of range: the PDF file has 1 page");
    ExpectThrowMessage<pdf::EPdfError>([&] { pdf::WriteSearchablePdf(document, {layer(0, 1, 1)}); },
                                       "Page 1's text layer has no page 2");
    ExpectThrowMessage<pdf::EPdfError>([&] { pdf::WriteSearchablePdf(document, {layer(0, 0, 0)}); },
                                       "Page 1's text layer has no image size");
    ExpectThrowMessage<ocr::EArgumentException>(
        [&] {
            // Each layer is acceptable by itself and only the pair is wrong. This is reported as
            // the caller's mistake, an EArgumentException, and not as an EPdfError.
            pdf::WriteSearchablePdf(document, {layer(0, 0, 1), layer(0, 0, 1)});
        },
        "Page 1 has two text layers");
}

// ---- PDF/A ----

pdf::TPdfAOptions ArchivalOptions() {
    pdf::TPdfAOptions options;
    options.Profile = pdf::ReadOutputProfile();
    options.Producer = "vantor-ocr-render test";
    return options;
}

// A scanned PDF with the real text layer, and Tesseract's own PDF of a scanned image (the
// document the tool writes for an image input), both made PDF/A: every promise in their
// structure, the text found, and the scanned PDF's image streams byte for byte as they were.
TEST(PdfRealArchival, ScannedPdfAndTesseractsPdfOfAnImageBecomePdfA) {
    const TTempFolder folder("vantor-pdf");
    const pdf::TPdfAOptions options = ArchivalOptions();
    {
        SCOPED_TRACE("a scanned PDF");
        const std::vector<std::uint8_t> input =
            Img2Pdf(folder, {Page("phototest"), Page("eurotext")}, "input.pdf");
        TPdfDocument document(input);
        // The call returns nothing that is looked at here. It passes by not throwing, which shows
        // that the check lets an ordinary scanned PDF through before the work of recognition.
        pdf::CheckPdfA(document);
        const auto image = document.ExtractPageImage(0);
        ASSERT_TRUE(image.has_value());
        const TTextLayerRun layer = RecogniseTextLayer(*image);
        pdf::TWriteOptions write;
        write.PdfA = options;
        const std::vector<std::uint8_t> output = pdf::WriteSearchablePdf(
            document,
            {{0, layer.Pdf, 0, image->ImageToPage, image->UprightWidth, image->UprightHeight}},
            write);
        WriteFile(folder / "output.pdf", std::string(output.begin(), output.end()));
        ExpectPdfA(folder / "output.pdf", options.Profile);
        ExpectSameImages(folder / "output.pdf", folder / "input.pdf");
        const std::string text = Output("/usr/bin/pdftotext", {folder.File("output.pdf"), "-"});
        EXPECT_NE(text.find("quick brown"), std::string::npos) << text;
    }
    {
        SCOPED_TRACE("Tesseract's PDF of an image");
        ocr::TTesseractEngine& engine = Engine();
        const std::vector<std::uint8_t> page = Load(Page("phototest"));
        engine.LoadEncodedImage(std::span<const std::uint8_t>(page), 300);
        // textonly_pdf is off at this point, since RecogniseTextLayer sets it back to 0, so this
        // document holds the page image along with the text.
        engine.BeginDocument({ocr::TOcrDocumentFormat::dfPDF}, "page");
        ocr::TOcrOptions recognise;
        recognise.AddToDocument = true;
        engine.Recognize(recognise);
        const std::string tesseracts = engine.EndDocument().at(0).Bytes;
        const std::vector<std::uint8_t> output = pdf::WritePdfA(tesseracts, options);
        WriteFile(folder / "image.pdf", std::string(output.begin(), output.end()));
        const TArchivalFile found = ExpectPdfA(folder / "image.pdf", options.Profile);
        EXPECT_EQ(found.Info.count("/Title"), 0U) << "Tesseract's title is empty";
        WriteFile(folder / "tesseract.pdf", tesseracts);
        // There is no PDF input to compare with here, so Tesseract's own file is the measure:
        // making it PDF/A must leave its image streams unchanged.
        EXPECT_EQ(RawImages(folder / "image.pdf"), RawImages(folder / "tesseract.pdf"));
        const std::string text = Output("/usr/bin/pdftotext", {folder.File("image.pdf"), "-"});
        EXPECT_NE(text.find("quick brown"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace vantor::test
