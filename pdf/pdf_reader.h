// SPDX-License-Identifier: Apache-2.0
// Reading the pages of a PDF for recognition.
//
// Most scanned pages are one stored image that covers the page; such an image is handed out
// as it is stored, at its own resolution: JPEG and JPEG 2000 streams as their encoded bytes,
// CCITT fax streams wrapped as a one-strip TIFF (both for the engine's LoadEncodedImage), and
// Flate, LZW and RunLength streams decoded into top-down Gray8 or RGB24 pixels (for
// LoadPixels). Every other page (vector text, several images, masks, JBIG2, ...) must be
// rasterised by an external renderer: see pdf/page_rasteriser.h.
//
// Coordinates: a page's default user space is the PDF's own (points, origin bottom left, y up,
// before /Rotate). An image's pixel space has its origin at the top left corner of the image
// as it is recognised (after the turn it asks for), x right and y down, one unit per pixel.
//
// Nothing large is allocated before it is checked: pages and images are refused above the
// engine's limits (32767 pixels on a side, a raster below 2^31 bytes), and every stream is
// decoded with a bound derived from what it declares. Pages are read one at a time; a
// document never holds more than one page's data.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdf/byte_view.h"

namespace vantor::pdf {

// Whether `Bytes` are a PDF: "%PDF-" within the first 1024 bytes, whatever the file's name.
bool IsPdf(TByteView Bytes) noexcept;

// A PDF transformation [A B C D E F]: x' = A x + C y + E, y' = B x + D y + F.
struct TPdfMatrix {
    double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;

    // This matrix followed by `Then`.
    TPdfMatrix Then(const TPdfMatrix& Next) const noexcept;
    void Apply(double X, double Y, double& OutX, double& OutY) const noexcept;
};

// A rectangle in a page's default user space, normalised (Left < Right, Bottom < Top).
struct TPdfBox {
    double Left = 0, Bottom = 0, Right = 0, Top = 0;
    double Width() const noexcept { return Right - Left; }
    double Height() const noexcept { return Top - Bottom; }
};

struct TOpenOptions {
    // The user or owner password of an encrypted file; empty for none.
    std::string Password;
};

// What a page shows, found without decoding any image.
struct TPageInfo {
    std::int32_t Index = 0;
    TPdfBox MediaBox;
    TPdfBox CropBox;          // the visible area: the crop box within the media box
    std::int32_t Rotate = 0;  // the page's /Rotate, clockwise: 0, 90, 180 or 270
    // Text-showing operators in the page's content or in a form it draws.
    bool HasText = false;
    // All of that text is invisible (render mode 3), as an earlier recognition leaves it.
    bool HasOnlyInvisibleText = false;
    // The page carries a text layer written by WriteSearchablePdf (pdf/pdf_writer.h), which
    // a new one replaces when asked to.
    bool HasTextLayer = false;
    // True unless the page is one stored image that ExtractPageImage hands out.
    bool NeedsRasterising = true;
    // Why it must be rasterised, for diagnostics ("the page has text", "2 images", ...).
    std::string RasteriseReason;
};

// A page's image for recognition.
struct TPageImage {
    enum class TKind { Encoded, Pixels };
    TKind Kind = TKind::Encoded;
    // Encoded: JPEG, JPEG 2000, TIFF or PNG bytes for LoadEncodedImage.
    std::vector<std::uint8_t> EncodedBytes;
    // Pixels: top-down rows for LoadPixels.
    std::vector<std::uint8_t> RawPixels;
    // The image's size as stored (before the turn below).
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t BytesPerPixel = 0;  // Pixels: 1 (gray) or 3 (RGB)
    std::int32_t Stride = 0;         // Pixels: bytes from one row to the next
    // The resolution to recognise it at: its horizontal pixels per inch on the page, rounded.
    std::int32_t DPI = 0;
    // Turn the loaded image clockwise by this much (RotateImage) to see it upright, as the
    // page is shown (its /Rotate and the image's placement taken together): 0, 90, 180, 270.
    std::int32_t TurnClockwise = 0;
    // The upright image's size in pixels (Width and Height swapped for 90 and 270).
    std::int32_t UprightWidth = 0;
    std::int32_t UprightHeight = 0;
    // From the upright image's pixel space to the page's default user space: where a word's
    // box falls on the page, and where the text layer goes.
    TPdfMatrix ImageToPage;
    // How it was stored: "jpeg", "jpeg2000", "ccitt", "flate" (decoded pixels), "raster".
    std::string Source;
};

// An open PDF. Not thread-safe: one thread at a time uses a document.
class TPdfDocument final {
  public:
    // Opens the file's bytes (which need not outlive the document). A damaged file is
    // repaired where the PDF library can (then Repaired() is true); otherwise raises
    // EPdfError "The PDF file is damaged and cannot be repaired: <reason>". An encrypted
    // file without the password raises EPdfPasswordError "The PDF file is encrypted; give
    // its password with --password", with a wrong one "The password does not open the
    // encrypted PDF file". A page tree that loops raises EPdfError.
    TPdfDocument(TByteView Bytes, const TOpenOptions& Options = {});
    ~TPdfDocument();
    TPdfDocument(const TPdfDocument&) = delete;
    TPdfDocument& operator=(const TPdfDocument&) = delete;

    std::int32_t PageCount() const noexcept;
    // Whether the file needed repair to be read, and what the PDF library warned about
    // (while opening and while reading pages so far).
    bool Repaired() const noexcept;
    std::vector<std::string> Warnings() const;

    // What page `Index` (from 0) shows. Raises EPdfError for an index out of range ("Page 3
    // is out of range: the PDF file has 2 pages") and for a page that cannot be read (a
    // content stream expanding past its bound, a form that draws itself, ...).
    TPageInfo InspectPage(std::int32_t Index);
    // The page's one stored image, or nothing when the page must be rasterised. Raises
    // EPdfError as InspectPage does, and for an image that is refused: "Page 1's image is too
    // large: 100000 x 100000 pixels (at most 32767 on a side)", "... raster of 2^31 bytes or
    // more", "Page 1's image data expands past its declared size".
    std::optional<TPageImage> ExtractPageImage(std::int32_t Index);
    // Writes the file as a program other than this one can read it: its bytes as they were
    // opened, or a copy without encryption when it was encrypted. Raises what the PDF library
    // raises; a failed write shows in `Out`'s state.
    void WriteReadableCopy(std::ostream& Out);

    // The PDF library's document, for the writer (pdf/pdf_writer.cpp).
    struct TState;
    TState& State() noexcept { return *F; }

  private:
    std::unique_ptr<TState> F;
};

}  // namespace vantor::pdf
