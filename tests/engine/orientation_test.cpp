// SPDX-License-Identifier: Apache-2.0
// Orientation: the second recogniser with the orientation data, what DetectOrientation
// answers, RotateImage turning raw and decoded images, and DeskewImage straightening them with
// Leptonica's skew finder; through both back ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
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

// What the skew finder is scripted to do, in this process's fake and in a worker's.
struct TSkewRow {
    const char* Name;
    std::optional<std::string> Skew;  // FAKE_LEPTONICA_SKEW: degrees, or "fail"; none: no skew
    float Angle;                      // what DeskewImage answers
    bool Straightened;                // a new image replaces the current one
    const char* Error;                // or the message it raises
};

const TSkewRow kSkewRows[] = {
    {"NoSkewFound", std::nullopt, 0, false, nullptr},
    {"SkewFound", "-2.5", -2.5F, true, nullptr},
    {"FinderFails", "fail", 0, false, "Leptonica cannot straighten the image"},
};

class Straightening : public TOnBothBackEnds<TSkewRow> {
  protected:
    void SetUp() override {
        FSkew.emplace("FAKE_LEPTONICA_SKEW", Row().Skew);
        TOnBothBackEnds::SetUp();
        FakeLeptonica& lept = Fakes.Leptonica();
        lept.skew_found = Row().Straightened ? 1 : 0;
        lept.skew_angle = Row().Straightened ? std::stof(*Row().Skew) : 0;
        lept.deskew_returns_null = Row().Error != nullptr ? 1 : 0;
    }

    // Straightens the current image as the row scripts it, with the engine's answer and the
    // properties after it; the image stays the one Tesseract recognises either way.
    void ExpectStraightened(std::int32_t Width, std::int32_t Height) {
        if (Row().Error != nullptr) {
            ExpectThrowMessage<ocr::ETesseractError>([&] { Engine->DeskewImage(); }, Row().Error);
        } else {
            EXPECT_EQ(Engine->DeskewImage(), Row().Angle);
        }
        const TLog calls = Calls();
        EXPECT_TRUE(Contains(calls, "pixFindSkewAndDeskew 0")) << ::testing::PrintToString(calls);
        const std::string handed =
            "TessBaseAPISetImage2 " + std::to_string(Width) + " " + std::to_string(Height);
        EXPECT_EQ(Contains(calls, handed), Row().Straightened) << ::testing::PrintToString(calls);
        EXPECT_EQ(Engine->ImageWidth(), Width);
        EXPECT_EQ(Engine->ImageHeight(), Height);
        EXPECT_EQ(Engine->PageCount(), 1);
        EXPECT_EQ(Engine->Recognize(ocr::TOcrOptions{}).Bounds, (ocr::TRect{0, 0, Width, Height}));
        ClearCalls();
    }

  private:
    std::optional<TScopedVariable> FSkew;
};

TEST_P(Straightening, DecodedAndRawImagesKeepTheirSizeAndTheRecogniserGetsTheResult) {
    ExpectThrowMessage<ocr::ETesseractError>([&] { Engine->DeskewImage(); },
                                             "Initialize Tesseract before straightening an image");
    Initialize();
    ExpectThrowMessage<ocr::ETesseractError>([&] { Engine->DeskewImage(); },
                                             "Load an image before straightening it");
    EXPECT_FALSE(Contains(Calls(), "pixFindSkewAndDeskew 0"));
    LoadEncoded(30, 20);
    ExpectStraightened(30, 20);
    // Raw pixels go to Leptonica as an image of their own; unless straightened, Tesseract keeps
    // the raw copy it has.
    LoadGray(12, 7);
    ExpectStraightened(12, 7);
    EXPECT_EQ(Contains(Calls(), "TessBaseAPISetImage 12 7 1 12"), false);
    // A turn after a straightening turns the straightened image.
    Engine->RotateImage(90);
    EXPECT_EQ(Engine->ImageWidth(), 7);
    EXPECT_EQ(Engine->Recognize(ocr::TOcrOptions{}).Bounds, (ocr::TRect{0, 0, 7, 12}));
}

INSTANTIATE_TEST_SUITE_P(Rows, Straightening, OnBothBackEnds(kSkewRows), TRowOnBackEndName());

// Raw pixels reach the skew finder as the image Tesseract makes of them: rows of whole 32-bit
// words, Gray8 four pixels to a word from the most significant byte, colour as 0xRRGGBBAA
// (alpha 0 for RGB24); the stride's padding stays out and the words' tails are 0.
TEST_F(TEngineOnFakes, RawPixelsReachTheSkewFinderAsLeptonicaWords) {
    Initialize();
    struct TCase {
        const char* Name;
        std::int32_t Width;
        std::int32_t Height;
        std::int32_t BytesPerPixel;
        std::int32_t Stride;
        int Depth;
        std::vector<std::uint32_t> Words;  // pixel (x, y) of the pattern holds 10y + x + 1 ...
    };
    const TCase cases[] = {
        // 5 pixels a row: two words, the second holding one pixel.
        {"Gray8", 5, 2, 1, 7, 8, {0x01020304, 0x05000000, 0x0B0C0D0E, 0x0F000000}},
        {"RGB24", 2, 2, 3, 7, 32, {0x01020300, 0x04050600, 0x0B0C0D00, 0x0E0F1000}},
        {"RGBA32", 2, 1, 4, 9, 32, {0x01020304, 0x05060708}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Row y's bytes are 10y + 1, 10y + 2, ...; padding bytes 0xEE must not be read.
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.Stride * c.Height), 0xEE);
        for (std::int32_t y = 0; y < c.Height; ++y) {
            for (std::int32_t i = 0; i < c.Width * c.BytesPerPixel; ++i) {
                pixels[static_cast<std::size_t>(y * c.Stride + i)] =
                    static_cast<std::uint8_t>(10 * y + i + 1);
            }
        }
        Engine->LoadPixels(pixels, c.Width, c.Height, c.BytesPerPixel, c.Stride);
        EXPECT_EQ(Engine->DeskewImage(), 0);
        EXPECT_EQ(Fakes.Leptonica().deskew_depth, c.Depth);
        EXPECT_EQ(Fakes.Leptonica().deskew_checksum,
                  FakeChecksum(reinterpret_cast<const unsigned char*>(c.Words.data()),
                               c.Words.size() * sizeof(std::uint32_t)));
    }
}

}  // namespace
}  // namespace vantor::test
