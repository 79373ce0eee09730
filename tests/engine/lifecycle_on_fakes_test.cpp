// SPDX-License-Identifier: Apache-2.0
// The engine's lifecycle on the fake libraries, on every platform: Initialize checks its
// arguments before touching anything, then loads Tesseract once and creates and initialises a
// recogniser; native failures leave the engine closed; variables, closing and clearing act on
// the recogniser only. (tests/engine_lifecycle asks the ELF loader itself about loading and
// unloading.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <typeindex>
#include <vector>

#include "fake_paths.h"
#include "tests/support/engine_on_fakes.h"
#include "tests/support/test_platform.h"

namespace vantor::test {
namespace {

using namespace std::string_literals;
using ocr::EArgumentException;
using ocr::EArgumentOutOfRangeException;
using ocr::EDirectoryNotFoundException;
using ocr::ETesseractError;
using ocr::TTessEngineMode;
using ocr::TTesseractEngine;

constexpr TTessEngineMode kLSTM = TTessEngineMode::temLSTM;
constexpr const char* kNotInitialized = "Initialize Tesseract before loading an image";
constexpr const char* kNoVersionYet = "Initialize Tesseract before querying its version";

std::string Init2Line(const std::filesystem::path& DataPath, const std::string& Languages,
                      int Mode) {
    return "TessBaseAPIInit2 " + DataPath.string() + " " + Languages + " " + std::to_string(Mode);
}

// After a successful TessBaseAPIInit2 the engine asks which languages loaded.
const TLog kLanguageCheck = {"TessBaseAPIGetLoadedLanguagesAsVector", "TessDeleteTextArray"};

TLog Join(TLog First, const TLog& Second) {
    First.insert(First.end(), Second.begin(), Second.end());
    return First;
}

// The engine on the default fakes, initialised for "deu+eng" on demand, with the log of
// everything since its creation.
class EngineOnFakes : public TEngineOnFakes {
  protected:
    void Initialize() { Engine->Initialize(Tessdata.string(), "deu+eng", kLSTM); }
    // A 40 x 30 Gray8 image.
    void LoadRawImage() {
        const std::vector<std::uint8_t> pixels(40 * 30, 0x80);
        Engine->LoadPixels(pixels, 40, 30, 1, 40);
    }
};

TEST_F(EngineOnFakes, InitializeChecksItsArgumentsInOrderBeforeAnyLibraryCall) {
    const std::string file = Temp.File("tessdata.txt");
    WriteFakeImageFile(file, 1, 1);
    const std::string missing = Temp.File("no-such-folder");
    const std::string tessdata = Tessdata.string();
    const auto mode = [](int Value) { return static_cast<TTessEngineMode>(Value); };

    struct TCase {
        const char* Comment;
        std::string DataPath;
        std::string Languages;
        TTessEngineMode Mode;
        std::type_index Class;
        std::string Message;
    };
    const std::type_index argument = typeid(EArgumentException);
    const std::type_index outOfRange = typeid(EArgumentOutOfRangeException);
    const std::type_index notFound = typeid(EDirectoryNotFoundException);
    const std::string noFolder = "An explicit tessdata directory is required";
    const std::string noLanguage = "At least one OCR language is required";
    const std::string badMode = "Engine mode";
    const TCase cases[] = {
        {"blank DataPath", "   ", "deu+eng", kLSTM, argument, noFolder},
        {"DataPath names a file", file, "deu+eng", kLSTM, notFound,
         "Tessdata directory not found: " + file},
        {"DataPath names a missing folder, reported as given", missing, "deu+eng", kLSTM, notFound,
         "Tessdata directory not found: " + missing},
        {"DataPath and Languages empty: DataPath comes first", "", "", kLSTM, argument, noFolder},
        {"blank Languages", tessdata, " \t ", kLSTM, argument, noLanguage},
        {"blank Languages and mode 4: Languages come first", tessdata, "", mode(4), argument,
         noLanguage},
        // Lists that leave Tesseract nothing to load, which crashes its first recognition.
        {"only an exclusion", tessdata, "~eng", kLSTM, argument,
         "At least one OCR language to load is required: ~eng"},
        {"only exclusions", tessdata, "~deu+~eng", kLSTM, argument,
         "At least one OCR language to load is required: ~deu+~eng"},
        {"only a separator", tessdata, "+", kLSTM, argument,
         "At least one OCR language to load is required: +"},
        {"a language excluded after it", tessdata, "eng+~eng", kLSTM, argument,
         "At least one OCR language to load is required: eng+~eng"},
        {"mode 4, one past the last", tessdata, "deu+eng", mode(4), outOfRange, badMode},
        {"mode 255", tessdata, "deu+eng", mode(255), outOfRange, badMode},
        {"mode 4 and a zero byte in Languages: the mode comes first", tessdata, "deu\0eng"s,
         mode(4), outOfRange, badMode},
        {"a zero byte inside Languages", tessdata, "deu\0eng"s, kLSTM, argument,
         "A native string cannot contain a null character"},
    };

    // A new engine: nothing is loaded, so nothing is logged and no version is known.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Comment);
        TTesseractEngine engine(kFakeTesseractPath, kFakeLeptonicaPath);
        ExpectThrowMessage([&] { engine.Initialize(c.DataPath, c.Languages, c.Mode); }, c.Class,
                           c.Message);
        EXPECT_FALSE(engine.Initialized());
        ExpectThrowMessage<ETesseractError>([&] { engine.Version(); }, kNoVersionYet);
        EXPECT_EQ(Fakes.Log(), TLog{});
    }

