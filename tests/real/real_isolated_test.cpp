// SPDX-License-Identifier: Apache-2.0
// The isolated engine over the real Tesseract and Leptonica: the words of the in-process
// engine, and a deadline and a token that hold while Tesseract analyses the layout of a page
// of noise, which it does without asking its monitor.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/real/leptonica_pixels.h"
#include "tests/real/real_support.h"
#include "tests/support/expect_throw.h"
#include "tests/support/test_files.h"
#include "tests/support/test_platform.h"
#include "tests/support/test_token.h"
#include "vantor/ocr/engine.h"
#include "vantor/ocr/isolated_engine.h"
#include "vantor/ocr/ocr_pool.h"

namespace vantor::test {
namespace {

using ocr::TIsolatedEngine;
using ocr::TOcrOptions;
using ocr::TOcrResult;
using ocr::TRect;
using ocr::TTessEngineMode;
using ocr::TTesseractEngine;

constexpr char kLanguages[] = "deu+eng";
constexpr std::int32_t kDPI = 300;

std::unique_ptr<TIsolatedEngine> IsolatedEngine() {
    ocr::TIsolationSettings settings;
    settings.WorkerPath = VANTOR_WORKER_PATH;
    auto engine =
        std::make_unique<TIsolatedEngine>(RuntimeTesseract(), RuntimeLeptonica(), settings);
    engine->Initialize(RuntimeTessdata(), kLanguages, TTessEngineMode::temLSTM);
    return engine;
}

// Every page of the test data, whole and one rectangle of it, as an engine recognises them.
std::vector<TOcrResult> RecogniseTheTestPages(ocr::IOcrEngine& Engine) {
    std::vector<TOcrResult> results;
    for (const auto& [page, number] :
         {std::pair{"phototest", 0}, {"eurotext", 0}, {"twopages", 0}, {"twopages", 1}}) {
        Engine.LoadFile(PagePath(page), kDPI, number);
        results.push_back(Engine.Recognize(TOcrOptions::Default()));
        results.push_back(Engine.RecognizeRegion(TRect{0, 0, 400, 200}, TOcrOptions::Default()));
    }
    for (TOcrResult& result : results) {
        result.ElapsedMS = 0;
    }
    return results;
}

TEST(RealIsolated, GivesTheWordsOfTheInProcessEngine) {
    TTesseractEngine inProcess(RuntimeTesseract(), RuntimeLeptonica());
    inProcess.Initialize(RuntimeTessdata(), kLanguages, TTessEngineMode::temLSTM);
    const std::vector<TOcrResult> expected = RecogniseTheTestPages(inProcess);
    const auto isolated = IsolatedEngine();
    EXPECT_EQ(isolated->Version(), inProcess.Version());
    const std::vector<TOcrResult> results = RecogniseTheTestPages(*isolated);
    ASSERT_EQ(results.size(), expected.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i].Text, expected[i].Text);
        EXPECT_TRUE(results[i] == expected[i]);
    }
    EXPECT_FALSE(expected.front().Words.empty());
}

// A pool of two workers gives each page of a file the result one engine gives it.
TEST(RealPool, GivesEachPageTheResultOfOneEngine) {
    const auto bytes = std::make_shared<const std::vector<std::uint8_t>>([] {
        const std::string text = ReadFile(PagePath("twopages"));
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }());
    ASSERT_EQ(ocr::EncodedPageCount(*bytes), 2);
    const auto engine = IsolatedEngine();
    std::vector<TOcrResult> expected;
    for (std::int32_t page = 0; page < 2; ++page) {
        engine->LoadEncodedImage(bytes, kDPI, page);
        expected.push_back(engine->Recognize(TOcrOptions::Default()));
    }
    ocr::TIsolationSettings settings;
    settings.WorkerPath = VANTOR_WORKER_PATH;
    ocr::TOcrPool pool(RuntimeTesseract(), RuntimeLeptonica(), 2, settings);
    pool.Initialize(RuntimeTessdata(), kLanguages, TTessEngineMode::temLSTM);
    // Each page twice, so that both workers recognise both.
    std::vector<std::future<TOcrResult>> results;
    for (const std::int32_t page : {0, 1, 0, 1}) {
        results.push_back(pool.Submit(bytes, kDPI, page, TOcrOptions::Default()));
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        TOcrResult result = results[i].get();
        result.ElapsedMS = expected[i % 2].ElapsedMS;
        EXPECT_TRUE(result == expected[i % 2]);
    }
    EXPECT_FALSE(expected.front().Words.empty());
}

// Random grey pixels: Tesseract spends many seconds on their layout before it recognises a
// word, without asking its monitor.
std::vector<std::uint8_t> Noise(std::int32_t Side) {
    std::mt19937 random(20261214);
    const auto side = static_cast<std::size_t>(Side);
    std::vector<std::uint8_t> pixels(side * side);
    for (std::uint8_t& pixel : pixels) {
        pixel = static_cast<std::uint8_t>(random() & 0xFF);
    }
    return pixels;
}

