// SPDX-License-Identifier: Apache-2.0
// Encoded images that fuzz_encoded_image found mishandled, through the system's Leptonica.
//
// Headers that declare both sides near 2^31: the size check before decoding multiplied the
// words per line, 4 and the height in 64 bits, which overflowed (undefined behaviour; in
// practice a negative size that let the image through to the decoder). Such an image is
// refused by its declared size like any other too large to decode.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/expect_throw.h"
#include "tests/support/fake_libraries.h"
#include "tests/support/test_files.h"
#include "vantor/ocr/engine.h"

namespace vantor::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

void PutBigEndian(Bytes& Out, std::uint32_t Value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        Out.push_back(static_cast<std::uint8_t>(Value >> shift));
    }
}

std::uint32_t Crc32(const Bytes& Data) {
    std::uint32_t crc = 0xFFFFFFFFU;
    for (const std::uint8_t byte : Data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
    }
    return ~crc;
}

// A PNG of signature, an 8-bit header of `ColourType` and the end chunk: no pixels.
Bytes PngHeaderOnly(std::uint32_t Width, std::uint32_t Height, std::uint8_t ColourType) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto chunk = [&png](const char* Type, const Bytes& Data) {
        PutBigEndian(png, static_cast<std::uint32_t>(Data.size()));
        Bytes typed(Type, Type + 4);
        typed.insert(typed.end(), Data.begin(), Data.end());
        png.insert(png.end(), typed.begin(), typed.end());
        PutBigEndian(png, Crc32(typed));
    };
    Bytes header;
    PutBigEndian(header, Width);
    PutBigEndian(header, Height);
    header.insert(header.end(), {8, ColourType, 0, 0, 0});
    chunk("IHDR", header);
    chunk("IEND", {});
    return png;
}

struct TFinding {
    const char* Name;
    Bytes Image;
    std::string Message;
};

void PrintTo(const TFinding& Finding, std::ostream* Out) {
    *Out << Finding.Name;
}

std::vector<TFinding> Findings() {
    return {
        // The fuzzer's input: a "spix" header of 1465253893 x 1666865496 pixels that Leptonica
        // reads as 32 bits deep (216845484 samples of 8 bits), and a few bytes after it.
        {"SpixDeclaringHugeSides",
         {0x73, 0x70, 0x69, 0x78, 0x05, 0x00, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66,
          0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x0A, 0x28, 0x0A, 0x28, 0x00, 0x00, 0x43},
         "Image too large for Tesseract: 1465253893 x 1666865496 pixels (at most 32767 on a "
         "side)"},
        // The same through a common format: the largest sides a PNG may declare, in colour.
        {"PngDeclaringLargestColourSides", PngHeaderOnly(0x7FFFFFFF, 0x7FFFFFFF, 2),
         "Image too large for Tesseract: 2147483647 x 2147483647 pixels (at most 32767 on a "
         "side)"},
    };
}

class EncodedImageFindings : public ::testing::TestWithParam<TFinding> {};

TEST_P(EncodedImageFindings, AreRefusedAndKeepThePreviousImage) {
    const TFinding& finding = GetParam();
    const TTempFolder temp;
    TFakeLibraries fakes;
    ocr::TTesseractEngine engine(fakes.TesseractPath(), VANTOR_SYSTEM_LEPTONICA);
    engine.Initialize(temp.Folder("tessdata").string(), "eng", ocr::TTessEngineMode::temLSTM);
    const Bytes previous = {0, 255, 255, 0, 0, 255};
    engine.LoadPixels(previous, 3, 2, 1, 3);

    ExpectThrowMessage<ocr::ETesseractError>([&] { engine.LoadEncodedImage(finding.Image); },
                                             finding.Message);
    EXPECT_EQ(engine.ImageWidth(), 3);
    EXPECT_EQ(engine.ImageHeight(), 2);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, EncodedImageFindings, ::testing::ValuesIn(Findings()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace vantor::test
