// SPDX-License-Identifier: Apache-2.0
// Hostile encoded images through the real Leptonica: each is refused with one clear error,
// quickly, or decoded; none crashes, and the previous image stays current when one is
// refused. A header that declares a raster Leptonica would refuse anyway is refused before
// the decoder runs.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/real/real_support.h"
#include "vantor/ocr/engine.h"

namespace vantor::test {
namespace {

using ocr::ETesseractError;
using ocr::TTessEngineMode;
using ocr::TTesseractEngine;
using Bytes = std::vector<std::uint8_t>;

constexpr char kUndecodable[] =
    "Leptonica cannot decode the image. Check image format and native codec support.";

void PutBigEndian(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void PutLittleEndian(Bytes& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFU;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
    }
    return ~crc;
}

void PutPngChunk(Bytes& out, const char* type, const Bytes& data) {
    PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    PutBigEndian(out, Crc32(typed.data(), typed.size()));
}

// A PNG of signature, header and end only: it declares an image and holds no pixels.
Bytes PngHeaderOnly(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                    std::uint8_t colourType) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutBigEndian(header, width);
    PutBigEndian(header, height);
    header.insert(header.end(), {depth, colourType, 0, 0, 0});
    PutPngChunk(png, "IHDR", header);
    PutPngChunk(png, "IEND", {});
    return png;
}

// A little-endian TIFF whose only directory declares an uncompressed grey image and points
// its one strip past the end of the file.
Bytes TiffHeaderOnly(std::uint32_t width, std::uint32_t height) {
    Bytes tiff = {'I', 'I', 42, 0};
    PutLittleEndian(tiff, 8, 4);
    const std::array<std::array<std::uint32_t, 3>, 9> entries = {{
        {256, 4, width},   // ImageWidth, LONG
        {257, 4, height},  // ImageLength, LONG
        {258, 3, 8},       // BitsPerSample, SHORT
        {259, 3, 1},       // Compression: none
        {262, 3, 1},       // Photometric: black is zero
        {273, 4, 4096},    // StripOffsets
        {277, 3, 1},       // SamplesPerPixel
        {278, 4, height},  // RowsPerStrip
        {279, 4, width},   // StripByteCounts, whatever the size
    }};
    PutLittleEndian(tiff, static_cast<std::uint32_t>(entries.size()), 2);
    for (const auto& [tag, type, value] : entries) {
        PutLittleEndian(tiff, tag, 2);
        PutLittleEndian(tiff, type, 2);
        PutLittleEndian(tiff, 1, 4);
        PutLittleEndian(tiff, value, 4);
    }
    PutLittleEndian(tiff, 0, 4);  // no further directory
    return tiff;
}

Bytes Truncated(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

Bytes RandomBytes(std::size_t size) {
    std::mt19937 random(20261214);
    Bytes bytes(size);
    for (std::uint8_t& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

struct THostileCase {
    const char* Name;
    Bytes Image;
    // Empty: the image may also decode, as long as nothing else happens.
    std::string Message;
};

void PrintTo(const THostileCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

std::vector<THostileCase> HostileCases() {
    const std::string text = ReadFile(PagePath("phototest"));
    const Bytes page(text.begin(), text.end());
    return {
        // Sides Tesseract cannot take, refused before decoding.
        {"PngDeclaringHugeGrey", PngHeaderOnly(60000, 60000, 8, 0),
         "Image too large for Tesseract: 60000 x 60000 pixels (at most 32767 on a side)"},
        // RGB becomes 32 bits per pixel: 25000 x 25000 is 2.5 GB.
        {"PngDeclaringHugeColour", PngHeaderOnly(25000, 25000, 8, 2),
         "Image too large to decode: 25000 x 25000 pixels"},
        // A colour map may hold colours, which Tesseract expands to 32 bits per pixel.
        {"PngDeclaringHugePalette", PngHeaderOnly(24000, 24000, 8, 3),
         "Image too large to decode: 24000 x 24000 pixels"},
        {"TiffDeclaringHugeGrey", TiffHeaderOnly(100000, 100000),
         "Image too large for Tesseract: 100000 x 100000 pixels (at most 32767 on a side)"},
        // Declared sizes Leptonica accepts, with no pixels behind them.
        {"PngHeaderOnly", PngHeaderOnly(640, 480, 8, 0), kUndecodable},
        {"PngOfZeroWidth", PngHeaderOnly(0, 480, 8, 0), kUndecodable},
        {"TiffHeaderOnly", TiffHeaderOnly(640, 480), ""},
        {"TruncatedTiff", Truncated(page, page.size() / 2), ""},
        {"TiffSignatureOnly", Truncated(page, 8), kUndecodable},
        {"RandomBytes", RandomBytes(4096), kUndecodable},
    };
}

class HostileImages : public ::testing::TestWithParam<THostileCase> {};

TEST_P(HostileImages, AreRefusedCleanlyOrDecoded) {
    const THostileCase& c = GetParam();
    TTesseractEngine engine(RuntimeTesseract(), RuntimeLeptonica());
    engine.Initialize(RuntimeTessdata(), "eng", TTessEngineMode::temLSTM);
    const std::vector<std::uint8_t> previous = {0, 255, 255, 0};
    engine.LoadPixels(previous, 2, 2, 1, 2);

    const TCaught caught = Catch([&] { engine.LoadEncodedImage(c.Image, 300); });
    if (!caught.Thrown) {
        EXPECT_TRUE(c.Message.empty()) << "decoded, expected: " << c.Message;
        EXPECT_GT(engine.ImageWidth(), 0);
        EXPECT_GT(engine.ImageHeight(), 0);
        return;
    }
    // Refused: with the row's message, or as undecodable where the row allows decoding.
    EXPECT_EQ(caught.Describe(),
              Failure(typeid(ETesseractError), c.Message.empty() ? kUndecodable : c.Message));
    EXPECT_EQ(engine.ImageWidth(), 2) << "the previous image stays current";
}

INSTANTIATE_TEST_SUITE_P(Table, HostileImages, ::testing::ValuesIn(HostileCases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace vantor::test
