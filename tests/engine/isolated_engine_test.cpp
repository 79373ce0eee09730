// SPDX-License-Identifier: Apache-2.0
// TIsolatedEngine on the fake libraries. The worker loads the fakes in its own process, so
// they are scripted through a script file named by FAKE_TESSERACT_SCRIPT, which every worker
// started afterwards reads, and their calls are read from the log file the script names.
// What the isolated engine must give, it is compared with: the in-process engine on the same
// script, here in this process.
#include <gtest/gtest.h>

#ifdef _WIN32
#include "os/text_win32.h"  // <windows.h> as the library's Win32 files include it
#endif

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/isolated/worker_protocol.h"
#include "tests/support/engine_on_fakes.h"
#include "tests/support/expect_throw.h"
#include "tests/support/fake_images.h"
#include "tests/support/fake_libraries.h"
#include "tests/support/image_headers.h"
#include "tests/support/isolated_fakes.h"
#include "tests/support/ordered_lines.h"
#include "tests/support/test_files.h"
#include "tests/support/test_platform.h"
#include "tests/support/test_token.h"
#include "vantor/ocr/engine.h"
#include "vantor/ocr/isolated_engine.h"

namespace vantor::test {
namespace {

namespace fs = std::filesystem;
using ocr::TIsolatedEngine;
using ocr::TTesseractEngine;

// A page of scripted words, as both engines get it.
const std::string kPage =
    "page_text Ein Wort\\nzwei\n"
    "mean_confidence 87\n"
    "word 2 3 20 12 91.25 10 BPL Ein\n"
    "word 22 3 38 12 88.5 - - Wort\n"
    "word 2 15 25 28 77 12 L zwei\n";

class Isolated : public ::testing::Test {
  protected:
    void SetScript(const std::string& Text) const { Fakes.SetScript(Text); }
    std::unique_ptr<TIsolatedEngine> MakeEngine(std::uint64_t MemoryLimit = 0) const {
        return Fakes.MakeEngine(MemoryLimit);
    }
    std::vector<std::string> Calls() const { return Fakes.Calls(); }

    void Prepare(ocr::IOcrEngine& Engine) const {
        Engine.Initialize(Tessdata.string(), "eng", ocr::TTessEngineMode::temLSTM);
        const std::vector<std::uint8_t> pixels = Pattern(40 * 30);
        Engine.LoadPixels(pixels, 40, 30, 1, 40);
    }

