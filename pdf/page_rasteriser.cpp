// SPDX-License-Identifier: Apache-2.0
#include "pdf/page_rasteriser.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "os/private_folder.h"
#include "os/program_run.h"
#include "os/system_error.h"
#include "os/worker_process.h"
#include "pdf/page_geometry.h"
#include "pdf/pdf_errors.h"
#include "pdf/renderer_programs.h"

namespace vantor::pdf {

namespace {

// Both limits are tested in Rasterise against the computed size before a renderer is started: a
// side may be exactly 32767 pixels, while a raster must stay below kMaxRaster.
constexpr std::int64_t kMaxSide = 32767;
// The shift is made in 64 bits because 2^31 does not fit a signed 32-bit integer.
constexpr std::int64_t kMaxRaster = std::int64_t{1} << 31;

// Messages count pages from 1 while Index counts from 0, so Index 2 gives "page 3".
std::string PageText(std::int32_t Index) {
    return "page " + std::to_string(Index + 1);
}

// The width and height of a PNG file from its header; zero when it is none.
std::pair<std::int32_t, std::int32_t> PngSize(const std::vector<std::uint8_t>& Png) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The length must be tested first, or a short or empty file would be read past its end. The 24
    // bytes are the signature (8), a chunk's length and type (8), the width at 16 and the height
    // at 20.
    if (Png.size() < 24 || !std::equal(kSignature, kSignature + 8, Png.begin())) {
        return {0, 0};
    }
    // PNG stores numbers with the high byte first: 00 00 09 B0 is 2480. Each shifted byte is
    // widened to unsigned first, so a shift by 24 cannot overflow an int. A value of 2^31 or more
    // comes out negative, which Rasterise refuses along with zero.
    const auto big = [&](std::size_t At) {
        return static_cast<std::int32_t>((std::uint32_t{Png[At]} << 24) |
                                         (std::uint32_t{Png[At + 1]} << 16) |
                                         (std::uint32_t{Png[At + 2]} << 8) | Png[At + 3]);
    };
    return {big(16), big(20)};
}

// A path from its UTF-8 text (on POSIX its bytes), so that the streams open it by its wide
// name on Windows.
std::filesystem::path PathOf(const std::string& Text) {
    return std::filesystem::path(std::u8string(Text.begin(), Text.end()));
}

// The UTF-8 text of `Folder`/`Name`, with the platform's separator.
std::string InFolder(const std::string& Folder, const char* Name) {
    const std::u8string text = (PathOf(Folder) / Name).u8string();
    return {text.begin(), text.end()};
}

std::vector<std::uint8_t> ReadWhole(const std::string& Path) {
    // A file that cannot be opened gives an empty vector and no error; PngSize then returns zeros
    // and Rasterise reports the failure.
    std::ifstream in(PathOf(Path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One line of the renderer's output, for a message.
std::string Trimmed(std::string Text) {
    // The line ends at the back must go first, or the last line found below would be empty:
    // "a\nbad file\n" gives "bad file".
    while (!Text.empty() && (Text.back() == '\n' || Text.back() == '\r' || Text.back() == ' ')) {
        Text.pop_back();
    }
    const std::size_t line = Text.rfind('\n');
    return line == std::string::npos ? Text : Text.substr(line + 1);
}

}  // namespace

// What the calls to Rasterise share. The document is held by reference and must outlive the
// rasteriser; Input is the path of its copy, which the constructor fills in.
struct TPageRasteriser::TState {
    explicit TState(TPdfDocument& Owner) : Document(Owner) {}
    TPdfDocument& Document;
    platform::TPrivateFolder Folder;
    std::string Input;
};

TPageRasteriser::TPageRasteriser(TPdfDocument& Document) : F(std::make_unique<TState>(Document)) {
    F->Input = InFolder(F->Folder.Path(), "input.pdf");
    try {
        std::ofstream out(PathOf(F->Input), std::ios::binary);
        Document.WriteReadableCopy(out);
        // WriteReadableCopy shows a failed write only in the stream's state, and the last bytes
        // may still be buffered, so the flush comes before the test. A stream that never opened
        // fails here too. The handler below turns this error into an EPdfError.
        if (!out.flush()) {
            throw std::runtime_error("cannot write " + F->Input);
        }
    } catch (const std::exception& error) {
        throw EPdfError(std::string("Cannot prepare the PDF file for rasterising: ") +
                        error.what());
    }
}

// Defined here because the unique_ptr can delete TState only where that type is complete.
TPageRasteriser::~TPageRasteriser() = default;

// Works out the page's size and refuses it if too large, picks a renderer, runs it on the shared
// copy of the file, then takes the real size from the PNG it wrote. An Index out of range already
// fails in InspectPage.
TPageImage TPageRasteriser::Rasterise(std::int32_t Index, const TRasteriseOptions& Options) {
    const TPageInfo page = F->Document.InspectPage(Index);
    // A quarter turn swaps the sides. A box of 612 x 792 points with Rotate 90 at 300 dpi is 792 *
    // 300 / 72 = 3300 pixels wide and 2550 high.
    const bool across = page.Rotate == 90 || page.Rotate == 270;
    const double scale = Options.DPI / 72.0;
    const double width = std::ceil((across ? page.CropBox.Height() : page.CropBox.Width()) * scale);
    const double height =
        std::ceil((across ? page.CropBox.Width() : page.CropBox.Height()) * scale);
    // A box of any size is named by a count that fits (boxes need not be finite).
    const auto count = [](double Pixels) {
        // Converting a double that long long cannot hold is undefined, so infinity, NaN and huge
        // values are replaced by 1e18.
        return std::to_string(
            static_cast<long long>(std::isfinite(Pixels) && Pixels < 1e18 ? Pixels : 1e18));
    };
    const std::string size = count(width) + " x " + count(height) + " pixels";
    const std::string too = "Page " + std::to_string(Index + 1) + " is too large to rasterise at " +
                            std::to_string(Options.DPI) + " dpi: " + size;
    // Without this test a resolution of 0 would give a size of 0 x 0, which passes both limits
    // below.
    if (Options.DPI <= 0) {
        throw EPdfError("The resolution to rasterise at must be positive");
    }
    // Written as a negated "at most" so that NaN, for which every comparison is false, is refused
    // as well.
    if (!(width <= kMaxSide && height <= kMaxSide)) {
        throw EPdfError(too + " (at most 32767 on a side)");
    }
    // Colour is counted at 4 bytes a pixel. A page of 32767 x 32767 passes in gray (1073676289
    // bytes) but not in colour (4294705156). The product is a double, so it cannot overflow.
    if (width * height * (Options.Colour ? 4 : 1) >= static_cast<double>(kMaxRaster)) {
        throw EPdfError(too + " (a raster of 2^31 bytes or more)");
    }

    using TRenderer = TRasteriseOptions::TRenderer;
    std::string program;
    bool ghostscript = false;
    // Any tries Ghostscript first and falls back to poppler. A renderer asked for by name has no
    // fallback: if it is not found, program stays empty and the error below is raised.
    if (Options.Renderer != TRenderer::Poppler) {
        program = platform::FindProgram(kRendererPrograms.Ghostscript, Options.ProgramFolders);
        ghostscript = !program.empty();
    }
    if (program.empty() && Options.Renderer != TRenderer::Ghostscript) {
        program = platform::FindProgram(kRendererPrograms.Poppler, Options.ProgramFolders);
    }
    if (program.empty()) {
        throw ERasteriseError("Rasterising " + PageText(Index) + " needs " +
                              kRendererPrograms.Needed);
    }
    const std::string output = InFolder(F->Folder.Path(), "page.png");
    std::error_code ignored;
    // Every page uses the same output name. Without the removal, a renderer that wrote nothing yet
    // ended with code 0 would have the previous page's image taken for this one.
    std::filesystem::remove(PathOf(output), ignored);
    const std::string number = std::to_string(Index + 1);
    const std::string dpi = std::to_string(Options.DPI);
    platform::TProgramRun run;
    run.Program = program;
    run.WorkingFolder = F->Folder.Path();
    run.Deadline = Options.Deadline;
    run.MemoryLimit = Options.MemoryLimit;
    // Both argument lists must ask for the same thing: one page, cut to its crop box, at this
    // resolution, as page.png. The crop box matters because ImageToPage is computed from it.
    if (ghostscript) {
        run.Arguments = {"-q",
                         "-dSAFER",
                         "-dBATCH",
                         "-dNOPAUSE",
                         "-dUseCropBox",
                         Options.Colour ? "-sDEVICE=png16m" : "-sDEVICE=pnggray",
                         "-r" + dpi,
                         "-dFirstPage=" + number,
                         "-dLastPage=" + number,
                         "-o",
                         output,
                         F->Input};
    } else {
        // Without -singlefile pdftoppm adds the page number to the file name, and the image would
        // not be found at `output`.
        run.Arguments = {"-r", dpi, "-f", number, "-l", number, "-cropbox", "-png", "-singlefile"};
        if (!Options.Colour) {
            run.Arguments.push_back("-gray");
        }
        run.Arguments.push_back(F->Input);
        // pdftoppm takes a name without its ending and adds ".png" itself.
        run.Arguments.push_back(InFolder(F->Folder.Path(), "page"));
    }
    int startError = 0;
    const platform::TProgramOutcome outcome = platform::RunProgram(run, startError);
    if (startError != 0) {
        throw ERasteriseError("Rasterising " + PageText(Index) + " failed: cannot start " +
                              program + ": " + platform::SystemErrorText(startError));
    }
    // Tested before the output is read, since a renderer stopped midway may leave part of an
    // image.
    if (outcome.TimedOut) {
        throw ERasteriseError("Rasterising " + PageText(Index) +
                              " did not finish before its deadline");
    }
    TPageImage image;
    image.EncodedBytes = ReadWhole(output);
    const auto [pngWidth, pngHeight] = PngSize(image.EncodedBytes);
    // An exit code of 0 is not enough: a missing file or one without a PNG header has size 0 and
    // counts as a failure too.
    if (outcome.Signalled || outcome.Code != 0 || pngWidth <= 0 || pngHeight <= 0) {
        const std::string said = Trimmed(outcome.Output);
        // The platform's words for an exit code: on Windows a crash's status in hexadecimal,
        // with its name.
        const std::string ended =
            outcome.Signalled ? "the renderer was killed by signal " + std::to_string(outcome.Code)
                              : "the renderer ended with " +
                                    platform::DescribeObservedExit(
                                        {true, false, static_cast<std::uint32_t>(outcome.Code)});
        throw ERasteriseError("Rasterising " + PageText(Index) +
                              " failed: " + (said.empty() ? ended : said));
    }
    image.Kind = TPageImage::TKind::Encoded;
    // The renderer has already applied /Rotate, so the stored and upright sizes are equal and
    // TurnClockwise keeps its default of 0.
    image.Width = image.UprightWidth = pngWidth;
    image.Height = image.UprightHeight = pngHeight;
    image.DPI = Options.DPI;
    // Uses the PNG's own size, not the one computed above, so the mapping fits the real pixels
    // even if the renderer rounds differently.
    image.ImageToPage = RenderingToPage(pngWidth, pngHeight, page.Rotate, page.CropBox);
    image.Source = "raster";
    return image;
}

}  // namespace vantor::pdf
