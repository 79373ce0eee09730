// SPDX-License-Identifier: Apache-2.0
// A few threads on one engine with the real Tesseract and Leptonica of the runtime folder:
// whole-file recognitions of the two test pages, some cancelled from another thread, while
// the engine is closed and initialised again under their feet. Every result must belong to
// the page its thread asked for; a call may fail only because the engine was closed at that
// moment or because its token was cancelled. Then threads that hold the engine across a load
// and a recognition each get their own page.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "tests/support/expect_throw.h"
#include "tests/support/test_token.h"
#include "vantor/ocr/engine.h"
#include "vantor/ocr/errors.h"

namespace vantor::test {
namespace {

using ocr::ETesseractCancelled;
using ocr::ETesseractError;
using ocr::IOcrCancellation;
using ocr::TOcrOptions;
using ocr::TOcrResult;
using ocr::TRect;
using ocr::TTessEngineMode;
using ocr::TTesseractEngine;

const std::filesystem::path kRuntime = VANTOR_RUNTIME_DIR;
const std::filesystem::path kTestdata = VANTOR_TESTDATA_DIR;
// One language keeps the recognitions short.
constexpr char kLanguages[] = "eng";
constexpr std::int32_t kDPI = 300;

struct TPage {
    const char* Name;
    TRect Bounds;
    const char* Word;  // found on this page only
};
constexpr TPage kPages[] = {
    {"phototest", {0, 0, 640, 480}, "quick"},
    {"eurotext", {0, 0, 1024, 800}, "Fuchs"},
};

enum class TStep {
    Recognize,           // RecognizeFile of a random page
    RecognizeCancelled,  // the same, with a token that another thread cancels
    Reopen,              // Close, then Initialize again
};

constexpr int kThreads = 4;
// What each thread does, in order.
const std::vector<TStep> kPlans[kThreads] = {
    // Closes the engine between two recognitions of its own.
    {TStep::Recognize, TStep::Reopen, TStep::Recognize},
    // Its token is cancelled while its recognition runs or waits for the lock.
    {TStep::Recognize, TStep::RecognizeCancelled, TStep::Recognize},
    // Starts with a cancelled call.
    {TStep::RecognizeCancelled, TStep::Recognize, TStep::Recognize},
    // Closes the engine last, possibly while others still wait for it.
    {TStep::Recognize, TStep::Recognize, TStep::Reopen},
};

const std::string kClosed =
    Failure(typeid(ETesseractError), "Initialize Tesseract before loading an image");
const std::string kCancelled = Failure(typeid(ETesseractCancelled), "OCR cancelled");

std::string RectText(const TRect& Rect) {
    return "(" + std::to_string(Rect.Left) + "," + std::to_string(Rect.Top) + "," +
           std::to_string(Rect.Right) + "," + std::to_string(Rect.Bottom) + ")";
}

struct TFigures {
    std::mutex Lock;
    std::vector<std::string> Lines;
    std::vector<std::string> Problems;
    int Recognized = 0;

