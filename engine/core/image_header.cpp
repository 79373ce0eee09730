// SPDX-License-Identifier: Apache-2.0
#include "engine/core/image_header.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <string_view>

namespace vantor::ocr {

namespace {

// TIFF tags and field types this reader looks at.
constexpr std::uint16_t kTagImageWidth = 256;
constexpr std::uint16_t kTagImageLength = 257;
constexpr std::uint16_t kTagBitsPerSample = 258;
constexpr std::uint16_t kTagPhotometric = 262;
constexpr std::uint16_t kTagSamplesPerPixel = 277;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::uint16_t kTypeLong = 4;
constexpr std::uint16_t kPhotometricPalette = 3;
constexpr std::size_t kTiffEntrySize = 12;

// Little- or big-endian fields at an offset, each read only where it lies within the bytes.
class TReader final {
  public:
    TReader(std::span<const std::uint8_t> Bytes, bool BigEndian) noexcept
        : FBytes(Bytes), FBigEndian(BigEndian) {}

    bool Has(std::uint64_t Offset, std::uint64_t Size) const noexcept {
        return Offset <= FBytes.size() && Size <= FBytes.size() - Offset;
    }
    // The field at `Offset`; 0 when it does not lie within the bytes.
    std::uint32_t Unsigned(std::uint64_t Offset, std::size_t Size) const noexcept {
        if (!Has(Offset, Size)) {
            return 0;
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < Size; ++i) {
            const std::uint32_t byte = FBytes[static_cast<std::size_t>(Offset) + i];
            value |= FBigEndian ? byte << (8 * (Size - 1 - i)) : byte << (8 * i);
        }
        return value;
    }
    std::uint16_t U16(std::uint64_t Offset) const noexcept {
        return static_cast<std::uint16_t>(Unsigned(Offset, 2));
    }
    std::uint32_t U32(std::uint64_t Offset) const noexcept { return Unsigned(Offset, 4); }

