// SPDX-License-Identifier: Apache-2.0
// One image XObject of a page as the engine loads it: its encoded bytes, or its pixels.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <optional>
#include <string>

#include "pdf/page_geometry.h"
#include "pdf/pdf_reader.h"

namespace vantor::pdf {

// Why the image cannot be handed out as stored (a mask, a soft mask, JBIG2, 16 bits, a colour
// space other than gray, RGB, CMYK, indexed or ICC-based, ...), found from its dictionary
// alone; empty when it can. Raises EPdfError when the image declares a size above the
// engine's limits.
std::string UnsupportedImage(QPDFObjectHandle Image, std::int32_t PageIndex);

// The image, placed as `Placement` says; nothing when its data turns out short or damaged
// (the page is then rasterised). Raises EPdfError when the data expands past what the
// declared size needs.
std::optional<TPageImage> ExtractImage(QPDFObjectHandle Image, const TImagePlacement& Placement,
                                       std::int32_t PageIndex);

}  // namespace vantor::pdf
