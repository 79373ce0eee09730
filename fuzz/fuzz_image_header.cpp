// SPDX-License-Identifier: Apache-2.0
// Fuzzes the engine's own readers of image headers (TIFF pages, BMP, GIF), which run on every
// encoded image before Leptonica sees it: whatever the bytes, each reads only within them,
// ends, and reports what a header can hold. A TIFF's walk is linear in the input's size: its
// directories never overlap, so there are at most Size / 18 of them, and it reads at most one
// directory or entry per 6 bytes (and the one directory that overlaps). bench/fuzz.sh gives
// this target inputs of up to 64 KiB, room for long chains of directories.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/image_header.h"
#include "fuzz/fuzz_support.h"

namespace {

using vantor::fuzz::Escaped;
using vantor::fuzz::Fail;
using vantor::ocr::TImageHeader;
using vantor::ocr::TTiffPages;

std::string Where(std::span<const std::uint8_t> Bytes) {
    return " for \"" + Escaped(std::string(Bytes.begin(), Bytes.end())) + "\"";
}

// The message is made only when the check fails: escaping a large input on every run would
// cost more than the readers.
void CheckInput(bool Condition, const char* What, std::span<const std::uint8_t> Bytes) {
    if (!Condition) {
        Fail(What + Where(Bytes));
    }
}

void CheckSides(const TImageHeader& Header, std::int64_t Limit, const char* What,
                std::span<const std::uint8_t> Bytes) {
    CheckInput(
        Header.Width >= 0 && Header.Width <= Limit && Header.Height >= 0 && Header.Height <= Limit,
        What, Bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::span<const std::uint8_t> bytes(Data, Size);
    if (const std::optional<TTiffPages> walk = vantor::ocr::ReadTiffPages(bytes)) {
        CheckInput(walk->Pages.size() <= Size / 18, "more TIFF pages than directories fit", bytes);
        CheckInput(walk->Steps <= Size / 6 + 1, "a TIFF walk longer than its input", bytes);
        for (const TImageHeader& page : walk->Pages) {
            CheckSides(page, 0xFFFFFFFFLL, "TIFF: a side no header can declare", bytes);
        }
    }
    if (const std::optional<TImageHeader> bmp = vantor::ocr::ReadBmpHeader(bytes)) {
        // 32-bit signed sides, a negative height taken as its size.
        CheckSides(*bmp, 0x80000000LL, "BMP: a side no header can declare", bytes);
    }
    if (const std::optional<TImageHeader> gif = vantor::ocr::ReadGifHeader(bytes)) {
        CheckSides(*gif, 0xFFFF, "GIF: a side no header can declare", bytes);
        CheckInput(gif->Colormap, "a GIF without colour map", bytes);
    }
    return 0;
}