    TTempFolder Temp{"vantor-isolated"};
    const fs::path Tessdata = Temp.Folder("tessdata");
    const TIsolatedFakes Fakes{Temp.Path()};
};

// What a call gave: "ok" or the exception's class and message.
template <class TCall>
std::string Outcome(TCall&& Call) {
    try {
        Call();
        return "ok";
    } catch (...) {
        return Describe(std::current_exception());
    }
}

std::vector<ocr::TOcrResult> WithoutTimes(std::vector<ocr::TOcrResult> Results) {
    for (ocr::TOcrResult& result : Results) {
        result.ElapsedMS = 0;
    }
    return Results;
}

// Every recognition both engines offer, on one prepared engine each.
std::vector<ocr::TOcrResult> RecogniseEveryWay(ocr::IOcrEngine& Engine) {
    ocr::TOcrOptions noWords;
    noWords.CollectWords = false;
    std::vector<ocr::TOcrResult> results = {
        Engine.Recognize(ocr::TOcrOptions{}),
        Engine.Recognize(noWords),
        Engine.RecognizeRegion(ocr::TRect{10, 5, 30, 25}, ocr::TOcrOptions{}),
    };
    for (ocr::TOcrResult& result : Engine.RecognizeRegions(
             {ocr::TOcrRegion::Create("left", ocr::TRect{0, 0, 20, 30}, ocr::TOcrOptions{}),
              ocr::TOcrRegion::Create("right", ocr::TRect{20, 0, 40, 30}, noWords)})) {
        results.push_back(std::move(result));
    }
    return WithoutTimes(std::move(results));
}

TEST_F(Isolated, GivesTheInProcessEnginesResults) {
    SetScript(kPage);
    std::vector<ocr::TOcrResult> inProcess;
    {
        TFakeLibraries fakes;
        char error[256] = {};
        const TLoadedModule module(kFakeTesseractPath);
        ASSERT_TRUE(module.Require<FakeApplyScriptFn>("FakeTesseractApplyScript")(
            Fakes.ScriptFile.string().c_str(), error, sizeof error))
            << error;
        TTesseractEngine engine(fakes.TesseractPath(), fakes.LeptonicaPath());
        Prepare(engine);
        inProcess = RecogniseEveryWay(engine);
    }
    const auto engine = MakeEngine();
    Prepare(*engine);
    EXPECT_EQ(RecogniseEveryWay(*engine), inProcess);
    ASSERT_EQ(inProcess.front().Words.size(), 3U);
}

// Kept bytes cross to the worker once for all their pages, while that worker holds them. To
// show it, the host's copy is changed after the first page (as a caller must not): later
// pages still come from what crossed. After ClearImage, or once a new worker replaced the
// one that held them, they cross again.
TEST_F(Isolated, KeptBytesCrossOnceForAllTheirPages) {
    // A recognition hangs, so that its deadline replaces the worker.
    SetScript(kPage + "hang_ms 600000\n");
    const auto engine = MakeEngine();
    Prepare(*engine);
    const std::vector<std::uint8_t> threePages = TiffHeaders({{640, 480}, {1024, 800}, {320, 200}});
    const auto bytes = std::make_shared<std::vector<std::uint8_t>>(threePages);
    const ocr::TKeptBytes kept = bytes;
    engine->LoadEncodedImage(kept, 0, 0);
    bytes->assign(threePages.size(), 'x');  // no TIFF file any more
    for (const std::int32_t page : {2, 1}) {
        engine->LoadEncodedImage(kept, 300, page);
        EXPECT_EQ(engine->ImageWidth(), 100 + page);
        EXPECT_EQ(engine->PageCount(), 3);
    }

    engine->ClearImage();
    ExpectThrowMessage<ocr::EArgumentOutOfRangeException>(
        [&] { engine->LoadEncodedImage(kept, 0, 1); },
        "Page 1 is out of range: the image has 1 page");

    *bytes = threePages;
    engine->LoadEncodedImage(kept, 0, 0);
    ocr::TOcrOptions briefly;
    briefly.TimeoutMS = 100;
    EXPECT_THROW(engine->Recognize(briefly), ocr::ETesseractTimeout);
    engine->LoadEncodedImage(kept, 0, 1);
    EXPECT_EQ(engine->ImageWidth(), 101);
}

// Each row runs on a fresh engine of each kind; `Call` gets it prepared or not.
struct TCallRow {
    const char* Name;
    bool Prepared;
    std::function<void(ocr::IOcrEngine&)> Call;
};

TEST_F(Isolated, RaisesWhatTheInProcessEngineRaises) {
    SetScript(kPage + "reject_variable bad_variable\n");
    const std::string tessdata = Tessdata.string();
    const std::string missing = (Temp / "missing").string();
    const std::vector<std::uint8_t> pixels = Pattern(40 * 30);
    const std::vector<std::uint8_t> encoded = FakeImageBytes(40, 30);
    const std::vector<std::uint8_t> garbage = {1, 2, 3};
    const auto lstm = ocr::TTessEngineMode::temLSTM;
    ocr::TOcrOptions negative;
    negative.TimeoutMS = -1;
    ocr::TOcrOptions badMode;
    badMode.PageSegMode = static_cast<ocr::TTessPageSegMode>(20);
    const TCallRow rows[] = {
        TCallRow{"no tessdata", false, [&](ocr::IOcrEngine& E) { E.Initialize(" ", "eng", lstm); }},
        TCallRow{"missing tessdata", false,
                 [&](ocr::IOcrEngine& E) { E.Initialize(missing, "eng", lstm); }},
        TCallRow{"no language", false,
                 [&](ocr::IOcrEngine& E) { E.Initialize(tessdata, "", lstm); }},
        TCallRow{"nothing to load", false,
                 [&](ocr::IOcrEngine& E) { E.Initialize(tessdata, "~eng", lstm); }},
        TCallRow{"bad mode", false,
                 [&](ocr::IOcrEngine& E) {
                     E.Initialize(tessdata, "eng", static_cast<ocr::TTessEngineMode>(9));
                 }},
        TCallRow{"variable first", false, [&](ocr::IOcrEngine& E) { E.SetVariable("a", "b"); }},
        TCallRow{"version first", false, [&](ocr::IOcrEngine& E) { E.Version(); }},
        TCallRow{"pixels first", false,
                 [&](ocr::IOcrEngine& E) { E.LoadPixels(pixels, 40, 30, 1, 40); }},
        TCallRow{"recognise first", false,
                 [&](ocr::IOcrEngine& E) { E.Recognize(ocr::TOcrOptions{}); }},
        TCallRow{"rejected variable", true,
                 [&](ocr::IOcrEngine& E) { E.SetVariable("bad_variable", "1"); }},
        TCallRow{"zero width", true,
                 [&](ocr::IOcrEngine& E) { E.LoadPixels(pixels, 0, 30, 1, 40); }},
        TCallRow{"two bytes a pixel", true,
                 [&](ocr::IOcrEngine& E) { E.LoadPixels(pixels, 40, 30, 2, 80); }},
        TCallRow{"short stride", true,
                 [&](ocr::IOcrEngine& E) { E.LoadPixels(pixels, 40, 30, 1, 39); }},
        TCallRow{"short buffer", true,
                 [&](ocr::IOcrEngine& E) { E.LoadPixels(pixels, 40, 31, 1, 40); }},
        TCallRow{"negative resolution", true,
                 [&](ocr::IOcrEngine& E) { E.LoadPixels(pixels, 40, 30, 1, 40, -1); }},
        TCallRow{"too wide", true,
                 [&](ocr::IOcrEngine& E) {
                     E.LoadPixels(std::vector<std::uint8_t>(40000), 40000, 1, 1, 40000);
                 }},
        TCallRow{"empty file", true,
                 [&](ocr::IOcrEngine& E) { E.LoadEncodedImage(std::span<const std::uint8_t>()); }},
        TCallRow{"no such page", true,
                 [&](ocr::IOcrEngine& E) { E.LoadEncodedImage(encoded, 0, 1); }},
        TCallRow{"undecodable", true, [&](ocr::IOcrEngine& E) { E.LoadEncodedImage(garbage); }},
        TCallRow{"missing file", true, [&](ocr::IOcrEngine& E) { E.LoadFile(missing); }},
        TCallRow{"null stream", true, [&](ocr::IOcrEngine& E) { E.LoadStream(nullptr); }},
        TCallRow{"negative timeout", true, [&](ocr::IOcrEngine& E) { E.Recognize(negative); }},
        TCallRow{"page segmentation mode", true, [&](ocr::IOcrEngine& E) { E.Recognize(badMode); }},
        TCallRow{"region outside", true,
                 [&](ocr::IOcrEngine& E) {
                     E.RecognizeRegion(ocr::TRect{30, 0, 50, 10}, ocr::TOcrOptions{});
                 }},
        TCallRow{
            "a bad region in a batch", true,
            [&](ocr::IOcrEngine& E) {
                E.RecognizeRegions(
                    {ocr::TOcrRegion::Create("a", ocr::TRect{0, 0, 10, 10}, ocr::TOcrOptions{}),
                     ocr::TOcrRegion::Create("b", ocr::TRect{0, 0, 10, 99}, ocr::TOcrOptions{})});
            }},
        TCallRow{"after clearing", true,
                 [&](ocr::IOcrEngine& E) {
                     E.ClearImage();
                     E.Recognize(ocr::TOcrOptions{});
                 }},
        TCallRow{"after closing", true,
                 [&](ocr::IOcrEngine& E) {
                     E.Close();
                     E.Recognize(ocr::TOcrOptions{});
                 }},
    };  // namespace
    for (const TCallRow& row : rows) {
        SCOPED_TRACE(row.Name);
        std::string expected;
        {
            TFakeLibraries fakes;
            fakes.RejectVariable("bad_variable");
            TTesseractEngine engine(fakes.TesseractPath(), fakes.LeptonicaPath());
            if (row.Prepared) {
                Prepare(engine);
            }
            expected = Outcome([&] { row.Call(engine); });
        }
        const auto engine = MakeEngine();
        if (row.Prepared) {
            Prepare(*engine);
        }
        EXPECT_EQ(Outcome([&] { row.Call(*engine); }), expected);
        EXPECT_NE(expected, "ok");
    }
}  // namespace vantor::test

// ---- What the libraries do wrong ----

TEST_F(Isolated, ADeadWorkerIsReportedAndTheNextCallStartsAnother) {
    struct TRow {
        const char* Name;
        std::string Fault;
        std::string How;  // as Linux says it
    };
    const TRow rows[] = {
        {"access violation", "fault_signal 11\n", "signal SIGSEGV (Segmentation fault)"},
        {"abort", "fault_signal 6\n", "signal SIGABRT (Aborted)"},
        {"exit", "fault_exit 7\n", "exit code 7"},
    };
    const std::string assertion = "tesseract/colpartition.cpp:123: Assertion failed: box.left()";
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        SetScript(kPage + row.Fault + "fault_message noise before\nfault_message " + assertion +
                  "\n");
        const auto engine = MakeEngine();
        Prepare(*engine);
        engine->SetVariable("preserve_interword_spaces", "1");
        const std::string message = ThrownMessage<ocr::ETesseractError>([&] {
                                        engine->Recognize(ocr::TOcrOptions{});
                                    }).value_or("nothing raised");
        EXPECT_TRUE(message.starts_with("The OCR worker ended unexpectedly (")) << message;
        EXPECT_TRUE(message.ends_with("): " + assertion)) << message;
        if (!kWindows) {
            EXPECT_NE(message.find(row.How), std::string::npos) << message;
        }
        EXPECT_NE(engine->LastDiagnostics().find(assertion), std::string::npos);
        // The image went with the worker; the settings come back with the next one.
        EXPECT_TRUE(engine->Initialized());
        EXPECT_EQ(engine->ImageWidth(), 0);
        ExpectThrowMessage<ocr::ETesseractError>([&] { engine->Recognize(ocr::TOcrOptions{}); },
                                                 "Load an image before recognition");
        SetScript(kPage);
        const auto before = static_cast<std::ptrdiff_t>(Calls().size());
        const std::vector<std::uint8_t> pixels = Pattern(40 * 30);
        engine->LoadPixels(pixels, 40, 30, 1, 40);
        EXPECT_EQ(engine->Recognize(ocr::TOcrOptions{}).Words.size(), 3U);
        const std::vector<std::string> calls = Calls();
        EXPECT_TRUE(HoldsInOrder({calls.begin() + before, calls.end()},
                                 {"TessBaseAPIInit2 " + Tessdata.string() + " eng 1",
                                  "TessBaseAPISetVariable preserve_interword_spaces 1",
                                  "TessBaseAPISetImage 40 30 1 40", "TessBaseAPIRecognize null"}));
    }
}

TEST_F(Isolated, DeadlinesAndTokensHoldWhileTheLibraryIgnoresTheMonitor) {
    SetScript(kPage + "hang_ms 600000\n");
    const auto engine = MakeEngine();
    Prepare(*engine);
    ocr::TOcrOptions options;
    options.TimeoutMS = 200;
    ExpectThrowMessage<ocr::ETesseractTimeout>([&] { engine->Recognize(options); },
                                               "OCR deadline exceeded");
    // The next region of a batch has a deadline of its own.
    ocr::TOcrOptions later;
    later.TimeoutMS = 150;
    ExpectThrowMessage<ocr::ETesseractTimeout>(
        [&] {
            const std::vector<std::uint8_t> pixels = Pattern(40 * 30);
            engine->LoadPixels(pixels, 40, 30, 1, 40);
            engine->RecognizeRegions({ocr::TOcrRegion::Create("a", ocr::TRect{}, later),
                                      ocr::TOcrRegion::Create("b", ocr::TRect{}, later)});
        },
        "OCR deadline exceeded");
    for (const auto yes : {TTestToken::TYes::Cancel, TTestToken::TYes::Throw}) {
        const std::vector<std::uint8_t> pixels = Pattern(40 * 30);
        engine->LoadPixels(pixels, 40, 30, 1, 40);
        const auto token = std::make_shared<TTestToken>(INT_MAX, yes);
        std::thread requester([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            token->Request();
        });
        const std::string outcome = Outcome([&] { engine->Recognize(ocr::TOcrOptions{}, token); });
        requester.join();
        EXPECT_EQ(outcome, yes == TTestToken::TYes::Cancel
                               ? Failure(typeid(ocr::ETesseractCancelled), "OCR cancelled")
                               : "std::runtime_error: token failed");
    }
}

TEST_F(Isolated, AWorkerThatAsksTheMonitorStopsWithoutBeingKilled) {
    SetScript(kPage + "recognize_sleep_ms 600000\ncancel_polls 600000\n");
    const auto engine = MakeEngine();
    Prepare(*engine);
    const auto token = std::make_shared<TTestToken>(3);
    ExpectThrowMessage<ocr::ETesseractCancelled>(
        [&] { engine->Recognize(ocr::TOcrOptions{}, token); }, "OCR cancelled");
    // Still the first worker: the image is there, Tesseract was initialised once.
    EXPECT_EQ(engine->ImageWidth(), 40);
    const std::vector<std::string> calls = Calls();
    EXPECT_EQ(
        std::count_if(calls.begin(), calls.end(),
                      [](const std::string& Call) { return Call.starts_with("TessBaseAPIInit2"); }),
        1);
}

TEST_F(Isolated, ClosingFromInsideTheTokenStopsAndCloses) {
    SetScript(kPage + "hang_ms 600000\n");
    const auto engine = MakeEngine();
    Prepare(*engine);
    const std::string version = engine->Version();
    const auto token = std::make_shared<TTestToken>(2, TTestToken::TYes::Cancel, [&] {
        EXPECT_EQ(engine->Version(), version);
        ExpectThrowMessage<ocr::ETesseractError>(
            [&] { engine->SetVariable("a", "b"); },
            "The engine is busy with a recognition on this thread");
        engine->Close();
    });
    ExpectThrowMessage<ocr::ETesseractCancelled>(
        [&] { engine->Recognize(ocr::TOcrOptions{}, token); }, "OCR cancelled");
    EXPECT_FALSE(engine->Initialized());
    ExpectThrowMessage<ocr::ETesseractError>([&] { engine->SetVariable("a", "b"); },
                                             "Initialize Tesseract before loading an image");
}

TEST_F(Isolated, WhatTheLibrariesPrintIsKeptPerCall) {
    SetScript(kPage + "stderr_noise 1\n");
    const auto engine = MakeEngine();
    engine->Initialize(Tessdata.string(), "eng", ocr::TTessEngineMode::temLSTM);
    const std::string initialisation = engine->LastDiagnostics();
    EXPECT_NE(initialisation.find("TessBaseAPIInit2"), std::string::npos) << initialisation;
    const std::vector<std::uint8_t> pixels = Pattern(40 * 30);
    engine->LoadPixels(pixels, 40, 30, 1, 40);
    engine->Recognize(ocr::TOcrOptions{});
    const std::string recognition = engine->LastDiagnostics();
    EXPECT_NE(recognition.find("TessBaseAPIRecognize"), std::string::npos) << recognition;
    EXPECT_EQ(recognition.find("TessBaseAPIInit2"), std::string::npos) << recognition;
}

TEST_F(Isolated, AWorkerOverItsMemoryLimitEndsWithAMessage) {
    if (kSanitized) {
        GTEST_SKIP() << "a sanitizer's runtime reserves more address space than any limit";
    }
    if (UnderWine()) {
        GTEST_SKIP() << "Wine does not hold a job object's memory limit";
    }
    SetScript(kPage + "allocate_mb 1024\n");
    constexpr std::uint64_t limit = std::uint64_t{512} << 20;
    const auto engine = MakeEngine(limit);
    Prepare(*engine);
    ExpectThrowMessage<ocr::ETesseractError>(
        [&] { engine->Recognize(ocr::TOcrOptions{}); },
        "The OCR worker exceeded its memory limit of " + std::to_string(limit) + " bytes");
    SetScript(kPage);
    const std::vector<std::uint8_t> pixels = Pattern(40 * 30);
    engine->LoadPixels(pixels, 40, 30, 1, 40);
    EXPECT_EQ(engine->Recognize(ocr::TOcrOptions{}).Words.size(), 3U);

    // Too little for the worker's own code: the loader fails, and says so.
    if (!kWindows) {
        const auto starved = MakeEngine(std::uint64_t{1} << 20);
        const std::string message =
            ThrownMessage<ocr::ETesseractError>([&] {
                starved->Initialize(Tessdata.string(), "eng", ocr::TTessEngineMode::temLSTM);
            }).value_or("nothing raised");
        EXPECT_TRUE(message.starts_with(
            "The OCR worker cannot start within its memory limit of 1048576 bytes: "))
            << message;
    }
}

// Where the libraries report a failed allocation only by what they print and by failing on,
// a limit names itself: here Tesseract's copy of a decoded image fails. Without a limit the
// load fails as the in-process engine's does: as a decoding that failed, the image gone.
TEST_F(Isolated, AnAllocationThatFailsUnderTheLimitNamesTheLimit) {
    SetScript(kPage + "image_copy_fails 1\n");
    constexpr std::uint64_t limit = std::uint64_t{1} << 40;
    const std::vector<std::uint8_t> encoded = FakeImageBytes(20, 10);
    // A sanitizer's runtime reserves more address space than any limit.
    const std::vector<std::uint64_t> memories =
        kSanitized ? std::vector<std::uint64_t>{0} : std::vector<std::uint64_t>{limit, 0};
    for (const std::uint64_t memory : memories) {
        SCOPED_TRACE(memory);
        const auto engine = MakeEngine(memory);
        engine->Initialize(Tessdata.string(), "eng", ocr::TTessEngineMode::temLSTM);
        ExpectThrowMessage<ocr::ETesseractError>(
            [&] { engine->LoadEncodedImage(encoded); },
            memory > 0
                ? "The OCR worker exceeded its memory limit of " + std::to_string(limit) + " bytes"
                : "Leptonica cannot decode the image. Check image format and native codec "
                  "support.");
        EXPECT_EQ(engine->ImageWidth(), 0);
    }
    {
        TFakeLibraries fakes;
        fakes.Tesseract().image_copy_fails = true;
        TTesseractEngine engine(fakes.TesseractPath(), fakes.LeptonicaPath());
        engine.Initialize(Tessdata.string(), "eng", ocr::TTessEngineMode::temLSTM);
        ExpectThrowMessage<ocr::ETesseractError>(
            [&] { engine.LoadEncodedImage(encoded); },
            "Leptonica cannot decode the image. Check image format and native codec support.");
        const std::vector<std::uint8_t> pixels = Pattern(40 * 30);
        ExpectThrowMessage<ocr::ETesseractError>(
            [&] { engine.LoadPixels(pixels, 40, 30, 1, 40); },
            "Not enough memory for Tesseract's copy of the image");
        EXPECT_EQ(engine.ImageWidth(), 0);
    }
}

TEST_F(Isolated, AWorkerThatCannotBeUsedIsALibraryError) {
    SetScript(kPage);
    const std::string missing = (Temp / "no-worker").string();
    ocr::TIsolationSettings settings;
    settings.WorkerPath = missing;
    TIsolatedEngine noWorker(kFakeTesseractPath, kFakeLeptonicaPath, settings);
    ExpectThrowMessage<ocr::ETesseractLibraryError>(
        [&] { noWorker.Initialize(Tessdata.string(), "eng", ocr::TTessEngineMode::temLSTM); },
        "The OCR worker was not found: " + missing);
    settings.WorkerPath = VANTOR_OTHER_VERSION_WORKER_PATH;
    TIsolatedEngine otherVersion(kFakeTesseractPath, kFakeLeptonicaPath, settings);
    const std::string message =
        ThrownMessage<ocr::ETesseractLibraryError>([&] {
            otherVersion.Initialize(Tessdata.string(), "eng", ocr::TTessEngineMode::temLSTM);
        }).value_or("nothing raised");
    const std::uint32_t ours = ocr::isolated::Version();
    EXPECT_TRUE(message.ends_with(" speaks protocol version " + std::to_string(ours + 1) +
                                  ", this library version " + std::to_string(ours)))
        << message;
}

// A reply that carries another request's number is never taken as the answer: the worker is
// ended, and the call fails.
TEST_F(Isolated, AReplyToAnotherRequestEndsTheWorker) {
    const TScopedVariable mode("VANTOR_TEST_WORKER_MODE", "wrong-sequence");
    ocr::TIsolationSettings settings;
    settings.WorkerPath = VANTOR_OTHER_VERSION_WORKER_PATH;
    TIsolatedEngine engine(kFakeTesseractPath, kFakeLeptonicaPath, settings);
    for (int attempt = 0; attempt < 2; ++attempt) {
        ExpectThrowMessage<ocr::ETesseractError>(
            [&] { engine.Initialize(Tessdata.string(), "eng", ocr::TTessEngineMode::temLSTM); },
            "The OCR worker sent a malformed message");
        EXPECT_FALSE(engine.Initialized());
    }
}

// A worker that names a document folder longer than any folder's is broken: it is ended, and
// the call fails, and no such name is kept.
TEST_F(Isolated, AWorkerThatReportsAFolderNameLongerThanAnyEndsTheWorker) {
    const TScopedVariable mode("VANTOR_TEST_WORKER_MODE", "long-folder");
    ocr::TIsolationSettings settings;
    settings.WorkerPath = VANTOR_OTHER_VERSION_WORKER_PATH;
    TIsolatedEngine engine(kFakeTesseractPath, kFakeLeptonicaPath, settings);
    ExpectThrowMessage<ocr::ETesseractError>(
        [&] { engine.Initialize(Tessdata.string(), "eng", ocr::TTessEngineMode::temLSTM); },
        "The OCR worker sent a malformed message");
    EXPECT_FALSE(engine.Initialized());
}

// A worker that stops reading holds no call past its bound, also while the request is being
// sent: an image larger than the channel can hold cannot go.
TEST_F(Isolated, AWorkerThatStopsReadingHoldsASendNoLongerThanTheBound) {
    const TScopedVariable mode("VANTOR_TEST_WORKER_MODE", "deaf");
    ocr::TIsolationSettings settings;
    settings.WorkerPath = VANTOR_OTHER_VERSION_WORKER_PATH;
    settings.ResponseTimeoutMS = 500;
    TIsolatedEngine engine(kFakeTesseractPath, kFakeLeptonicaPath, settings);
    engine.Initialize(Tessdata.string(), "eng", ocr::TTessEngineMode::temLSTM);
    constexpr std::int32_t side = 8192;
    const std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side, 0x80);
    ExpectThrowMessage<ocr::ETesseractTimeout>(
        [&] { engine.LoadPixels(pixels, side, side, 1, side); },
        "The OCR worker did not answer within 500 ms");
}

