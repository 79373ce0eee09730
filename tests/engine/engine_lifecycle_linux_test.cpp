// SPDX-License-Identifier: Apache-2.0
// The engine's lifecycle against the fake libraries, as the ELF loader sees it: a new engine
// loads nothing; a library that failed to load or was refused is not kept; destruction
// releases everything and unloads both libraries, Tesseract first. (The portable lifecycle
// tests are in tests/engine_recognition.)
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_paths.h"
#include "tests/support/expect_throw.h"
#include "tests/support/fake_images.h"
#include "tests/support/fake_libraries.h"
#include "tests/support/lifecycle_support.h"
#include "vantor/ocr/engine.h"
#include "vantor/ocr/errors.h"

namespace vantor::test {
namespace {

using ocr::ETesseractError;
using ocr::ETesseractLibraryError;
using ocr::TTessEngineMode;
using ocr::TTesseractEngine;
using TLines = std::vector<std::string>;

constexpr TTessEngineMode kLSTM = TTessEngineMode::temLSTM;
constexpr const char* kNotInitialized = "Initialize Tesseract before loading an image";
constexpr const char* kNoVersionYet = "Initialize Tesseract before querying its version";

TEST(TTesseractEngine, ANewEngineHoldsNothingAndLoadsNothing) {
    ASSERT_FALSE(IsLibraryLoaded(kFakeTesseractPath));
    ASSERT_FALSE(IsLibraryLoaded(kFakeLeptonicaPath));
    {
        TTesseractEngine engine(kFakeTesseractPath, kFakeLeptonicaPath);
        EXPECT_FALSE(engine.Initialized());
        EXPECT_EQ(engine.ImageWidth(), 0);
        EXPECT_EQ(engine.ImageHeight(), 0);
        ExpectThrowMessage<ETesseractError>([&] { engine.Version(); }, kNoVersionYet);
        engine.Close();
        engine.ClearImage();
        EXPECT_FALSE(engine.Initialized());
        EXPECT_EQ(engine.ImageWidth(), 0);
        ExpectThrowMessage<ETesseractError>([&] { engine.SetVariable("user_defined_dpi", "300"); },
                                            kNotInitialized);
        EXPECT_FALSE(IsLibraryLoaded(kFakeTesseractPath));
        EXPECT_FALSE(IsLibraryLoaded(kFakeLeptonicaPath));
    }
    EXPECT_FALSE(IsLibraryLoaded(kFakeTesseractPath));
    EXPECT_FALSE(IsLibraryLoaded(kFakeLeptonicaPath));
}

TEST(TTesseractEngine, ALibraryThatFailedToLoadIsTriedAgainByTheNextInitialize) {
    const TTempFolder temp;
    const std::string tessdata = temp.Folder("tessdata").string();
    const std::string late = (temp.Path() / "libvantor-late.so").string();
    std::optional<TFileCopy> library;  // outlives the engine
    {
        TTesseractEngine engine(late, kFakeLeptonicaPath);
        const std::optional<std::string> message = ThrownMessage<ETesseractLibraryError>(
            [&] { engine.Initialize(tessdata, "deu+eng", kLSTM); });
        ASSERT_TRUE(message);
        EXPECT_TRUE(IsLoadFailure(*message, {late}));
        EXPECT_FALSE(engine.Initialized());
        ExpectThrowMessage<ETesseractError>([&] { engine.Version(); }, kNoVersionYet);

        library.emplace(kFakeTesseractPath, late);
        engine.Initialize(tessdata, "deu+eng", kLSTM);
        EXPECT_TRUE(engine.Initialized());
        EXPECT_EQ(engine.Version(), "5.3.0");
        EXPECT_TRUE(IsLibraryLoaded(late));
    }
    EXPECT_FALSE(IsLibraryLoaded(late));
}

TEST(TTesseractEngine, ALibraryTheTableRefusesLeavesTheEngineClosedAndNothingLoaded) {
    const TTempFolder temp;
    const std::string tessdata = temp.Folder("tessdata").string();
    ASSERT_FALSE(IsLibraryLoaded(kFakeTesseractV4Path));
    TTesseractEngine engine(kFakeTesseractV4Path, kFakeLeptonicaPath);
    // Twice: the refusal is not remembered, the library is examined again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        ExpectThrowMessage<ETesseractLibraryError>(
            [&] { engine.Initialize(tessdata, "deu+eng", kLSTM); },
            "This binding requires Tesseract 5.x; found 4.1.1");
        EXPECT_FALSE(engine.Initialized());
        ExpectThrowMessage<ETesseractError>([&] { engine.Version(); }, kNoVersionYet);
        EXPECT_FALSE(IsLibraryLoaded(kFakeTesseractV4Path));
    }
}

extern "C" {
typedef void (*UnloadProbeHook)(void* Context, const char* Name);
typedef void (*UnloadProbeConnectFn)(UnloadProbeHook Hook, void* Context);
}

// The names the unload probes report, in the order they were unloaded.
struct TUnloadLog {
    std::vector<std::string> Names;

    static void Hear(void* Context, const char* Name) {
        static_cast<TUnloadLog*>(Context)->Names.emplace_back(Name);
    }
};

// Connects the probe that the engine loaded from `Path` to `Log`; false when it is not loaded.
bool ConnectProbe(const char* Path, TUnloadLog& Log) {
    void* probe = ::dlopen(Path, RTLD_NOW | RTLD_NOLOAD);
    if (probe == nullptr) {
        return false;
    }
    const auto connect =
        reinterpret_cast<UnloadProbeConnectFn>(::dlsym(probe, "UnloadProbeConnect"));
    if (connect != nullptr) {
        connect(&TUnloadLog::Hear, &Log);
    }
    ::dlclose(probe);
    return connect != nullptr;
}

TEST(TTesseractEngine, DestructionReleasesEverythingThenUnloadsTesseractBeforeLeptonica) {
    const TTempFolder temp;
    const std::string tessdata = temp.Folder("tessdata").string();
    const char* tesseract = VANTOR_UNLOAD_PROBE_TESSERACT;
    const char* leptonica = VANTOR_UNLOAD_PROBE_LEPTONICA;
    TUnloadLog unloaded;
    {
        TFakeLibraries fakes;
        // The probes stand in for the fakes: every call still reaches the fakes and their log.
        auto engine = std::make_unique<TTesseractEngine>(tesseract, leptonica);
        engine->Initialize(tessdata, "deu+eng", kLSTM);
        engine->LoadEncodedImage(FakeImageBytes(40, 30));
        ASSERT_TRUE(ConnectProbe(tesseract, unloaded));
        ASSERT_TRUE(ConnectProbe(leptonica, unloaded));
        fakes.ClearLog();

        engine.reset();
        EXPECT_EQ(fakes.Log(), (TLines{"TessBaseAPIClear", "pixDestroy", "TessBaseAPIDelete"}));
        EXPECT_EQ(unloaded.Names, (TLines{"tesseract", "leptonica"}));
        EXPECT_FALSE(IsLibraryLoaded(tesseract));
        EXPECT_FALSE(IsLibraryLoaded(leptonica));
        EXPECT_TRUE(fakes.AllReleased());
    }
    // With the harness gone too, nothing the engine loaded is left behind.
    EXPECT_FALSE(IsLibraryLoaded(kFakeTesseractPath));
    EXPECT_FALSE(IsLibraryLoaded(kFakeLeptonicaPath));
}

}  // namespace
}  // namespace vantor::test
