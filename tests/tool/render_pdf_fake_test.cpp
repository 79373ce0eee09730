// SPDX-License-Identifier: Apache-2.0
// vantor-ocr-render's many-file form on a PDF input against the fake libraries: the tool reads
// each page's stored image itself and hands its pixels to the fake Leptonica, so the pages of
// a hand-made PDF spread over the workers like an image's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/pdf/pdf_fixtures.h"
#include "tests/support/fake_images.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_files.h"
#include "tests/support/tool_folder.h"

namespace vantor::test {
namespace {

namespace fs = std::filesystem;

// A PDF of six pages, each one stored grey image (Flate) 100 + n pixels wide for page n from
// 0, which is the width the fake sees; page 2 also shows text.
std::string SixPagePdf() {
    TPdfBuilder pdf;
    const int catalog = pdf.Reserve();
    const int pages = pdf.Reserve();
    std::string kids;
    for (int n = 0; n < 6; ++n) {
        const int width = 100 + n;
        constexpr int kHeight = 80;
        const int image =
            pdf.AddStream("/Type /XObject /Subtype /Image /Width " + std::to_string(width) +
                              " /Height " + std::to_string(kHeight) +
                              " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                          Deflate(std::string(static_cast<std::size_t>(width * kHeight), '\xff')));
        // At 300 dpi: 0.24 points a pixel.
        const std::string box = std::to_string(width * 0.24) + " " + std::to_string(kHeight * 0.24);
        std::string content = "q " + std::to_string(width * 0.24) + " 0 0 " +
                              std::to_string(kHeight * 0.24) + " 0 0 cm /Im0 Do Q";
        std::string resources = "/XObject << /Im0 " + std::to_string(image) + " 0 R >>";
        if (n == 1) {
            content += " BT /F1 4 Tf 1 1 Td (text) Tj ET";
            resources += " /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
        }
        const int contents = pdf.AddStream("", content);
        const int page =
            pdf.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 " +
                    box + "] /Contents " + std::to_string(contents) + " 0 R /Resources << " +
                    resources + " >> >>");
        kids += std::to_string(page) + " 0 R ";
    }
    pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    pdf.Set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count 6 >>");
    return pdf.Write(catalog);
}

class RenderPdfWithFakes : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* language : {"deu", "eng"}) {
            WriteFile(Folder.Program / "tessdata" / (std::string(language) + ".traineddata"), "x");
        }
        WriteFile(Folder.Work / "doc.pdf", SixPagePdf());
        WriteFakeImageFile(Folder.Work / "a.png", 320, 240);
    }

    TProcessResult Render(const std::vector<std::string>& Arguments) const {
        return Folder.RunAs(Folder.Render(), Arguments);
    }

    std::size_t Recognitions() const {
        const std::vector<std::string> calls = Folder.Calls();
        return static_cast<std::size_t>(std::count_if(
            calls.begin(), calls.end(),
            [](const std::string& Line) { return Line.starts_with("TessBaseAPIRecognize"); }));
    }

    const TToolFolder Folder;
};

// The recognised pages go to several workers and each sidecar is what the one-file form
// writes for the whole file; the page that carries text is skipped, said once, and does not
// count in the documents' page numbers. A page that fails fails its file alone, named by the
// input's own page number, with what was said of the pages before it.
TEST_F(RenderPdfWithFakes, APdfsPagesSpreadOverTheWorkersAndJoinInPageOrder) {
    Folder.SetScript(kOneWordScript + "page_text words\\n\n");
    const std::vector<std::string> formats = {"txt", "hocr", "tsv", "json"};
    const std::vector<std::string> extensions = {".txt", ".hocr", ".tsv", ".json"};
    TProcessResult result =
        Render({"-f", "txt,hocr,tsv,json", "-j", "3", "-o", "out", "doc.pdf", "a.png"});
    ASSERT_EQ(result.ExitCode, 0) << result.Stderr;
    EXPECT_EQ(result.Stderr, "vantor-ocr-render: doc.pdf: page 2 already has text; skipped\r\n");
    EXPECT_EQ(Recognitions(), 6U);
    for (std::size_t i = 0; i < formats.size(); ++i) {
        SCOPED_TRACE(formats[i]);
        result = Render({"doc.pdf", "single", formats[i]});
        ASSERT_EQ(result.ExitCode, 0) << result.Stderr;
        EXPECT_EQ(ReadFile(Folder.Work / "out" / ("doc" + extensions[i])),
                  ReadFile(Folder.Work / "single"));
    }
    const std::string hocr = ReadFile(Folder.Work / "out" / "doc.hocr");
    EXPECT_NE(hocr.find("page 4 doc.pdf"), std::string::npos) << hocr;
    EXPECT_EQ(hocr.find("page 5 doc.pdf"), std::string::npos) << hocr;

    fs::remove_all(Folder.Work / "out");
    fs::create_directory(Folder.Work / "out");
    WriteFile(Folder.Work / "out" / "doc.txt", "before");
    // Page 4's image is 103 pixels wide.
    Folder.SetScript(kOneWordScript + "fault_exit 7\nfault_width 103\n");
    result = Render({"-f", "txt", "-j", "3", "-o", "out", "doc.pdf", "a.png"});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_NE(result.Stderr.find("vantor-ocr-render: doc.pdf: page 2 already has text; skipped\r\n"
                                 "vantor-ocr-render: doc.pdf: The OCR worker ended unexpectedly "
                                 "(exit code 7) (page 4 of 6)\r\n"),
              std::string::npos)
        << result.Stderr;
    EXPECT_EQ(ReadFile(Folder.Work / "out" / "doc.txt"), "before");
    EXPECT_TRUE(fs::exists(Folder.Work / "out" / "a.txt"));
}

}  // namespace
}  // namespace vantor::test