// A call without a deadline still ends when the worker stops answering: the worker is killed
// after the settings' response bound, and the next call has a new one.
TEST_F(Isolated, AWorkerThatStopsAnsweringIsKilledAfterTheResponseBound) {
    SetScript(kPage + "init_hang_ms 600000\n");
    ocr::TIsolationSettings settings;
    settings.WorkerPath = VANTOR_WORKER_PATH;
    settings.ResponseTimeoutMS = 300;
    TIsolatedEngine engine(kFakeTesseractPath, kFakeLeptonicaPath, settings);
    ExpectThrowMessage<ocr::ETesseractTimeout>(
        [&] { engine.Initialize(Tessdata.string(), "eng", ocr::TTessEngineMode::temLSTM); },
        "The OCR worker did not answer within 300 ms");
    SetScript(kPage);
    engine.Initialize(Tessdata.string(), "eng", ocr::TTessEngineMode::temLSTM);
    EXPECT_TRUE(engine.Initialized());
}

// A worker runs Tesseract's OpenMP on one thread from its start, unless this process's
// environment chose the threads (the user, or LimitTesseractThreads), which the worker then
// inherits as it is.
TEST_F(Isolated, AWorkerRunsTesseractOnOneThreadUnlessThisProcessChose) {
    struct TCase {
        const char* Name;
        std::optional<std::string> Limit;    // OMP_THREAD_LIMIT here (nullopt: unset)
        std::optional<std::string> Threads;  // OMP_NUM_THREADS here
        const char* WorkerLimit;             // what the worker's fake sees
        const char* WorkerThreads;
    };
    const TCase cases[] = {
        {"nothing chosen", std::nullopt, std::nullopt, "environment OMP_THREAD_LIMIT=1",
         "environment OMP_NUM_THREADS unset"},
        {"a thread limit", "3", std::nullopt, "environment OMP_THREAD_LIMIT=3",
         "environment OMP_NUM_THREADS unset"},
        {"a team size", std::nullopt, "2", "environment OMP_THREAD_LIMIT unset",
         "environment OMP_NUM_THREADS=2"},
    };
    SetScript(kPage + "log_environment OMP_THREAD_LIMIT OMP_NUM_THREADS\n");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TScopedVariable limit("OMP_THREAD_LIMIT", c.Limit);
        const TScopedVariable threads("OMP_NUM_THREADS", c.Threads);
        const std::size_t before = Calls().size();
        MakeEngine()->Initialize(Tessdata.string(), "eng", ocr::TTessEngineMode::temLSTM);
        std::vector<std::string> calls = Calls();
        calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_TRUE(Contains(calls, c.WorkerLimit)) << ::testing::PrintToString(calls);
        EXPECT_TRUE(Contains(calls, c.WorkerThreads)) << ::testing::PrintToString(calls);
        // Only the worker's environment has the limit, never this process's.
        EXPECT_EQ(std::getenv("OMP_THREAD_LIMIT") != nullptr, c.Limit.has_value());
    }
}

