// SPDX-License-Identifier: Apache-2.0
// The headers of encoded images, without pixels behind them: what a file declares before
// anything is decoded. For the tests of the engine's page count and size guard.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantor::test {

// One directory (page) of a classic little-endian TIFF file.
struct TTiffPage {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint16_t SamplesPerPixel = 1;
    std::uint16_t BitsPerSample = 8;
    bool Palette = false;
};

// Appends the `Size` low bytes of `Value`, least significant first.
inline void PutLittleEndian(std::vector<std::uint8_t>& Bytes, std::uint64_t Value, int Size) {
    for (int i = 0; i < Size; ++i) {
        Bytes.push_back(static_cast<std::uint8_t>(Value >> (8 * i)));
    }
}

// A TIFF file of these directories, chained in order, with no strips.
inline std::vector<std::uint8_t> TiffHeaders(const std::vector<TTiffPage>& Pages) {
    std::vector<std::uint8_t> bytes = {'I', 'I', 42, 0};
    const auto put = [&](std::uint64_t Value, int Size) { PutLittleEndian(bytes, Value, Size); };
    put(8, 4);  // the first directory follows the header
    constexpr std::uint16_t kShort = 3;
    constexpr std::uint16_t kLong = 4;
    for (std::size_t i = 0; i < Pages.size(); ++i) {
        const TTiffPage& page = Pages[i];
        const std::uint16_t entries = 5;
        put(entries, 2);
        const auto entry = [&](std::uint16_t Tag, std::uint16_t Type, std::uint32_t Value) {
            put(Tag, 2);
            put(Type, 2);
            put(1, 4);
            put(Value, 4);
        };
        entry(256, kLong, page.Width);
        entry(257, kLong, page.Height);
        entry(258, kShort, page.BitsPerSample);
        entry(262, kShort, page.Palette ? 3 : page.SamplesPerPixel >= 3 ? 2 : 1);
        entry(277, kShort, page.SamplesPerPixel);
        const bool last = i + 1 == Pages.size();
        put(last ? 0 : bytes.size() + 4, 4);
    }
    return bytes;
}

// A directory of a TIFF file laid out by hand: where it lies, how many entries it declares,
// and the offset its link to the next directory holds (0: none).
struct TPlacedDirectory {
    std::uint32_t Offset = 0;
    std::uint16_t Entries = 1;
    std::uint32_t Next = 0;
};

// A little-endian TIFF file whose first directory is the first listed, each directory at its
// offset. Only each one's entry count and link are written, its entries left 0 (a tag that
// says nothing), so directories may share bytes wherever those two fields do not, or agree.
inline std::vector<std::uint8_t> PlacedTiff(const std::vector<TPlacedDirectory>& Directories) {
    std::vector<std::uint8_t> bytes = {'I', 'I', 42, 0};
    PutLittleEndian(bytes, Directories.empty() ? 0 : Directories.front().Offset, 4);
    const auto put = [&](std::size_t At, std::uint64_t Value, int Size) {
        bytes.resize(std::max(bytes.size(), At + static_cast<std::size_t>(Size)));
        for (int i = 0; i < Size; ++i) {
            bytes[At + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(Value >> (8 * i));
        }
    };
    for (const TPlacedDirectory& directory : Directories) {
        put(directory.Offset, directory.Entries, 2);
        put(directory.Offset + 2 + 12 * std::size_t{directory.Entries}, directory.Next, 4);
    }
    return bytes;
}

// A Windows bitmap header (BITMAPINFOHEADER) of `BitCount` bits per pixel; a negative
// `Height` declares rows from the top.
inline std::vector<std::uint8_t> BmpHeader(std::int32_t Width, std::int32_t Height,
                                           std::uint16_t BitCount) {
    std::vector<std::uint8_t> bytes = {'B', 'M'};
    const auto put = [&](std::uint64_t Value, int Size) { PutLittleEndian(bytes, Value, Size); };
    put(54, 4);  // file size: the headers alone
    put(0, 4);
    put(54, 4);  // pixels' offset
    put(40, 4);  // BITMAPINFOHEADER
    put(static_cast<std::uint32_t>(Width), 4);
    put(static_cast<std::uint32_t>(Height), 4);
    put(1, 2);
    put(BitCount, 2);
    for (int i = 0; i < 6; ++i) {
        put(0, 4);
    }
    return bytes;
}

// A GIF89a of a logical screen and, after a comment extension, one image descriptor, with
// no colour table and no pixels.
inline std::vector<std::uint8_t> GifHeader(std::uint16_t ScreenWidth, std::uint16_t ScreenHeight,
                                           std::uint16_t ImageWidth, std::uint16_t ImageHeight) {
    std::vector<std::uint8_t> bytes = {'G', 'I', 'F', '8', '9', 'a'};
    const auto put16 = [&](std::uint16_t Value) { PutLittleEndian(bytes, Value, 2); };
    put16(ScreenWidth);
    put16(ScreenHeight);
    bytes.insert(bytes.end(), {0, 0, 0});                     // no global colour table
    bytes.insert(bytes.end(), {0x21, 0xFE, 2, 'h', 'i', 0});  // a comment
    bytes.push_back(0x2C);
    put16(0);
    put16(0);
    put16(ImageWidth);
    put16(ImageHeight);
    bytes.push_back(0);
    return bytes;
}

}  // namespace vantor::test