TEST(RealIsolated, ADeadlineAndATokenHoldWhileTesseractAnalysesTheLayout) {
    constexpr std::int32_t side = 4000;
    const std::vector<std::uint8_t> noise = Noise(side);
    const auto engine = IsolatedEngine();

    engine->LoadPixels(noise, side, side, 1, side, kDPI);
    TOcrOptions options = TOcrOptions::Default();
    options.TimeoutMS = 300;
    ExpectThrowMessage<ocr::ETesseractTimeout>([&] { engine->Recognize(options); },
                                               "OCR deadline exceeded");

    engine->LoadPixels(noise, side, side, 1, side, kDPI);
    const auto token = std::make_shared<TTestToken>();
    std::thread requester([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        token->Request();
    });
    ExpectThrowMessage<ocr::ETesseractCancelled>(
        [&] { engine->Recognize(TOcrOptions::Default(), token); }, "OCR cancelled");
    requester.join();

    // A new worker, initialised as before, recognises the next page.
    engine->LoadFile(PagePath("phototest"), kDPI);
    EXPECT_FALSE(engine->Recognize(TOcrOptions::Default()).Words.empty());
}

// The deadline of RecognizeFile covers the file's read, its transfer and its decoding as well
// as the recognition; a noise page as a file of its own.
TEST(RealIsolated, RecognizeFileHoldsItsDeadlineOnALargeFile) {
    constexpr std::int32_t side = 4000;
    const std::vector<std::uint8_t> noise = Noise(side);
    const TTempFolder folder;
    const std::string header =
        "P5\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n";
    WriteFile(folder / "noise.pgm",
              header + std::string(reinterpret_cast<const char*>(noise.data()), noise.size()));
    const auto engine = IsolatedEngine();
    TOcrOptions options = TOcrOptions::Default();
    options.TimeoutMS = 500;
    ExpectThrowMessage<ocr::ETesseractTimeout>(
        [&] { engine->RecognizeFile((folder / "noise.pgm").string(), options, kDPI); },
        "OCR deadline exceeded");
}

// A limit too small for Tesseract and its languages names itself.
TEST(RealIsolated, AMemoryLimitTooSmallForTheLanguagesSaysSo) {
    if (kSanitized) {
        GTEST_SKIP() << "a sanitizer's runtime reserves more address space than any limit";
    }
    if (kWindows) {
        GTEST_SKIP() << "the figure is Linux's address space, and Wine does not hold a job "
                        "object's memory limit";
    }
    ocr::TIsolationSettings settings;
    settings.WorkerPath = VANTOR_WORKER_PATH;
    settings.MemoryLimit = std::uint64_t{90} << 20;
    TIsolatedEngine engine(RuntimeTesseract(), RuntimeLeptonica(), settings);
    const std::string message =
        ThrownMessage<ocr::ETesseractError>([&] {
            engine.Initialize(RuntimeTessdata(), kLanguages, TTessEngineMode::temLSTM);
        }).value_or("nothing raised");
    EXPECT_TRUE(message.starts_with("The OCR worker exceeded its memory limit of " +
                                    std::to_string(settings.MemoryLimit) + " bytes"))
        << message;
}

// A strip of text 32767 pixels wide, the widest image Tesseract takes, fails one of
// Tesseract's own assertions, which aborts the process that runs it: here the worker.
TEST(RealIsolated, AnAbortInsideTesseractStaysInTheWorker) {
    const TRawImage page = DecodeWithLeptonica(RuntimeLeptonica(), PagePath("phototest"), 1, 0);
    constexpr std::int32_t width = 32767;
    const auto columns = static_cast<std::size_t>(width);
    const auto rows = static_cast<std::size_t>(page.Height);
    const auto stride = static_cast<std::size_t>(page.Stride);
    const auto pageWidth = static_cast<std::size_t>(page.Width);
    std::vector<std::uint8_t> strip(columns * rows);
    for (std::size_t y = 0; y < rows; ++y) {
        for (std::size_t x = 0; x < columns; ++x) {
            strip[y * columns + x] = page.Pixels[y * stride + x % pageWidth];
        }
    }
    const auto engine = IsolatedEngine();
    engine->LoadPixels(strip, width, page.Height, 1, width, kDPI);
    const std::string message = ThrownMessage<ocr::ETesseractError>([&] {
                                    engine->Recognize(TOcrOptions::Default());
                                }).value_or("nothing raised");
    EXPECT_TRUE(message.starts_with("The OCR worker ended unexpectedly (")) << message;
    EXPECT_NE(message.find("Assert failed"), std::string::npos) << message;

    engine->LoadFile(PagePath("phototest"), kDPI);
    EXPECT_FALSE(engine->Recognize(TOcrOptions::Default()).Words.empty());
}

}  // namespace
}  // namespace vantor::test
