// SPDX-License-Identifier: Apache-2.0
// A CCITT fax stream of a PDF, wrapped as a one-strip TIFF file that an image library decodes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pdf/byte_view.h"

namespace vantor::pdf {

// The stream's decoding parameters, as the PDF declares them (defaults as the PDF defines).
struct TFaxParameters {
    std::int32_t K = 0;  // < 0: two-dimensional (G4); 0: one-dimensional; > 0: mixed (G3 2D)
    std::int32_t Columns = 1728;
    bool BlackIs1 = false;
    bool EncodedByteAlign = false;
    bool EndOfLine = false;
};

// The TIFF file of a `Width` x `Height` fax image with `Data` as its strip. `InvertShown`:
// the page shows the coded white runs black (BlackIs1 or a Decode of [1 0], not both). DPI
// per axis goes into the file's resolution. Nothing when TIFF cannot say how the data is
// coded (a two-dimensional stream aligned on bytes, a one-dimensional one neither aligned
// nor with end-of-line codes, columns that differ from the width).
std::optional<std::vector<std::uint8_t>> WrapFaxAsTiff(TByteView Data,
                                                       const TFaxParameters& Parameters,
                                                       std::uint32_t Width, std::uint32_t Height,
                                                       bool InvertShown, double DpiX, double DpiY);

}  // namespace vantor::pdf
