// SPDX-License-Identifier: Apache-2.0
// The PDF layer's renderers on Windows, with fake_renderer.exe copied under their names into a
// folder of the test's own: found by their Windows names, given their arguments intact, their
// image read back, their failure reported in their words or as their exit status, and the
// message when neither is installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pdf/page_rasteriser.h"
#include "pdf/pdf_errors.h"
#include "pdf/pdf_reader.h"
#include "tests/pdf/pdf_fixtures.h"
#include "tests/support/expect_throw.h"
#include "tests/support/test_files.h"

namespace vantor::test {
namespace {

namespace fs = std::filesystem;

TEST(WindowsRasteriser, RunsTheRendererFoundOnThePathOrSaysWhatToInstall) {
    const TTempFolder folder("vantor-renderers");
    const fs::path ghostscript = folder.Folder("ghostscript");
    const fs::path poppler = folder.Folder("poppler");
    fs::copy_file(VANTOR_FAKE_RENDERER, ghostscript / "gswin64c.exe");
    fs::copy_file(VANTOR_FAKE_RENDERER, poppler / "pdftoppm.exe");
    const fs::path crashing = folder.Folder("crashing");
    fs::copy_file(VANTOR_FAKE_RENDERER, crashing / "pdftoppm.exe");
    pdf::TPdfDocument document(OnePage("0 0 m 72 72 l S", "<< >>"));
    pdf::TPageRasteriser rasteriser(document);
    pdf::TRasteriseOptions options;

    options.ProgramFolders = poppler.string() + ";" + ghostscript.string();
    const pdf::TPageImage image = rasteriser.Rasterise(0, options);
    EXPECT_EQ(image.Kind, pdf::TPageImage::TKind::Encoded);
    EXPECT_EQ(image.Width, 2);
    EXPECT_EQ(image.Height, 3);
    EXPECT_EQ(image.Source, "raster");

    options.Renderer = pdf::TRasteriseOptions::TRenderer::Poppler;
    ExpectThrowMessage<pdf::ERasteriseError>(
        [&] { rasteriser.Rasterise(0, options); },
        "Rasterising page 1 failed: pdftoppm: the renderer is broken");
    options.ProgramFolders = crashing.string();
    ExpectThrowMessage<pdf::ERasteriseError>(
        [&] { rasteriser.Rasterise(0, options); },
        "Rasterising page 1 failed: the renderer ended with exit code 0xC0000005 (access "
        "violation)");

    options.Renderer = pdf::TRasteriseOptions::TRenderer::Any;
    options.ProgramFolders = folder.Path().string();
    ExpectThrowMessage<pdf::ERasteriseError>(
        [&] { rasteriser.Rasterise(0, options); },
        "Rasterising page 1 needs Ghostscript or poppler's pdftoppm: install Ghostscript and put "
        "the folder of gswin64c.exe on the PATH");
}

}  // namespace
}  // namespace vantor::test
