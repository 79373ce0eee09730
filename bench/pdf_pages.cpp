// SPDX-License-Identifier: Apache-2.0
// What the PDF layer costs, on files made from the test pages with img2pdf (CCITT G4 kept):
//   open              TPdfDocument over the file's bytes
//   stored image      InspectPage and ExtractPageImage of a page (the TIFF wrapped, no decode)
//   rasterise gs/pdftoppm   TPageRasteriser at 300 dpi, gray (a child process per page)
//   graft             WriteSearchablePdf with one text-only layer per page
//   100000 pages      open and inspect every page of a file of 100000 text pages, and the
//                     process's peak resident memory after it
// Prints the median of `runs` (default 5) in milliseconds, per page where it says so.
//
// Usage: pdf_pages [runs]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "pdf/page_rasteriser.h"
#include "pdf/pdf_reader.h"
#include "pdf/pdf_writer.h"
#include "tests/pdf/pdf_fixtures.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_files.h"
#include "vantor/ocr/engine.h"

namespace {

using namespace vantor;
using TClock = std::chrono::steady_clock;

const std::string kTestdata = VANTOR_TESTDATA_DIR "/";
constexpr int kPages = 20;  // the two test pages, ten times each

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

double Milliseconds(const std::function<void()>& Work) {
    const auto start = TClock::now();
    Work();
    return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

void Report(const char* What, std::vector<double> Times, double Per = 1) {
    std::printf("%-28s %10.3f ms\n", What, Median(std::move(Times)) / Per);
}

long PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const test::TTempFolder folder("vantor-pdf-bench");
    std::vector<std::string> images;
    for (int i = 0; i < kPages / 2; ++i) {
        images.push_back(kTestdata + "phototest.tif");
        images.push_back(kTestdata + "eurotext.tif");
    }
    std::string error;
    if (!test::MakeImagePdf(images, folder / "pages.pdf", error)) {
        std::fprintf(stderr, "img2pdf failed: %s\n", error.c_str());
        return 1;
    }
    const std::string file = test::ReadFile(folder / "pages.pdf");

    std::vector<double> open, stored, gs, poppler, graft;
    // One text-only layer, recognised once, stands for each page's.
    ocr::TTesseractEngine engine("", "");
    engine.Initialize(VANTOR_SYSTEM_TESSDATA, "eng", ocr::TTessEngineMode::temLSTM);
    std::vector<std::uint8_t> text;
    {
        pdf::TPdfDocument document(file);
        const auto image = document.ExtractPageImage(0);
        engine.LoadEncodedImage(image->EncodedBytes, image->DPI);
        engine.SetVariable("textonly_pdf", "1");
        engine.BeginDocument({ocr::TOcrDocumentFormat::dfPDF}, "page");
        ocr::TOcrOptions options;
        options.AddToDocument = true;
        engine.Recognize(options);
        const std::string bytes = engine.EndDocument().at(0).Bytes;
        text.assign(bytes.begin(), bytes.end());
    }
    for (int run = 0; run < runs; ++run) {
        open.push_back(Milliseconds([&] { pdf::TPdfDocument document(file); }));
        pdf::TPdfDocument document(file);
        std::vector<pdf::TTextLayer> layers;
        stored.push_back(Milliseconds([&] {
            for (int page = 0; page < kPages; ++page) {
                document.InspectPage(page);
                const auto image = document.ExtractPageImage(page);
                layers.push_back(
                    {page, text, 0, image->ImageToPage, image->UprightWidth, image->UprightHeight});
            }
        }));
        pdf::TPageRasteriser rasteriser(document);
        pdf::TRasteriseOptions options;
        options.Renderer = pdf::TRasteriseOptions::TRenderer::Ghostscript;
        gs.push_back(Milliseconds([&] { rasteriser.Rasterise(0, options); }));
        options.Renderer = pdf::TRasteriseOptions::TRenderer::Poppler;
        poppler.push_back(Milliseconds([&] { rasteriser.Rasterise(0, options); }));
        graft.push_back(Milliseconds([&] { pdf::WriteSearchablePdf(document, layers); }));
    }
    std::printf("%d pages of %zu bytes, %d runs, median\n", kPages, file.size(), runs);
    Report("open", open);
    Report("stored image, per page", stored, kPages);
    Report("rasterise gs, one page", gs);
    Report("rasterise pdftoppm, one page", poppler);
    Report("graft, per page", graft, kPages);

    test::TPdfBuilder many;
    many.Add("<< /Type /Catalog /Pages 2 0 R >>");
    const int tree = many.Reserve();
    const int contents = many.AddStream("", "BT (x) Tj ET");
    std::string kids;
    for (int i = 0; i < 100000; ++i) {
        kids += std::to_string(many.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] "
                                        "/Contents " +
                                        std::to_string(contents) + " 0 R >>")) +
                " 0 R ";
    }
    many.Set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count 100000 >>");
    const std::string big = many.Write(1);
    const long before = PeakMegabytes();
    const double all = Milliseconds([&] {
        pdf::TPdfDocument document(big);
        for (int page = 0; page < document.PageCount(); ++page) {
            document.InspectPage(page);
        }
    });
    std::printf("100000 pages (%zu bytes): %.0f ms, %.1f us per page; peak %ld MB (%ld before)\n",
                big.size(), all, all * 1000 / 100000, PeakMegabytes(), before);
    return 0;
}