    // An initialised engine holding an image keeps both.
    Initialize();
    LoadRawImage();
    Fakes.ClearLog();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Comment);
        ExpectThrowMessage([&] { Engine->Initialize(c.DataPath, c.Languages, c.Mode); }, c.Class,
                           c.Message);
        EXPECT_TRUE(Engine->Initialized());
        EXPECT_EQ(Engine->ImageWidth(), 40);
        EXPECT_EQ(Engine->ImageHeight(), 30);
        EXPECT_EQ(Fakes.Log(), TLog{});
    }
    EXPECT_EQ(Fakes.Tesseract().live_apis, 1);
}

TEST_F(EngineOnFakes, InitializeLoadsTesseractThenCreatesAndInitialisesARecogniser) {
    Temp.Folder("sub");
    // Dot segments in an absolute path: Windows folds them, as its full-path rule does; POSIX
    // passes them on, since after a link ".." is the kernel's to resolve.
    const std::filesystem::path dotted = Temp.Path() / "sub" / ".." / "." / "tessdata";
    Engine->Initialize(dotted.string(), "deu+eng", kLSTM);
    EXPECT_EQ(Fakes.Log(), Join({"TessVersion", "TessBaseAPICreate",
                                 Init2Line(kWindows ? Tessdata : dotted, "deu+eng", 1)},
                                kLanguageCheck));
    EXPECT_TRUE(Engine->Initialized());
    EXPECT_EQ(Engine->ImageWidth(), 0);
    EXPECT_EQ(Engine->Version(), "5.3.0");
    EXPECT_EQ(Fakes.Tesseract().live_apis, 1);
}

TEST_F(EngineOnFakes, ARelativeDataPathReachesTesseractAbsoluteAgainstTheWorkingDirectory) {
    Temp.Folder("sub");
    const TCurrentDirectory inTemp(Temp.Path());
    // Mode 3 (Tesseract's default) is the last valid one.
    Engine->Initialize("sub/../tessdata", "deu+eng", TTessEngineMode::temDefault);
    const TLog log = Fakes.Log();
    const std::filesystem::path expected =
        std::filesystem::current_path() / (kWindows ? "tessdata" : "sub/../tessdata");
    EXPECT_NE(std::find(log.begin(), log.end(), Init2Line(expected, "deu+eng", 3)), log.end());
    EXPECT_TRUE(Engine->Initialized());
}

TEST_F(EngineOnFakes, ADataPathThatIsNotUtf8ReachesTesseractByteForByte) {
    if (kWindows) {
        GTEST_SKIP() << "a Windows path is UTF-16: these bytes name no file there";
    }
    // A POSIX name is bytes: repairing it to U+FFFD would name another, missing folder.
    const std::filesystem::path odd = Temp.Folder("tess\xFF\xC3(data");
    Engine->Initialize(odd.string(), "deu+eng", kLSTM);
    const TLog log = Fakes.Log();
    ASSERT_GE(log.size(), 3U);
    EXPECT_EQ(TLog(log.end() - 3, log.end()), Join({Init2Line(odd, "deu+eng", 1)}, kLanguageCheck));
    EXPECT_TRUE(Engine->Initialized());
}

TEST_F(EngineOnFakes, ANullRecogniserIsReportedAndTheNextInitializeSucceeds) {
    Fakes.Tesseract().create_returns_null = true;
    ExpectThrowMessage<ETesseractError>([&] { Initialize(); }, "TessBaseAPICreate returned nil");
    EXPECT_FALSE(Engine->Initialized());
    EXPECT_EQ(Fakes.Log(), (TLog{"TessVersion", "TessBaseAPICreate"}));

    Fakes.Tesseract().create_returns_null = false;
    Fakes.ClearLog();
    Initialize();
    EXPECT_TRUE(Engine->Initialized());
    EXPECT_EQ(Fakes.Log(),
              Join({"TessBaseAPICreate", Init2Line(Tessdata, "deu+eng", 1)}, kLanguageCheck));
}

