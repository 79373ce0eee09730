// SPDX-License-Identifier: Apache-2.0
// What the engine promises around its calls into the libraries: on x86-64 every call made by
// Initialize and by an image loader runs with all six floating-point exceptions masked, and
// the caller gets its own MXCSR back whatever happened; the engine's lock is re-entrant and
// admits several threads to one engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_paths.h"
#include "tests/support/fake_images.h"
#include "tests/support/fake_libraries.h"
#include "tests/support/floating_point_state.h"
#include "tests/support/test_files.h"
#include "tests/support/test_token.h"
#include "vantor/ocr/engine.h"
#include "vantor/ocr/errors.h"

namespace vantor::test {
namespace {

using ocr::TTessEngineMode;
using ocr::TTesseractEngine;

constexpr TTessEngineMode kLSTM = TTessEngineMode::temLSTM;

using namespace fp;

// Sits between the fakes and the harness's log: notes the MXCSR each library call ran with
// (the fakes call their log sink on the calling thread, inside the call), then passes the line
// on. The harness keeps its log.
class TCsrWatch {
  public:
    explicit TCsrWatch(TFakeLibraries& Fakes)
        : FTesseract(Fakes.Tesseract()), FLeptonica(Fakes.Leptonica()) {
        FNextTesseract = {FTesseract.frame.log_sink, FTesseract.frame.log_context};
        FNextLeptonica = {FLeptonica.frame.log_sink, FLeptonica.frame.log_context};
        FTesseract.frame.log_context = &FNextTesseract;
        FLeptonica.frame.log_context = &FNextLeptonica;
        FNextTesseract.Watch = this;
        FNextLeptonica.Watch = this;
        FTesseract.frame.log_sink = &Note;
        FLeptonica.frame.log_sink = &Note;
    }
    ~TCsrWatch() {
        FTesseract.frame.log_sink = FNextTesseract.Sink;
        FTesseract.frame.log_context = FNextTesseract.Context;
        FLeptonica.frame.log_sink = FNextLeptonica.Sink;
        FLeptonica.frame.log_context = FNextLeptonica.Context;
    }
    TCsrWatch(const TCsrWatch&) = delete;
    TCsrWatch& operator=(const TCsrWatch&) = delete;

    // The calls since the last Take, each with its MXCSR less the status flags.
    std::vector<std::pair<std::string, std::uint32_t>> Take() {
        std::lock_guard lock(FLock);
        return std::exchange(FSeen, {});
    }

  private:
    struct TNext {
        FakeLogSink Sink = nullptr;
        void* Context = nullptr;
        TCsrWatch* Watch = nullptr;
    };

    static void Note(void* Context, const char* Line) {
        const std::uint32_t csr = ControlState();
        auto* next = static_cast<TNext*>(Context);
        {
            std::lock_guard lock(next->Watch->FLock);
            next->Watch->FSeen.emplace_back(Line, csr);
        }
        if (next->Sink != nullptr) {
            next->Sink(next->Context, Line);
        }
    }

