// SPDX-License-Identifier: Apache-2.0
// Orientation: the second recogniser with the orientation data, what DetectOrientation
// answers, and RotateImage turning raw and decoded images; through both back ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/engine_on_fakes.h"

namespace vantor::test {
namespace {

using ocr::TOcrOrientation;

class Orientation : public TEngineOnFakes, public ::testing::WithParamInterface<TBackEnd> {
  protected:
    void SetUp() override {
        UseBackEnd(GetParam());
        // Before Initialize, each says what is missing first.
        ExpectThrowMessage<ocr::ETesseractError>(
            [&] { Engine->DetectOrientation(); },
            "Initialize Tesseract before detecting an image's orientation");
        ExpectThrowMessage<ocr::ETesseractError>([&] { Engine->RotateImage(90); },
                                                 "Initialize Tesseract before turning an image");
        Initialize();
    }
};

TEST_P(Orientation, ASecondRecogniserWithTheOrientationDataAnswers) {
    ExpectThrowMessage<ocr::ETesseractError>([&] { Engine->DetectOrientation(); },
                                             "Load an image before detecting its orientation");
    // The fake finds a page wider than high turned.
    LoadGray(60, 40);
    EXPECT_EQ(Engine->DetectOrientation(), (TOcrOrientation{270, 90, 3.5F, "Latin", 1.25F}));
    const std::vector<std::uint8_t> pixels(40 * 60);
    Engine->LoadPixels(pixels, 40, 60, 1, 40);
    EXPECT_EQ(Engine->DetectOrientation(), (TOcrOrientation{0, 0, 3.5F, "Latin", 1.25F}));
    const TLog calls = Calls();
    // Loaded once, with Tesseract's default engine mode, as "-l osd" loads it.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& Line) {
                                return Line.starts_with("TessBaseAPIInit2 ") &&
                                       Line.ends_with(" osd 3");
                            }),
              1)
        << ::testing::PrintToString(calls);
    EXPECT_EQ(Count(calls, "TessBaseAPIDetectOrientationScript"), 2);
    // The recogniser itself still holds the image and recognises it.
    EXPECT_NO_THROW(Engine->Recognize(ocr::TOcrOptions{}));
    // Close releases the second recogniser too.
    Engine->Close();
}

TEST_P(Orientation, TurningAPageSwapsItsSidesAndTheRecogniserGetsItTurned) {
    ExpectThrowMessage<ocr::ETesseractError>([&] { Engine->RotateImage(90); },
                                             "Load an image before turning it");
    LoadGray(60, 40);
    ExpectThrowMessage<ocr::EArgumentOutOfRangeException>([&] { Engine->RotateImage(45); },
                                                          "Degrees must be 0, 90, 180 or 270: 45");
    const TOcrOrientation found = Engine->DetectOrientation();
    Engine->RotateImage(found.Rotate);
    EXPECT_EQ(Engine->ImageWidth(), 40);
    EXPECT_EQ(Engine->ImageHeight(), 60);
    EXPECT_EQ(Engine->DetectOrientation().Degrees, 0);
    Engine->RotateImage(180);
    EXPECT_EQ(Engine->ImageWidth(), 40);
    EXPECT_EQ(Engine->Recognize(ocr::TOcrOptions{}).Bounds, (ocr::TRect{0, 0, 40, 60}));

    // A decoded image is turned by Leptonica.
    LoadEncoded(30, 20);
    Engine->RotateImage(270);
    EXPECT_TRUE(Contains(Calls(), "pixRotateOrth 3"));
    EXPECT_EQ(Engine->ImageWidth(), 20);
    EXPECT_EQ(Engine->ImageHeight(), 30);
    Engine->Close();
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, Orientation, BothBackEnds(), TBackEndName());

// Raw pixels are turned by the engine: each quarter turn moves every pixel, of every size.
TEST_F(TEngineOnFakes, RawPixelsTurnPixelByPixel) {
    Initialize();
    // 3 x 2 pixels of 3 bytes, stride 10 (one byte of padding per row); pixel (x, y) holds
    // bytes 10y + 3x + 1 .. + 3.
    std::vector<std::uint8_t> pixels(20);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint8_t>(i + 1);
    }
    const auto pixel = [](int X, int Y) {
        const auto first = static_cast<std::uint8_t>(10 * Y + 3 * X + 1);
        return std::vector<std::uint8_t>{first, static_cast<std::uint8_t>(first + 1),
                                         static_cast<std::uint8_t>(first + 2)};
    };
    const auto rows = [&](std::initializer_list<std::pair<int, int>> Order) {
        std::vector<std::uint8_t> bytes;
        for (const auto& [x, y] : Order) {
            const std::vector<std::uint8_t> one = pixel(x, y);
            bytes.insert(bytes.end(), one.begin(), one.end());
        }
        return bytes;
    };
    struct TTurn {
        std::int32_t Degrees;
        std::vector<std::uint8_t> Expected;  // rows top-down, no padding
    };
    const TTurn turns[] = {
        // A quarter turn clockwise: the bottom row becomes the first column.
        {90, rows({{0, 1}, {0, 0}, {1, 1}, {1, 0}, {2, 1}, {2, 0}})},
        {180, rows({{2, 1}, {1, 1}, {0, 1}, {2, 0}, {1, 0}, {0, 0}})},
        {270, rows({{2, 0}, {2, 1}, {1, 0}, {1, 1}, {0, 0}, {0, 1}})},
    };
    for (const TTurn& turn : turns) {
        SCOPED_TRACE(turn.Degrees);
        Engine->LoadPixels(pixels, 3, 2, 3, 10);
        Engine->RotateImage(turn.Degrees);
        EXPECT_EQ(Fakes.Tesseract().image_checksum, Checksum(turn.Expected, turn.Expected.size()));
        EXPECT_EQ(Engine->ImageWidth(), turn.Degrees == 180 ? 3 : 2);
    }
}

}  // namespace
}  // namespace vantor::test