TEST_F(EngineOnFakes, AFailedInitialisationDeletesTheNewRecogniserAndLeavesTheEngineClosed) {
    Initialize();
    LoadRawImage();
    Temp.Folder("td");
    const TCurrentDirectory inTemp(Temp.Path());
    Fakes.Tesseract().init_result = -1;
    Fakes.ClearLog();

    // The message names the path as the caller gave it.
    ExpectThrowMessage<ETesseractError>(
        [&] { Engine->Initialize("td", "xyz", kLSTM); },
        "Tesseract initialization failed. Check traineddata, language xyz and engine mode. "
        "Data: td");
    EXPECT_FALSE(Engine->Initialized());
    EXPECT_EQ(Engine->ImageWidth(), 0);
    EXPECT_EQ(Engine->ImageHeight(), 0);
    EXPECT_EQ(Fakes.Tesseract().live_apis, 0);
    const TLog log = Fakes.Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "TessBaseAPIDelete");
    EXPECT_NE(std::find(log.begin(), log.end(),
                        Init2Line(std::filesystem::current_path() / "td", "xyz", 1)),
              log.end());
    EXPECT_TRUE(Fakes.AllReleased());
    // The library stays loaded; the recogniser is gone.
    EXPECT_EQ(Engine->Version(), "5.3.0");
    ExpectThrowMessage<ETesseractError>([&] { Engine->SetVariable("user_defined_dpi", "300"); },
                                        kNotInitialized);
}

// Tesseract reports success when the first language of a list loaded and skips the others it
// cannot find; the engine compares what loaded with what was asked for.
TEST_F(EngineOnFakes, InitializeFailsUnlessEveryRequestedLanguageLoaded) {
    struct TCase {
        const char* Requested;
        const char* Loaded;   // as Tesseract reports it
        const char* Missing;  // empty: the engine is initialised
    };
    const TCase cases[] = {
        {"deu+fra", "deu", "fra"},          // a second language missing
        {"eng+xyz", "eng", "xyz"},          // an unknown one
        {"xyz+eng", "eng", "xyz"},          // the first one missing
        {"deu+fra+ita", "fra", "deu+ita"},  // every missing one named, in the asked order
        {"eng", "", "eng"},                 // nothing loaded at all
        {"deu+eng", "eng+deu", ""},         // the order of loading does not matter
        {"eng+osd", "eng+osd+equ", ""},     // more than asked for does no harm
        {"eng+~deu", "eng", ""},            // "~" excludes a language: not required
        {"+eng++deu+eng+", "deu+eng", ""},  // empty items and repeats, as Tesseract reads them
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Requested);
        // An initialised engine with an image, to show what a failure leaves.
        Fakes.Tesseract().script_loaded_languages = false;
        Initialize();
        LoadRawImage();
        Fakes.Tesseract().script_loaded_languages = true;
        SetText(Fakes.Tesseract().loaded_languages, c.Loaded);
        Fakes.ClearLog();

        if (std::string(c.Missing).empty()) {
            Engine->Initialize(Tessdata.string(), c.Requested, kLSTM);
            EXPECT_TRUE(Engine->Initialized());
            EXPECT_EQ(Fakes.Tesseract().live_apis, 1);
            continue;
        }
        ExpectThrowMessage<ETesseractError>(
            [&] { Engine->Initialize(Tessdata.string(), c.Requested, kLSTM); },
            "Tesseract initialization failed. Missing traineddata for language " +
                std::string(c.Missing) + ". Data: " + Tessdata.string());
        EXPECT_FALSE(Engine->Initialized());
        EXPECT_EQ(Engine->ImageWidth(), 0);
        EXPECT_EQ(Fakes.Tesseract().live_apis, 0) << "the half-initialised recogniser is gone";
        EXPECT_EQ(Fakes.Tesseract().live_text_arrays, 0);
        const TLog log = Fakes.Log();
        ASSERT_GE(log.size(), 4U);
        EXPECT_EQ(TLog(log.end() - 4, log.end()),
                  Join(kLanguageCheck, {"TessBaseAPIClear", "TessBaseAPIDelete"}));
        ExpectThrowMessage<ETesseractError>([&] { Engine->SetVariable("user_defined_dpi", "300"); },
                                            kNotInitialized);
    }
}

