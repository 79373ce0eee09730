// SPDX-License-Identifier: Apache-2.0
// Pages that are not one stored image, drawn into an image by an external renderer:
// Ghostscript (Debian's ghostscript) or, without it, poppler's pdftoppm (poppler-utils). The
// renderer runs as a child process without a shell, its output in a private temporary
// folder, limited in memory, killed at its deadline and always reaped.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "pdf/pdf_reader.h"

namespace vantor::pdf {

struct TRasteriseOptions {
    std::int32_t DPI = 300;
    // Gray (8 bits) or RGB.
    bool Colour = false;
    std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max();
    // The renderer's address space in bytes; 0 for no limit.
    std::uint64_t MemoryLimit = std::uint64_t{2} << 30;
    // Which renderers may be used, in order of preference.
    enum class TRenderer { Any, Ghostscript, Poppler };
    TRenderer Renderer = TRenderer::Any;
    // Where the renderers are looked for, as PATH lists folders; empty: PATH.
    std::string ProgramFolders;
};

// The renderer's view of one document: the file is written once into a private folder (an
// encrypted file decrypted there, so no password goes on a command line) and each page is
// rendered from it. Not thread-safe.
class TPageRasteriser final {
  public:
    // Raises EPdfError when the file cannot be written.
    explicit TPageRasteriser(TPdfDocument& Document);
    ~TPageRasteriser();
    TPageRasteriser(const TPageRasteriser&) = delete;
    TPageRasteriser& operator=(const TPageRasteriser&) = delete;

    // Page `Index` (from 0) drawn upright (its /Rotate applied, its crop box) at Options.DPI:
    // PNG bytes (Kind Encoded, Source "raster", TurnClockwise 0) for LoadEncodedImage, with
    // ImageToPage mapping its pixels onto the page. Raises EPdfError before anything is
    // started for a page whose image would exceed the engine's limits ("Page 1 is too large
    // to rasterise at 300 dpi: 833334 x 833334 pixels (at most 32767 on a side)"), and
    // ERasteriseError when no renderer is installed ("Rasterising page 3 needs Ghostscript or
    // poppler-utils: apt-get install ghostscript"), when the deadline passes ("Rasterising
    // page 3 did not finish before its deadline") or when the renderer fails ("Rasterising
    // page 3 failed: <what the renderer said>").
    TPageImage Rasterise(std::int32_t Index, const TRasteriseOptions& Options = {});

  private:
    struct TState;
    std::unique_ptr<TState> F;
};

}  // namespace vantor::pdf
