// SPDX-License-Identifier: Apache-2.0
// Little-endian TIFF: the 8-byte header, the strip, then one directory whose entries come in
// the order of their tags, then the two resolutions it points to.
#include "pdf/fax_tiff.h"

#include <cmath>

namespace vantor::pdf {

namespace {

enum : std::uint16_t { kShort = 3, kLong = 4, kRational = 5 };

class TTiffWriter {
  public:
    // Writes the low byte first and drops everything above 16 bits: 0x0102 becomes 02 01.
    void U16(std::uint32_t Value) {
        FBytes.push_back(static_cast<std::uint8_t>(Value));
        FBytes.push_back(static_cast<std::uint8_t>(Value >> 8));
    }
    void U32(std::uint32_t Value) {
        U16(Value & 0xFFFF);
        U16(Value >> 16);
    }
    // Every entry takes 12 bytes and holds one value. A short fills the first half of the value
    // field and zeros the rest; a rational does not fit, so its Value is the offset where it lies.
    void Entry(std::uint16_t Tag, std::uint16_t Type, std::uint32_t Value) {
        U16(Tag);
        U16(Type);
        U32(1);
        if (Type == kShort) {
            U16(Value);
            U16(0);
        } else {
            U32(Value);
        }
    }
    std::vector<std::uint8_t> FBytes;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> WrapFaxAsTiff(TByteView Data,
                                                       const TFaxParameters& Parameters,
                                                       std::uint32_t Width, std::uint32_t Height,
                                                       bool InvertShown, double DpiX, double DpiY) {
    // The upper size limit leaves room below 4 GiB for the header, directory and resolutions, so
    // the 32-bit offsets below cannot wrap.
    if (Parameters.Columns <= 0 || static_cast<std::uint32_t>(Parameters.Columns) != Width ||
        Data.Size > 0xFFFF0000u) {
        return std::nullopt;
    }
    std::uint16_t compression = 0;
    std::uint16_t optionsTag = 0;
    std::uint32_t options = 0;
    if (Parameters.K < 0) {
        if (Parameters.EncodedByteAlign) {
            return std::nullopt;
        }
        compression = 4;  // T.6
        optionsTag = 293;
    } else if (Parameters.EndOfLine) {
        compression = 3;  // T.4 with end-of-line codes
        optionsTag = 292;
        // Bit 0 marks two-dimensional coding and bit 2 end-of-line codes padded to end on a byte;
        // K = 4 with alignment gives 5.
        options = (Parameters.K > 0 ? 1u : 0u) | (Parameters.EncodedByteAlign ? 4u : 0u);
    } else if (Parameters.K == 0 && Parameters.EncodedByteAlign) {
        compression = 2;  // modified Huffman, each row on a byte
    } else {
        return std::nullopt;
    }

    TTiffWriter tiff;
    tiff.FBytes = {'I', 'I', 42, 0};
    const auto size = static_cast<std::uint32_t>(Data.Size);
    const std::uint32_t padded = size + (size & 1);  // the directory starts on a word
    tiff.U32(8 + padded);
    tiff.FBytes.insert(tiff.FBytes.end(), Data.begin(), Data.end());
    if (size & 1) {
        tiff.FBytes.push_back(0);
    }
    const std::uint16_t entries = optionsTag != 0 ? 13 : 12;
    // Header, padded strip, entry count, entries and the closing offset come first. For 5 bytes of
    // data and 12 entries that is 8 + 6 + 2 + 144 + 4 = 164, with the second resolution at 172.
    const std::uint32_t rationals = 8 + padded + 2 + 12u * entries + 4;
    tiff.U16(entries);
    tiff.Entry(256, kLong, Width);
    tiff.Entry(257, kLong, Height);
    tiff.Entry(258, kShort, 1);
    tiff.Entry(259, kShort, compression);
    tiff.Entry(262, kShort, InvertShown ? 1 : 0);  // 0: white is zero, as fax codes it
    tiff.Entry(273, kLong, 8);
    tiff.Entry(277, kShort, 1);
    // All rows lie in one strip, so the rows per strip equal the height.
    tiff.Entry(278, kLong, Height);
    tiff.Entry(279, kLong, size);
    tiff.Entry(282, kRational, rationals);
    tiff.Entry(283, kRational, rationals + 8);
    if (optionsTag != 0) {
        // Tags 292 and 293 both sort between 283 and 296, so the options entry belongs here.
        tiff.Entry(optionsTag, kLong, options);
    }
    tiff.Entry(296, kShort, 2);  // inches
    // No further directory follows.
    tiff.U32(0);
    for (const double dpi : {DpiX, DpiY}) {
        // Each axis falls back to 72 by itself. The upper limit keeps the value times 100 within
        // 32 bits; 204 is stored as 20400 / 100.
        const double value = std::isfinite(dpi) && dpi > 0 && dpi < 1e6 ? dpi : 72;
        tiff.U32(static_cast<std::uint32_t>(std::lround(value * 100)));
        tiff.U32(100);
    }
    return std::move(tiff.FBytes);
}

}  // namespace vantor::pdf