    FakeTesseract& FTesseract;
    FakeLeptonica& FLeptonica;
    TNext FNextTesseract;
    TNext FNextLeptonica;
    std::mutex FLock;
    std::vector<std::pair<std::string, std::uint32_t>> FSeen;
};

struct TRun {
    std::string Error;  // the library exception's message; empty when the call succeeded
    std::uint32_t After = 0;
};

// Runs `Body` as a caller with MXCSR `Caller` and reports MXCSR afterwards.
template <class Body>
TRun RunStep(std::uint32_t Caller, Body&& BodyCall) {
    TRun run;
    run.After = RunAsCaller(Caller, [&] {
        try {
            BodyCall();
        } catch (const ocr::Exception& error) {
            run.Error = error.Message();
        }
    });
    return run;
}

// The caller's MXCSR, as a host might leave it.
struct TCallerRow {
    const char* Comment;
    std::uint32_t Csr;
};
const TCallerRow kCallerStates[] = {
    {"invalid, zero-divide and overflow unmasked; round toward zero; FTZ and DAZ",
     kDenormalMask | kUnderflowMask | kPrecisionMask | kRoundTowardZero | kFlushToZero |
         kDenormalsAreZero},
    // Precision stays masked: with it unmasked, inexact results in ordinary C++ code (the
    // standard library's own container growth, say) trap long before any library call.
    {"every exception but precision unmasked, round up", kPrecisionMask | kRoundUp},
};

TEST(EngineFloatingPoint, LibraryCallsRunMaskedAndTheCallersStateComesBack) {
    if (!kExamined) {
        GTEST_SKIP() << "the exception-mask register is only examined on x86-64";
    }
    for (const TCallerRow& state : kCallerStates) {
        SCOPED_TRACE(state.Comment);
        const std::uint32_t inside = state.Csr | kExceptionMasks;
        const TTempFolder temp;
        const std::string tessdata = temp.Folder("tessdata").string();
        TFakeLibraries fakes;
        TCsrWatch watch(fakes);

        // Each step: what to script, the call, whether it fails, and whether it calls the fakes
        // at all.
        TTesseractEngine missing((temp.Path() / "libvantor-missing.so").string(),
                                 kFakeLeptonicaPath);
        TTesseractEngine engine(kFakeTesseractPath, kFakeLeptonicaPath);
        struct TStep {
            const char* Comment;
            std::function<void()> Script;
            std::function<void()> Call;
            bool Fails;
            bool CallsTheFakes;
        };
        const auto initialize = [&] { engine.Initialize(tessdata, "deu+eng", kLSTM); };
        const TStep steps[] = {
            {"the library cannot be loaded", [] {},
             [&] { missing.Initialize(tessdata, "deu+eng", kLSTM); }, true, false},
            {"TessBaseAPICreate answers null",
             [&] { fakes.Tesseract().create_returns_null = true; }, initialize, true, true},
            {"TessBaseAPIInit2 fails",
             [&] {
                 fakes.Tesseract().create_returns_null = false;
                 fakes.Tesseract().init_result = -1;
             },
             initialize, true, true},
            {"Initialize succeeds", [&] { fakes.Tesseract().init_result = 0; }, initialize, false,
             true},
            {"an encoded image loads Leptonica and is decoded", [] {},
             [&] { engine.LoadEncodedImage(FakeImageBytes(40, 30)); }, false, true},
            {"raw pixels", [] {},
             [&] {
                 const std::vector<std::uint8_t> pixels(40 * 30, 0x80);
                 engine.LoadPixels(pixels, 40, 30, 1, 40);
             },
             false, true},
        };
        for (const TStep& step : steps) {
            SCOPED_TRACE(step.Comment);
            step.Script();
            watch.Take();
            const TRun run = RunStep(state.Csr, step.Call);
            EXPECT_EQ(run.Error.empty(), !step.Fails) << run.Error;
            EXPECT_EQ(run.After, state.Csr) << std::hex << run.After;
            const auto seen = watch.Take();
            EXPECT_EQ(seen.empty(), !step.CallsTheFakes);
            for (const auto& [line, csr] : seen) {
                EXPECT_EQ(csr, inside) << line << ": MXCSR 0x" << std::hex << csr;
            }
        }
    }
}

TEST(EngineLock, IsReentrantForCallsFromInsideTheEngine) {
    const TTempFolder temp;
    TFakeLibraries fakes;
    fakes.Tesseract().cancel_polls = 1;
    TTesseractEngine engine(kFakeTesseractPath, kFakeLeptonicaPath);
    engine.Initialize(temp.Folder("tessdata").string(), "deu+eng", kLSTM);
    engine.LoadEncodedImage(FakeImageBytes(40, 30));
    // The token asks the engine for its version whenever the engine asks it, that is from
    // inside a recognition while the same thread holds the engine's lock.
    std::vector<std::string> versions;
    const auto token = std::make_shared<TTestToken>(INT_MAX, TTestToken::TYes::Cancel,
                                                    [&] { versions.push_back(engine.Version()); });

    engine.Recognize(ocr::TOcrOptions::Default(), token);
    EXPECT_EQ(fakes.Tesseract().cancel_calls, 1);
    // Before recognition, from Tesseract's poll, and after recognition.
    EXPECT_EQ(versions, (std::vector<std::string>(3, "5.3.0")));
}

TEST(EngineLock, AdmitsTwoThreadsToOneEngine) {
    constexpr int kRounds = 200;
    const TTempFolder temp;
    TFakeLibraries fakes;
    TTesseractEngine engine(kFakeTesseractPath, kFakeLeptonicaPath);
    engine.Initialize(temp.Folder("tessdata").string(), "deu+eng", kLSTM);
    fakes.ClearLog();

    std::thread variables([&] {
        for (int i = 0; i < kRounds; ++i) {
            engine.SetVariable("user_defined_dpi", "300");
            engine.Version();
        }
    });
    std::thread images([&] {
        const std::vector<std::uint8_t> pixels(40 * 30, 0x80);
        for (int i = 0; i < kRounds; ++i) {
            engine.LoadPixels(pixels, 40, 30, 1, 40);
            engine.ClearImage();
            engine.Version();
        }
    });
    variables.join();
    images.join();

    // Every call reached the fakes exactly once, none with a stale or foreign handle.
    const std::vector<std::string> log = fakes.Log();
    const auto count = [&](const std::string& Line) {
        return std::count(log.begin(), log.end(), Line);
    };
    EXPECT_EQ(count("TessBaseAPISetVariable user_defined_dpi 300"), kRounds);
    EXPECT_EQ(count("TessBaseAPISetImage 40 30 1 40"), kRounds);
    EXPECT_EQ(count("TessVersion"), 2 * kRounds);
    EXPECT_EQ(fakes.Tesseract().variable_count, kRounds);
    EXPECT_EQ(fakes.Tesseract().frame.invalid_calls, 0);
    EXPECT_TRUE(engine.Initialized());
    EXPECT_EQ(engine.ImageWidth(), 0);
}

}  // namespace
}  // namespace vantor::test
