// SPDX-License-Identifier: Apache-2.0
// The pages of an encoded image, counted without decoding it.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/core/image_header.h"
#include "vantor/ocr/ocr_pool.h"

namespace vantor::ocr {

std::int32_t EncodedPageCount(std::span<const std::uint8_t> Bytes) noexcept {
    if (Bytes.empty()) {
        return 0;
    }
    try {
        const std::optional<std::vector<TImageHeader>> pages = ReadTiffPages(Bytes);
        return pages && !pages->empty() ? static_cast<std::int32_t>(pages->size()) : 1;
    } catch (...) {
        return 1;  // out of memory for the walk: the engine's load will say so
    }
}

}  // namespace vantor::ocr
