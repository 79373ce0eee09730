// SPDX-License-Identifier: Apache-2.0
// Fuzzes the PDF reader's walk of pages and its image extraction: whatever the bytes, opening
// and reading the first pages ends with a page, an image or the library's own exception (never
// another one, a crash or a hang), and every image handed out is one the engine can load:
// within its limits, with as many pixels as its size says.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "pdf/pdf_reader.h"
#include "vantor/ocr/errors.h"

namespace {

using vantor::fuzz::Check;
using vantor::pdf::TPageImage;

// Pages read per input: the walk of each is independent of the others'.
constexpr std::int32_t kPagesRead = 4;

void CheckImage(const TPageImage& Image) {
    Check(Image.Width > 0 && Image.Height > 0 && Image.Width <= 32767 && Image.Height <= 32767,
          "an image outside the engine's limits: " + std::to_string(Image.Width) + " x " +
              std::to_string(Image.Height));
    const bool across = Image.TurnClockwise == 90 || Image.TurnClockwise == 270;
    Check(Image.TurnClockwise % 90 == 0 && Image.TurnClockwise >= 0 && Image.TurnClockwise < 360,
          "a turn that is not a quarter: " + std::to_string(Image.TurnClockwise));
    Check(Image.UprightWidth == (across ? Image.Height : Image.Width) &&
              Image.UprightHeight == (across ? Image.Width : Image.Height),
          "an upright size that is not the stored one turned");
    Check(Image.DPI >= 1, "a resolution below 1");
    if (Image.Kind == TPageImage::TKind::Pixels) {
        Check(Image.BytesPerPixel == 1 || Image.BytesPerPixel == 3, "pixels neither gray nor RGB");
        Check(Image.Stride == Image.Width * Image.BytesPerPixel &&
                  Image.RawPixels.size() == static_cast<std::size_t>(Image.Stride) *
                                                static_cast<std::size_t>(Image.Height),
              "pixels that do not fill their rows");
    } else {
        Check(!Image.EncodedBytes.empty() || Image.Source == "jpeg" || Image.Source == "jpeg2000",
              "an empty wrapped image");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const vantor::pdf::TByteView bytes(Data, Size);
    try {
        vantor::pdf::TPdfDocument document(bytes);
        for (std::int32_t page = 0; page < document.PageCount() && page < kPagesRead; ++page) {
            try {
                const vantor::pdf::TPageInfo info = document.InspectPage(page);
                const std::optional<TPageImage> image = document.ExtractPageImage(page);
                Check(!image || !info.NeedsRasterising,
                      "an image of a page that needs rasterising");
                if (image) {
                    CheckImage(*image);
                }
            } catch (const vantor::ocr::Exception&) {
                // A page that is refused; the next may still be read.
            }
        }
    } catch (const vantor::ocr::Exception&) {
        // A file that is refused.
    }
    return 0;
}
