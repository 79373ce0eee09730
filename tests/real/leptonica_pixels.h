// SPDX-License-Identifier: Apache-2.0
// Decodes an image file into raw top-down pixel rows with the real Leptonica, loaded by the
// test itself, so raw-pixel recognition can be compared with the encoded file; and makes
// pages of other kinds from it (turned by a small angle, with a resolution recorded, several
// in one TIFF file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantor::test {

struct TRawImage {
    std::vector<std::uint8_t> Pixels;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t BytesPerPixel = 0;
    std::int32_t Stride = 0;
};

// Decodes `File` through the Leptonica library at `LeptonicaPath` into Gray8 (1), RGB24 (3)
// or RGBA32 (4, alpha opaque) rows of `Padding` extra bytes each, turned clockwise by
// `TurnDegrees` first (as the page of TurnedWithLeptonica). Raises std::runtime_error when the
// library or the file fails.
TRawImage DecodeWithLeptonica(const std::string& LeptonicaPath, const std::string& File,
                              std::int32_t BytesPerPixel, std::int32_t Padding,
                              float TurnDegrees = 0);

// The files TurnedWithLeptonica writes; Jp2k is a JP2 file of Leptonica's default quality,
// which records no resolution.
enum class TEncoding { Png, TiffG4, Jp2k };

// `File` turned clockwise by `TurnDegrees` about its centre (Leptonica's pixRotate, by area
// mapping, white brought in, the size kept; 90, 180 and 270 exactly, by pixRotateOrth, the
// width and height swapped for 90 and 270), with `Resolution` recorded (0: none), encoded as
// `Encoding` (a PNG of no resolution has no pHYs chunk).
std::vector<std::uint8_t> TurnedWithLeptonica(const std::string& LeptonicaPath,
                                              const std::string& File, float TurnDegrees,
                                              TEncoding Encoding, std::int32_t Resolution);

// Writes `Files`, decoded, as the pages of one LZW-compressed TIFF file `Output`, in order.
void WriteTiffPagesWithLeptonica(const std::string& LeptonicaPath,
                                 const std::vector<std::string>& Files, const std::string& Output);

}  // namespace vantor::test
