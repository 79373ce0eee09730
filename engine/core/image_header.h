// SPDX-License-Identifier: Apache-2.0
// What an encoded image declares before any pixel is decoded: its pages (TIFF) and, for the
// formats whose header Leptonica can only read by decoding the whole image (BMP, GIF), its
// size. Reads the bytes as given; never allocates in proportion to what they declare.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vantor::ocr {

// One image as its header declares it.
struct TImageHeader {
    std::int64_t Width = 0;
    std::int64_t Height = 0;
    // Samples per pixel and bits per sample.
    std::int32_t SamplesPerPixel = 0;
    std::int32_t BitsPerSample = 0;
    // Pixels are indices into a colour map (palette).
    bool Colormap = false;
    // A TIFF page: where its image file directory lies in the file.
    std::uint32_t DirectoryOffset = 0;
};

// The directories of a classic TIFF file, as walked from the first.
struct TTiffPages {
    // One header per image file directory, in the order of their links.
    std::vector<TImageHeader> Pages;
    // A directory shares bytes with one walked before it (one that leads back to an earlier
    // directory shares all of them): the file is malformed, and the walk ended there.
    bool Overlapping = false;
    // What the walk read, for a check of its cost: one step per directory it reached and one
    // per entry of each directory it took. Those never overlap and each takes 6 bytes plus
    // 12 per entry, so the steps are at most Bytes.size() / 6, plus 1 for the one it ended at.
    std::uint64_t Steps = 0;
};

// The pages of a classic TIFF file (byte order "II" or "MM", version 42): one header per
// image file directory that lies within `Bytes`, the walk ending at a directory that does not
// (as libtiff's count ends there) or that overlaps one walked before. Fields a directory
// leaves out are 0. The directories taken never overlap, so there are at most
// Bytes.size() / 18 of them, and the walk reads at most one directory or entry per 6 bytes,
// with one look-up among the directories before for each. Nothing (std::nullopt) when
// `Bytes` is no classic TIFF file.
std::optional<TTiffPages> ReadTiffPages(std::span<const std::uint8_t> Bytes);

// The header of a Windows or OS/2 bitmap ("BM"); nothing when `Bytes` is none or too short
// to tell.
std::optional<TImageHeader> ReadBmpHeader(std::span<const std::uint8_t> Bytes);

// The size of a GIF ("GIF87a", "GIF89a"): the larger of the logical screen and the first
// image, whose pixels are always colour-map indices; nothing when `Bytes` is none.
std::optional<TImageHeader> ReadGifHeader(std::span<const std::uint8_t> Bytes);

}  // namespace vantor::ocr
