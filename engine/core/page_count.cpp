// SPDX-License-Identifier: Apache-2.0
// The pages of an encoded image, counted without decoding it.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/core/image_header.h"
#include "engine/core/kept_tiff_pages.h"
#include "vantor/ocr/ocr_pool.h"

namespace vantor::ocr {

namespace {

// A walk's pages; a file no engine loads has one, whose load says why.
std::int32_t PageCountOf(const TTiffPages& Walk) noexcept {
    // Each directory takes at least 18 of at most 2^31 bytes: the count fits.
    return Walk.Overlapping || Walk.Pages.empty() ? 1
                                                  : static_cast<std::int32_t>(Walk.Pages.size());
}

}  // namespace

std::int32_t EncodedPageCount(std::span<const std::uint8_t> Bytes) noexcept {
    if (Bytes.empty()) {
        return 0;
    }
    try {
        const std::optional<TTiffPages> walk = ReadTiffPages(Bytes);
        return walk ? PageCountOf(*walk) : 1;
    } catch (...) {
        return 1;  // out of memory for the walk: the engine's load will say so
    }
}

std::int32_t EncodedPageCount(const TKeptBytes& Bytes) noexcept {
    if (!Bytes || Bytes->empty()) {
        return 0;
    }
    try {
        return PageCountOf(*KeptTiffPages(*Bytes, Bytes));
    } catch (...) {
        return 1;  // out of memory for the walk: the engine's load will say so
    }
}

}  // namespace vantor::ocr