TEST_F(EngineOnFakes, ReinitialisingReplacesTheRecogniserWithoutReloadingTheLibrary) {
    Initialize();
    LoadRawImage();
    Engine->SetVariable("user_defined_dpi", "300");
    ASSERT_EQ(Fakes.Tesseract().variable_count, 1);
    Fakes.ClearLog();

    Engine->Initialize(Tessdata.string(), "eng", kLSTM);
    // The old recogniser lets go of its image and is deleted; no TessVersion: the library was
    // not loaded again; no TessBaseAPISetVariable: the new recogniser starts with defaults.
    EXPECT_EQ(Fakes.Log(), Join({"TessBaseAPIClear", "TessBaseAPIDelete", "TessBaseAPICreate",
                                 Init2Line(Tessdata, "eng", 1)},
                                kLanguageCheck));
    EXPECT_EQ(Fakes.Tesseract().variable_count, 1);
    EXPECT_TRUE(Engine->Initialized());
    EXPECT_EQ(Engine->ImageWidth(), 0);
    EXPECT_EQ(Engine->ImageHeight(), 0);
    EXPECT_EQ(Fakes.Tesseract().live_apis, 1);
    EXPECT_EQ(Fakes.Tesseract().frame.invalid_calls, 0);
}

TEST_F(EngineOnFakes, SetVariableHandsTheVariableToTesseractOrReportsItsRefusal) {
    Initialize();
    Fakes.RejectVariable("tessedit_vantor_unknown");
    Engine->SetVariable("user_defined_dpi", "300");
    ASSERT_EQ(Fakes.Tesseract().variable_count, 1);
    EXPECT_STREQ(Fakes.Tesseract().variables[0].name, "user_defined_dpi");
    EXPECT_STREQ(Fakes.Tesseract().variables[0].value, "300");

    ExpectThrowMessage<ETesseractError>(
        [&] { Engine->SetVariable("tessedit_vantor_unknown", "1"); },
        "Tesseract rejected variable tessedit_vantor_unknown");
    EXPECT_TRUE(Engine->Initialized());

    // A zero byte in either text is refused before Tesseract sees anything.
    Fakes.ClearLog();
    const std::string nulMessage = "A native string cannot contain a null character";
    ExpectThrowMessage<EArgumentException>(
        [&] {
            Engine->SetVariable("user_defined_dpi",
                                "3\0"s
                                "00");
        },
        nulMessage);
    ExpectThrowMessage<EArgumentException>([&] { Engine->SetVariable("user\0dpi"s, "300"); },
                                           nulMessage);
    EXPECT_EQ(Fakes.Log(), TLog{});
    EXPECT_EQ(Fakes.Tesseract().variable_count, 1);
}

TEST_F(EngineOnFakes, CloseReleasesTheRecogniserOnceAndKeepsTheLibrary) {
    Initialize();
    LoadRawImage();
    Fakes.ClearLog();
    Engine->Close();
    EXPECT_EQ(Fakes.Log(), (TLog{"TessBaseAPIClear", "TessBaseAPIDelete"}));
    EXPECT_FALSE(Engine->Initialized());
    EXPECT_EQ(Engine->ImageWidth(), 0);
    EXPECT_EQ(Engine->ImageHeight(), 0);

    // Closing again, and clearing a closed engine, do nothing at all.
    Fakes.ClearLog();
    Engine->Close();
    Engine->ClearImage();
    EXPECT_EQ(Fakes.Log(), TLog{});
    EXPECT_EQ(Engine->Version(), "5.3.0");
    EXPECT_FALSE(Engine->Initialized());
    EXPECT_TRUE(Fakes.AllReleased());
}

TEST_F(EngineOnFakes, ClearImageLetsTesseractGoOfTheImageBeforeDestroyingIt) {
    Initialize();
    Engine->LoadEncodedImage(FakeImageBytes(40, 30));
    ASSERT_EQ(Engine->ImageWidth(), 40);
    ASSERT_EQ(Fakes.Leptonica().live_images, 1);
    Fakes.ClearLog();

    Engine->ClearImage();
    EXPECT_EQ(Fakes.Log(), (TLog{"TessBaseAPIClear", "pixDestroy"}));
    EXPECT_TRUE(Engine->Initialized());
    EXPECT_EQ(Engine->ImageWidth(), 0);
    EXPECT_EQ(Engine->ImageHeight(), 0);
    EXPECT_EQ(Fakes.Leptonica().live_images, 0);
    EXPECT_EQ(Fakes.Tesseract().live_apis, 1);
}

}  // namespace
}  // namespace vantor::test