  private:
    std::span<const std::uint8_t> FBytes;
    bool FBigEndian;
};

bool StartsWith(std::span<const std::uint8_t> Bytes, std::string_view Prefix) noexcept {
    return Bytes.size() >= Prefix.size() &&
           std::equal(Prefix.begin(), Prefix.end(), Bytes.begin(),
                      [](char A, std::uint8_t B) { return static_cast<std::uint8_t>(A) == B; });
}

// The first value of a SHORT or LONG entry; a SHORT or LONG array whose values do not fit
// the entry lies at the offset the entry holds.
std::uint32_t TiffValue(const TReader& Reader, std::uint64_t Entry) noexcept {
    const std::uint16_t type = Reader.U16(Entry + 2);
    const std::uint32_t count = Reader.U32(Entry + 4);
    const std::uint64_t size = type == kTypeShort ? 2 : type == kTypeLong ? 4 : 0;
    if (size == 0 || count == 0) {
        return 0;
    }
    const std::uint64_t at = count * size <= 4 ? Entry + 8 : Reader.U32(Entry + 8);
    return size == 2 ? Reader.U16(at) : Reader.U32(at);
}

TImageHeader ReadTiffDirectory(const TReader& Reader, std::uint64_t Offset,
                               std::uint16_t Entries) noexcept {
    TImageHeader header;
    for (std::uint16_t i = 0; i < Entries; ++i) {
        const std::uint64_t entry = Offset + 2 + std::uint64_t{i} * kTiffEntrySize;
        const std::uint32_t value = TiffValue(Reader, entry);
        switch (Reader.U16(entry)) {
            case kTagImageWidth:
                header.Width = value;
                break;
            case kTagImageLength:
                header.Height = value;
                break;
            case kTagBitsPerSample:
                header.BitsPerSample =
                    static_cast<std::int32_t>(std::min<std::uint32_t>(value, 64));
                break;
            case kTagSamplesPerPixel:
                header.SamplesPerPixel =
                    static_cast<std::int32_t>(std::min<std::uint32_t>(value, 64));
                break;
            case kTagPhotometric:
                header.Colormap = value == kPhotometricPalette;
                break;
            default:
                break;
        }
    }
    return header;
}

}  // namespace

std::optional<TTiffPages> ReadTiffPages(std::span<const std::uint8_t> Bytes) {
    bool bigEndian = false;
    if (StartsWith(Bytes, "MM")) {
        bigEndian = true;
    } else if (!StartsWith(Bytes, "II")) {
        return std::nullopt;
    }
    const TReader reader(Bytes, bigEndian);
    if (!reader.Has(0, 8) || reader.U16(2) != 42) {
        return std::nullopt;
    }
    TTiffPages walk;
    // The bytes the directories walked so far take, [start, end) by start. A directory that
    // shares any of them ends the walk: with directories that overlap, each one's entries can
    // span the ones after it, and a small file costs a walk quadratic in its size.
    std::map<std::uint64_t, std::uint64_t> taken;
    for (std::uint32_t offset = reader.U32(4); offset != 0;) {
        ++walk.Steps;
        const std::uint16_t entries = reader.U16(offset);
        const std::uint64_t size = 2 + std::uint64_t{entries} * kTiffEntrySize + 4;
        if (entries == 0 || !reader.Has(offset, size)) {
            break;
        }
        const auto after = taken.lower_bound(offset);
        if ((after != taken.end() && after->first < offset + size) ||
            (after != taken.begin() && std::prev(after)->second > offset)) {
            walk.Overlapping = true;
            break;
        }
        taken.emplace_hint(after, offset, offset + size);
        walk.Pages.push_back(ReadTiffDirectory(reader, offset, entries));
        walk.Pages.back().DirectoryOffset = offset;
        walk.Steps += entries;
        offset = reader.U32(offset + size - 4);
    }
    return walk;
}

std::optional<TImageHeader> ReadBmpHeader(std::span<const std::uint8_t> Bytes) {
    const TReader reader(Bytes, false);
    if (!StartsWith(Bytes, "BM") || !reader.Has(14, 4)) {
        return std::nullopt;
    }
    TImageHeader header;
    // The OS/2 1.x core header holds 16-bit sides; every later one 32-bit signed sides, a
    // negative height meaning rows from the top.
    const std::uint32_t headerSize = reader.U32(14);
    std::uint16_t bitCount = 0;
    if (headerSize == 12) {
        if (!reader.Has(18, 8)) {
            return std::nullopt;
        }
        header.Width = reader.U16(18);
        header.Height = reader.U16(20);
        bitCount = reader.U16(24);
    } else {
        if (!reader.Has(18, 12)) {
            return std::nullopt;
        }
        // A negative width declares nothing.
        header.Width = std::max(0, static_cast<std::int32_t>(reader.U32(18)));
        header.Height = static_cast<std::int32_t>(reader.U32(22));
        if (header.Height < 0) {
            header.Height = -header.Height;
        }
        bitCount = reader.U16(28);
    }
    header.Colormap = bitCount <= 8;
    header.SamplesPerPixel = bitCount > 8 ? 3 : 1;
    header.BitsPerSample = bitCount > 8 ? 8 : bitCount;
    return header;
}

std::optional<TImageHeader> ReadGifHeader(std::span<const std::uint8_t> Bytes) {
    if (!StartsWith(Bytes, "GIF87a") && !StartsWith(Bytes, "GIF89a")) {
        return std::nullopt;
    }
    const TReader reader(Bytes, false);
    TImageHeader header;
    header.Width = reader.U16(6);
    header.Height = reader.U16(8);
    header.SamplesPerPixel = 1;
    header.BitsPerSample = 8;
    header.Colormap = true;
    // Past the global colour table, extension blocks (a label, then sub-blocks each led by
    // its size, ended by a 0) come before the first image descriptor (0x2C).
    const std::uint8_t flags = static_cast<std::uint8_t>(reader.Unsigned(10, 1));
    std::uint64_t at = 13;
    if ((flags & 0x80) != 0) {
        at += 3u << ((flags & 0x07) + 1);
    }
    while (reader.Has(at, 1)) {
        const std::uint32_t block = reader.Unsigned(at, 1);
        if (block == 0x2C) {
            header.Width = std::max<std::int64_t>(header.Width, reader.U16(at + 5));
            header.Height = std::max<std::int64_t>(header.Height, reader.U16(at + 7));
            break;
        }
        if (block != 0x21) {
            break;
        }
        at += 2;
        for (std::uint32_t size; reader.Has(at, 1) && (size = reader.Unsigned(at, 1)) != 0;) {
            at += 1 + size;
        }
        at += 1;
    }
    return header;
}

}  // namespace vantor::ocr