// A relative tessdata path means the folder it names when the call is made, here as in the
// in-process engine: a worker that replaces a dead one after a change of folder finds it too,
// and a message names the folder as the caller wrote it.
TEST_F(Isolated, ARelativeDataPathIsTheFolderItNamedWhenTheCallWasMade) {
    SetScript(kPage + "loaded_languages eng\nfault_signal 11\n");
    const auto engine = MakeEngine();
    {
        const TCurrentDirectory inTemp(Temp.Path());
        ExpectThrowMessage<ocr::ETesseractError>(
            [&] { engine->Initialize("tessdata", "eng+fra", ocr::TTessEngineMode::temLSTM); },
            "Tesseract initialization failed. Missing traineddata for language fra. Data: "
            "tessdata");
        engine->Initialize("tessdata", "eng", ocr::TTessEngineMode::temLSTM);
    }
    const std::vector<std::uint8_t> pixels = Pattern(40 * 30);
    engine->LoadPixels(pixels, 40, 30, 1, 40);
    EXPECT_THROW(engine->Recognize(ocr::TOcrOptions{}), ocr::ETesseractError);  // it crashed
    SetScript(kPage);
    // Another folder now: the new worker is initialised with the folder named then.
    engine->LoadPixels(pixels, 40, 30, 1, 40);
    EXPECT_TRUE(engine->Initialized());
    EXPECT_EQ(engine->Recognize(ocr::TOcrOptions{}).Words.size(), 3U);
}

}  // namespace
}  // namespace vantor::test
