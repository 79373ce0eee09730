// SPDX-License-Identifier: Apache-2.0
// Fuzzes the engine's own readers of image headers (TIFF pages, BMP, GIF), which run on every
// encoded image before Leptonica sees it: whatever the bytes, each reads only within them,
// ends, and reports what a header can hold. A TIFF's page count is bounded by its size,
// since every directory takes at least 18 bytes of it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/image_header.h"
#include "fuzz/fuzz_support.h"

namespace {

using vantor::fuzz::Check;
using vantor::fuzz::Escaped;
using vantor::ocr::TImageHeader;

std::string Where(std::span<const std::uint8_t> Bytes) {
    return " for \"" + Escaped(std::string(Bytes.begin(), Bytes.end())) + "\"";
}

void CheckSides(const TImageHeader& Header, std::int64_t Limit, const std::string& What) {
    Check(
        Header.Width >= 0 && Header.Width <= Limit && Header.Height >= 0 && Header.Height <= Limit,
        What + ": a side no header can declare");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::span<const std::uint8_t> bytes(Data, Size);
    if (const std::optional<std::vector<TImageHeader>> pages = vantor::ocr::ReadTiffPages(bytes)) {
        Check(pages->size() <= Size / 18, "more TIFF pages than directories fit" + Where(bytes));
        for (const TImageHeader& page : *pages) {
            CheckSides(page, 0xFFFFFFFFLL, "TIFF" + Where(bytes));
        }
    }
    if (const std::optional<TImageHeader> bmp = vantor::ocr::ReadBmpHeader(bytes)) {
        // 32-bit signed sides, a negative height taken as its size.
        CheckSides(*bmp, 0x80000000LL, "BMP" + Where(bytes));
    }
    if (const std::optional<TImageHeader> gif = vantor::ocr::ReadGifHeader(bytes)) {
        CheckSides(*gif, 0xFFFF, "GIF" + Where(bytes));
        Check(gif->Colormap, "a GIF without colour map" + Where(bytes));
    }
    return 0;
}
