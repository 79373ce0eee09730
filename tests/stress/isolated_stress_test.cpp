// SPDX-License-Identifier: Apache-2.0
// Threads sharing one isolated engine over the fake libraries: loads of each thread's own
// image, recognitions with and without the engine held across the load, batches, tokens that
// stop a recognition under way, and clearing, all at once. The worker serves one call at a
// time; what this shows is that the engine's side (its lock, its reader thread, the state it
// mirrors) keeps every result with the image it was made from. Labelled "concurrency", so it
// also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/expect_throw.h"
#include "tests/support/fake_images.h"
#include "tests/support/isolated_fakes.h"
#include "tests/support/test_files.h"
#include "tests/support/test_token.h"
#include "vantor/ocr/isolated_engine.h"

namespace vantor::test {
namespace {

using ocr::TIsolatedEngine;
using ocr::TOcrOptions;
using ocr::TOcrRegion;
using ocr::TRect;

constexpr int kThreads = 4;
constexpr int kOperations = 60;

TEST(IsolatedStress, ThreadsShareOneIsolatedEngine) {
    const TTempFolder temp("vantor-isolated-stress");
    const std::string tessdata = temp.Folder("tessdata").string();
    // Each recognition asks its monitor a few times over a few milliseconds.
    const TIsolatedFakes fakes(temp.Path(),
                               "word 1 1 5 5 90 - BPL a\nrecognize_sleep_ms 4\ncancel_polls 4\n");
    const std::unique_ptr<TIsolatedEngine> isolated = fakes.MakeEngine();
    TIsolatedEngine& engine = *isolated;
    engine.Initialize(tessdata, "eng", ocr::TTessEngineMode::temLSTM);

    const auto work = [&](int Thread) {
        std::mt19937 random(static_cast<unsigned>(20261214 + Thread));
        const std::int32_t width = 40 + 8 * Thread;
        const TRect own{0, 0, width, 30};
        const std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * 30, 0x80);
        const std::vector<std::uint8_t> encoded = FakeImageBytes(width, 30);
        // What another thread's call may do to this one's: clear the image under it.
        const auto allowed = [](const std::string& Outcome) {
            return Outcome ==
                       Failure(typeid(ocr::ETesseractError), "Load an image before recognition") ||
                   Outcome == Failure(typeid(ocr::ETesseractCancelled), "OCR cancelled");
        };
        for (int i = 0; i < kOperations; ++i) {
            std::string outcome = "ok";
            try {
                switch (random() % 5) {
                    case 0: {
                        const std::scoped_lock hold(engine);
                        engine.LoadPixels(pixels, width, 30, 1, width);
                        EXPECT_EQ(engine.Recognize(TOcrOptions{}).Bounds, own);
                        break;
                    }
                    case 1: {
                        const std::scoped_lock hold(engine);
                        engine.LoadEncodedImage(encoded);
                        const std::vector<ocr::TOcrResult> batch = engine.RecognizeRegions(
                            {TOcrRegion::Create("all", TRect{}, TOcrOptions{}),
                             TOcrRegion::Create("corner", TRect{0, 0, 10, 10}, TOcrOptions{})});
                        EXPECT_EQ(batch.at(0).Bounds, own);
                        EXPECT_EQ(batch.at(1).Words.size(), 1U);
                        break;
                    }
                    case 2: {
                        // Stops once inside the recognition.
                        const auto token = std::make_shared<TTestToken>(2);
                        engine.LoadPixels(pixels, width, 30, 1, width);
                        engine.Recognize(TOcrOptions{}, token);
                        break;
                    }
                    case 3:
                        engine.ClearImage();
                        break;
                    default: {
                        // Without the hold, the image may be any thread's, whole.
                        engine.LoadPixels(pixels, width, 30, 1, width);
                        const TRect bounds = engine.Recognize(TOcrOptions{}).Bounds;
                        EXPECT_EQ(bounds.Bottom - bounds.Top, 30);
                        break;
                    }
                }
            } catch (...) {
                outcome = Describe(std::current_exception());
            }
            if (outcome != "ok") {
                EXPECT_TRUE(allowed(outcome)) << "thread " << Thread << ": " << outcome;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(work, t);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_TRUE(engine.Initialized());
}

}  // namespace
}  // namespace vantor::test