    void Note(const std::string& Line, bool Problem) {
        std::lock_guard lock(Lock);
        (Problem ? Problems : Lines).push_back(Line);
    }
};

// One RecognizeFile; a cancelled one has a canceller that waits until the recognition is
// about to start (or the call is over), then lets it run for a random while and cancels.
void RecognizePage(TTesseractEngine& Engine, const TPage& Page, bool Cancelled, int Delay,
                   const std::string& Who, TFigures& Figures) {
    auto token = Cancelled ? std::make_shared<TTestToken>() : nullptr;
    std::atomic<bool> over{false};
    std::thread canceller;
    if (token) {
        canceller = std::thread([&] {
            while (token->Asked() == 0 && !over.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(Delay));
            token->Request();
        });
    }
    const std::string what = Who + " " + Page.Name +
                             (token ? " (cancelled after " + std::to_string(Delay) + " ms)" : "");
    std::string outcome;
    bool problem = false;
    try {
        const TOcrResult result =
            Engine.RecognizeFile((kTestdata / (std::string(Page.Name) + ".tif")).string(),
                                 TOcrOptions::Default(), kDPI, token);
        if (result.Bounds != Page.Bounds || result.Text.find(Page.Word) == std::string::npos ||
            result.Words.empty()) {
            problem = true;
            outcome = "not its page: bounds " + RectText(result.Bounds) + ", text \"" +
                      result.Text + "\"";
        } else {
            outcome = "ok in " + std::to_string(result.ElapsedMS) + " ms";
            std::lock_guard lock(Figures.Lock);
            ++Figures.Recognized;
        }
    } catch (...) {
        outcome = Describe(std::current_exception());
        problem = outcome != kClosed && !(token && outcome == kCancelled);
    }
    over = true;
    if (canceller.joinable()) {
        canceller.join();
    }
    Figures.Note(what + ": " + outcome, problem);
}

TEST(RealEngineStress, ThreadsShareOneEngineWhileItIsClosedAndCancelled) {
    const std::string tesseract = (kRuntime / VANTOR_TOOL_TESSERACT_FILE).string();
    const std::string leptonica = (kRuntime / VANTOR_TOOL_LEPTONICA_FILE).string();
    const std::string tessdata = (kRuntime / "tessdata").string();

    std::uint64_t seed = std::random_device{}();
    if (const char* text = std::getenv("VANTOR_STRESS_SEED"); text != nullptr && *text != '\0') {
        seed = std::strtoull(text, nullptr, 10);
    }
    SCOPED_TRACE("seed " + std::to_string(seed));

    auto engine = std::make_unique<TTesseractEngine>(tesseract, leptonica);
    engine->Initialize(tessdata, kLanguages, TTessEngineMode::temLSTM);

    TFigures figures;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937_64 random(seed * 1000003u + static_cast<std::uint64_t>(t));
            std::uniform_int_distribution<std::size_t> page(0, std::size(kPages) - 1);
            std::uniform_int_distribution<int> delay(10, 150);
            const std::string who = "thread " + std::to_string(t);
            for (const TStep step : kPlans[t]) {
                try {
                    switch (step) {
                        case TStep::Recognize:
                        case TStep::RecognizeCancelled:
                            RecognizePage(*engine, kPages[page(random)],
                                          step == TStep::RecognizeCancelled, delay(random), who,
                                          figures);
                            break;
                        case TStep::Reopen:
                            engine->Close();
                            engine->Initialize(tessdata, kLanguages, TTessEngineMode::temLSTM);
                            figures.Note(who + " closed and initialised the engine", false);
                            break;
                    }
                } catch (...) {
                    figures.Note(who + ": " + Describe(std::current_exception()), true);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    engine.reset();

    std::printf("real stress: %d threads, seed %llu, %lld ms\n", kThreads,
                static_cast<unsigned long long>(seed), static_cast<long long>(took.count()));
    for (const std::string& line : figures.Lines) {
        std::printf("  %s\n", line.c_str());
    }
    std::fflush(stdout);
    for (const std::string& problem : figures.Problems) {
        ADD_FAILURE() << problem;
    }
    // Most recognitions run on an open engine; the run checked at least one page.
    EXPECT_GT(figures.Recognized, 0);
}

// Each thread holds the engine across its own load and recognition, as an embedder sharing
// one engine must: every result is of the page that thread loaded, never of another thread's.
TEST(RealEngineStress, HoldingTheEngineKeepsEachThreadsLoadAndRecognitionTogether) {
    TTesseractEngine engine((kRuntime / VANTOR_TOOL_TESSERACT_FILE).string(),
                            (kRuntime / VANTOR_TOOL_LEPTONICA_FILE).string());
    engine.Initialize((kRuntime / "tessdata").string(), kLanguages, TTessEngineMode::temLSTM);
    std::vector<std::string> problems(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const TPage& page = kPages[t % 2];
            try {
                const std::scoped_lock hold(engine);
                engine.LoadFile((kTestdata / (std::string(page.Name) + ".tif")).string(), kDPI);
                const TOcrResult result = engine.Recognize(TOcrOptions::Default());
                if (result.Bounds != page.Bounds ||
                    result.Text.find(page.Word) == std::string::npos) {
                    problems[static_cast<std::size_t>(t)] =
                        std::string("loaded ") + page.Name + ", recognised " +
                        RectText(result.Bounds) + ": " + result.Text.substr(0, 60);
                }
            } catch (...) {
                problems[static_cast<std::size_t>(t)] = Describe(std::current_exception());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(problems[static_cast<std::size_t>(t)], "") << "thread " << t;
    }
}

}  // namespace
}  // namespace vantor::test
