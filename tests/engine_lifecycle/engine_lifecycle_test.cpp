// The engine's lifecycle against the fake libraries: a new engine loads nothing; Initialize
// checks its arguments before touching anything, then loads Tesseract once and creates and
// initialises a recogniser; native failures leave the engine closed; variables, closing and
// clearing act on the recogniser only; destruction releases everything and unloads both
// libraries, Tesseract first.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "expect_throw.h"
#include "fake_images.h"
#include "fake_libraries.h"
#include "fake_paths.h"
#include "lifecycle_support.h"
#include "vantor/ocr/engine.h"
#include "vantor/ocr/errors.h"

namespace vantor::test {
namespace {

using namespace std::string_literals;
using ocr::EArgumentException;
using ocr::EArgumentOutOfRangeException;
using ocr::EDirectoryNotFoundException;
using ocr::ETesseractError;
using ocr::ETesseractLibraryError;
using ocr::TTessEngineMode;
using ocr::TTesseractEngine;
using TLines = std::vector<std::string>;

// Logged as mode 1 in the expected TessBaseAPIInit2 lines below.
constexpr TTessEngineMode kLSTM = TTessEngineMode::temLSTM;
// SetVariable raises this text too, although it speaks of loading an image: the tests below expect
// it from a new engine and after a failed initialisation.
constexpr const char* kNotInitialized = "Initialize Tesseract before loading an image";
// Depends on the library, not on the recogniser: once Tesseract has been loaded, Version answers
// even while the engine is closed.
constexpr const char* kNoVersionYet = "Initialize Tesseract before querying its version";

// A 40 x 30 Gray8 image.
void LoadRawImage(TTesseractEngine& Engine) {
    // One byte per pixel and 40 bytes per line, so the rows have no padding and 40 * 30 = 1200
    // bytes cover the image. Closing after this load logs no pixDestroy, unlike after
    // LoadEncodedImage.
    const std::vector<std::uint8_t> pixels(40 * 30, 0x80);
    Engine.LoadPixels(pixels, 40, 30, 1, 40);
}

// Builds the line the fake is expected to log, for example "TessBaseAPIInit2 /tmp/x/tessdata
// deu+eng 1". The path goes in through string(), which on POSIX leaves its bytes unchanged, so a
// comparison also catches an altered path.
std::string Init2Line(const std::filesystem::path& DataPath, const std::string& Languages,
                      int Mode) {
    return "TessBaseAPIInit2 " + DataPath.string() + " " + Languages + " " + std::to_string(Mode);
}

// The fakes with their shared log, a tessdata folder, and an engine on the default fakes,
// declared in this order so that the engine goes first.
class EngineOnFakes : public ::testing::Test {
  protected:
    // Must stand before Tessdata, whose initialiser calls it to create the folder.
    TTempFolder Temp;
    std::filesystem::path Tessdata = Temp.Folder("tessdata");
    TFakeLibraries Fakes;
    // Construction loads nothing, so a test that does not call Initialize on this engine finds no
    // lines from it in the log.
    TTesseractEngine Engine{kFakeTesseractPath, kFakeLeptonicaPath};

    void InitializeEngine() { Engine.Initialize(Tessdata.string(), "deu+eng", kLSTM); }
};

TEST(TTesseractEngine, ANewEngineHoldsNothingAndLoadsNothing) {
    // Whether a library is loaded is a fact of the whole process. One left behind by an earlier
    // test would make the checks below meaningless, so the test stops here.
    ASSERT_FALSE(IsLoaded(kFakeTesseractPath));
    ASSERT_FALSE(IsLoaded(kFakeLeptonicaPath));
    {
        TTesseractEngine engine(kFakeTesseractPath, kFakeLeptonicaPath);
        EXPECT_FALSE(engine.Initialized());
        EXPECT_EQ(engine.ImageWidth(), 0);
        EXPECT_EQ(engine.ImageHeight(), 0);
        ExpectThrowMessage<ETesseractError>([&] { engine.Version(); }, kNoVersionYet);
        // Both calls are allowed on an engine that was never initialised: they neither throw nor
        // load a library.
        engine.Close();
        engine.ClearImage();
        EXPECT_FALSE(engine.Initialized());
        EXPECT_EQ(engine.ImageWidth(), 0);
        ExpectThrowMessage<ETesseractError>([&] { engine.SetVariable("user_defined_dpi", "300"); },
                                            kNotInitialized);
        // Asked while the engine still lives, so that a library loaded on demand by one of the
        // calls above would be seen before the destructor could unload it.
        EXPECT_FALSE(IsLoaded(kFakeTesseractPath));
        EXPECT_FALSE(IsLoaded(kFakeLeptonicaPath));
    }
    EXPECT_FALSE(IsLoaded(kFakeTesseractPath));
    EXPECT_FALSE(IsLoaded(kFakeLeptonicaPath));
}

// Checks that a call raises one exact class with one exact message.
using TRaises = std::function<::testing::AssertionResult(const std::function<void()>&)>;

// Hides the exception class E behind one std::function type, so that rows expecting different
// classes fit in one table. The lambda copies Message because it outlives this call.
template <class E>
TRaises Raises(std::string Message) {
    return [Message](const std::function<void()>& Call) {
        return ThrowsMessage<E>(Call, Message, TClassMatch::Exact);
    };
}

// The order under test is: blank DataPath, DataPath not a folder, blank Languages, mode out of
// range, zero byte in Languages. Rows with two faults fix the order, since the message shows which
// check ran first.
TEST_F(EngineOnFakes, InitializeChecksItsArgumentsInOrderBeforeAnyLibraryCall) {
    const std::string file = (Temp.Path() / "tessdata.txt").string();
    // The path exists but is no folder, so a check for mere existence would let this row through.
    WriteFakeImageFile(file, 1, 1);
    const std::string missing = (Temp.Path() / "no-such-folder").string();
    const std::string tessdata = Tessdata.string();
    // The cast lets numbers without an enumerator, such as 4, reach Initialize.
    const auto mode = [](int Value) { return static_cast<TTessEngineMode>(Value); };

    struct TCase {
        const char* Comment;
        std::string DataPath;
        // A std::string because two rows hold "deu\0eng"s, seven characters long; a plain C string
        // would end after "deu" and pass as a valid language.
        std::string Languages;
        TTessEngineMode Mode;
        TRaises Raised;
    };
    const TRaises noFolder =
        Raises<EArgumentException>("An explicit tessdata directory is required");
    const TRaises noLanguage = Raises<EArgumentException>("At least one OCR language is required");
    const TRaises badMode = Raises<EArgumentOutOfRangeException>("Engine mode");
    const TCase cases[] = {
        {"blank DataPath", "   ", "deu+eng", kLSTM, noFolder},
        {"DataPath names a file", file, "deu+eng", kLSTM,
         Raises<EDirectoryNotFoundException>("Tessdata directory not found: " + file)},
        {"DataPath names a missing folder, reported as given", missing, "deu+eng", kLSTM,
         Raises<EDirectoryNotFoundException>("Tessdata directory not found: " + missing)},
        {"DataPath and Languages empty: DataPath comes first", "", "", kLSTM, noFolder},
        {"blank Languages", tessdata, " \t ", kLSTM, noLanguage},
        {"blank Languages and mode 4: Languages come first", tessdata, "", mode(4), noLanguage},
        {"mode 4, one past the last", tessdata, "deu+eng", mode(4), badMode},
        {"mode 255", tessdata, "deu+eng", mode(255), badMode},
        {"mode 4 and a zero byte in Languages: the mode comes first", tessdata, "deu\0eng"s,
         mode(4), badMode},
        {"a zero byte inside Languages", tessdata, "deu\0eng"s, kLSTM,
         Raises<EArgumentException>("A native string cannot contain a null character")},
    };

    // A new engine: nothing is loaded, so nothing is logged and no version is known.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Comment);
        // Made anew for each row, so that a row wrongly accepted cannot leave a loaded library to
        // the next.
        TTesseractEngine engine(kFakeTesseractPath, kFakeLeptonicaPath);
        EXPECT_TRUE(c.Raised([&] { engine.Initialize(c.DataPath, c.Languages, c.Mode); }));
        EXPECT_FALSE(engine.Initialized());
        EXPECT_TRUE(ThrowsMessage<ETesseractError>([&] { engine.Version(); }, kNoVersionYet,
                                                   TClassMatch::Exact));
        // The log is not cleared between rows, so a native call made by one row fails this check
        // in the later ones too.
        EXPECT_EQ(Fakes.Log(), TLines{});
    }

    // An initialised engine holding an image keeps both.
    InitializeEngine();
    // With an image held, an Initialize that closed the engine before checking its arguments would
    // show up below as a width of 0.
    LoadRawImage(Engine);
    Fakes.ClearLog();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Comment);
        EXPECT_TRUE(c.Raised([&] { Engine.Initialize(c.DataPath, c.Languages, c.Mode); }));
        EXPECT_TRUE(Engine.Initialized());
        EXPECT_EQ(Engine.ImageWidth(), 40);
        EXPECT_EQ(Engine.ImageHeight(), 30);
        EXPECT_EQ(Fakes.Log(), TLines{});
    }
    // The one recogniser from InitializeEngine; none of the ten refused calls left another behind.
    EXPECT_EQ(Fakes.Tesseract().live_apis, 1);
}

TEST_F(EngineOnFakes, InitializeLoadsTesseractThenCreatesAndInitialisesARecogniser) {
    // The folder has to exist: the operating system resolves "sub/.." by walking through sub.
    Temp.Folder("sub");
    // Dot segments in an absolute path: Tesseract gets the normalised form.
    Engine.Initialize((Temp.Path() / "sub" / ".." / "." / "tessdata").string(), "deu+eng", kLSTM);
    // TessVersion comes first because the version is examined while the library is loaded, before
    // a recogniser exists. The path given as <temp>/sub/.././tessdata must arrive as
    // <temp>/tessdata.
    EXPECT_EQ(Fakes.Log(),
              (TLines{"TessVersion", "TessBaseAPICreate", Init2Line(Tessdata, "deu+eng", 1)}));
    EXPECT_TRUE(Engine.Initialized());
    EXPECT_EQ(Engine.ImageWidth(), 0);
    EXPECT_EQ(Engine.Version(), "5.3.0");
    EXPECT_EQ(Fakes.Tesseract().live_apis, 1);
}

TEST_F(EngineOnFakes, ARelativeDataPathReachesTesseractAbsoluteAgainstTheWorkingDirectory) {
    Temp.Folder("sub");
    // From here on relative paths start in Temp, so "sub/../tessdata" below means the fixture's
    // tessdata folder.
    const TWorkingDirectory inTemp(Temp.Path());
    // Mode 3 (Tesseract's default) is the last valid one.
    Engine.Initialize("sub/../tessdata", "deu+eng", TTessEngineMode::temDefault);
    const TLines log = Fakes.Log();
    // Calling back() on an empty vector is undefined, so the test has to stop here if nothing was
    // logged.
    ASSERT_FALSE(log.empty());
    // Compared with current_path() and not Temp.Path(), since the two can be spelled differently
    // when the temporary folder lies behind a symbolic link.
    EXPECT_EQ(log.back(), Init2Line(std::filesystem::current_path() / "tessdata", "deu+eng", 3));
    EXPECT_TRUE(Engine.Initialized());
}

TEST_F(EngineOnFakes, ADataPathThatIsNotUtf8ReachesTesseractByteForByte) {
    // A POSIX name is bytes: repairing it to U+FFFD would name another, missing folder.
    const std::filesystem::path odd = Temp.Folder("tess\xFF\xC3(data");
    // The name is invalid UTF-8 in two ways: the byte FF never occurs there, and C3 must be
    // followed by a byte from 80 to BF, but "(" is 28.
    Engine.Initialize(odd.string(), "deu+eng", kLSTM);
    const TLines log = Fakes.Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), Init2Line(odd, "deu+eng", 1));
    EXPECT_TRUE(Engine.Initialized());
}

TEST_F(EngineOnFakes, ANullRecogniserIsReportedAndTheNextInitializeSucceeds) {
    Fakes.Tesseract().create_returns_null = true;
    ExpectThrowMessage<ETesseractError>([&] { InitializeEngine(); },
                                        "TessBaseAPICreate returned nil");
    EXPECT_FALSE(Engine.Initialized());
    // The log ends at the create call: with a null recogniser there is nothing to initialise and
    // nothing to delete.
    EXPECT_EQ(Fakes.Log(), (TLines{"TessVersion", "TessBaseAPICreate"}));

    Fakes.Tesseract().create_returns_null = false;
    Fakes.ClearLog();
    InitializeEngine();
    EXPECT_TRUE(Engine.Initialized());
    // No TessVersion this time: the library loaded by the failed attempt was kept, and the
    // recogniser alone is made again.
    EXPECT_EQ(Fakes.Log(), (TLines{"TessBaseAPICreate", Init2Line(Tessdata, "deu+eng", 1)}));
}

TEST_F(EngineOnFakes, AFailedInitialisationDeletesTheNewRecogniserAndLeavesTheEngineClosed) {
    // Starting from a working engine with an image shows that a native failure costs the old
    // recogniser too, whereas a refused argument leaves it in place.
    InitializeEngine();
    LoadRawImage(Engine);
    Temp.Folder("td");
    const TWorkingDirectory inTemp(Temp.Path());
    Fakes.Tesseract().init_result = -1;
    Fakes.ClearLog();

    // The message names the path as the caller gave it.
    ExpectThrowMessage<ETesseractError>(
        [&] { Engine.Initialize("td", "xyz", kLSTM); },
        "Tesseract initialization failed. Check traineddata, language xyz and engine mode. "
        "Data: td");
    EXPECT_FALSE(Engine.Initialized());
    EXPECT_EQ(Engine.ImageWidth(), 0);
    EXPECT_EQ(Engine.ImageHeight(), 0);
    // Neither the old recogniser nor the one whose initialisation failed is left.
    EXPECT_EQ(Fakes.Tesseract().live_apis, 0);
    const TLines log = Fakes.Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "TessBaseAPIDelete");
    // Tesseract receives the absolute path, while the error message above keeps the caller's "td".
    EXPECT_NE(std::find(log.begin(), log.end(),
                        Init2Line(std::filesystem::current_path() / "td", "xyz", 1)),
              log.end());
    EXPECT_TRUE(Fakes.AllReleased());
    // The library stays loaded; the recogniser is gone.
    EXPECT_EQ(Engine.Version(), "5.3.0");
    ExpectThrowMessage<ETesseractError>([&] { Engine.SetVariable("user_defined_dpi", "300"); },
                                        kNotInitialized);
}

TEST_F(EngineOnFakes, ReinitialisingReplacesTheRecogniserWithoutReloadingTheLibrary) {
    InitializeEngine();
    LoadRawImage(Engine);
    Engine.SetVariable("user_defined_dpi", "300");
    ASSERT_EQ(Fakes.Tesseract().variable_count, 1);
    Fakes.ClearLog();

    Engine.Initialize(Tessdata.string(), "eng", kLSTM);
    // The old recogniser lets go of its image and is deleted; no TessVersion: the library was
    // not loaded again; no TessBaseAPISetVariable: the new recogniser starts with defaults.
    EXPECT_EQ(Fakes.Log(), (TLines{"TessBaseAPIClear", "TessBaseAPIDelete", "TessBaseAPICreate",
                                   Init2Line(Tessdata, "eng", 1)}));
    // Still the one variable set before: the engine did not pass user_defined_dpi on to the new
    // recogniser.
    EXPECT_EQ(Fakes.Tesseract().variable_count, 1);
    EXPECT_TRUE(Engine.Initialized());
    EXPECT_EQ(Engine.ImageWidth(), 0);
    EXPECT_EQ(Engine.ImageHeight(), 0);
    EXPECT_EQ(Fakes.Tesseract().live_apis, 1);
    EXPECT_EQ(Fakes.Tesseract().invalid_calls, 0);
}

TEST(TTesseractEngine, ALibraryThatFailedToLoadIsTriedAgainByTheNextInitialize) {
    const TTempFolder temp;
    const std::string tessdata = temp.Folder("tessdata").string();
    // No file has this name yet, so the first load must fail.
    const std::string late = (temp.Path() / "libvantor-late.so").string();
    std::optional<TFileCopy> library;  // outlives the engine
    {
        TTesseractEngine engine(late, kFakeLeptonicaPath);
        const std::optional<std::string> message =
            LibraryErrorMessage([&] { engine.Initialize(tessdata, "deu+eng", kLSTM); });
        // The message is dereferenced next, so the test cannot go on without one.
        ASSERT_TRUE(message);
        EXPECT_TRUE(IsLoadFailure(*message, {late}));
        EXPECT_FALSE(engine.Initialized());
        ExpectThrowMessage<ETesseractError>([&] { engine.Version(); }, kNoVersionYet);

        // Puts the fake library at the path the engine was built with. The same engine then
        // succeeds, which shows that it does not remember the failure.
        library.emplace(kFakeTesseractPath, late);
        engine.Initialize(tessdata, "deu+eng", kLSTM);
        EXPECT_TRUE(engine.Initialized());
        EXPECT_EQ(engine.Version(), "5.3.0");
        EXPECT_TRUE(IsLoaded(late));
    }
    EXPECT_FALSE(IsLoaded(late));
}

TEST(TTesseractEngine, ALibraryTheTableRefusesLeavesTheEngineClosedAndNothingLoaded) {
    const TTempFolder temp;
    const std::string tessdata = temp.Folder("tessdata").string();
    ASSERT_FALSE(IsLoaded(kFakeTesseractV4Path));
    TTesseractEngine engine(kFakeTesseractV4Path, kFakeLeptonicaPath);
    // Twice: the refusal is not remembered, the library is examined again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        ExpectThrowMessage<ETesseractLibraryError>(
            [&] { engine.Initialize(tessdata, "deu+eng", kLSTM); },
            "This binding requires Tesseract 5.x; found 4.1.1");
        EXPECT_FALSE(engine.Initialized());
        // The version 4.1.1 was read in order to refuse the library, yet the engine does not
        // report it as its own.
        ExpectThrowMessage<ETesseractError>([&] { engine.Version(); }, kNoVersionYet);
        // Checked while the engine lives: the refused library is unloaded at once, not left for
        // the destructor.
        EXPECT_FALSE(IsLoaded(kFakeTesseractV4Path));
    }
}

TEST_F(EngineOnFakes, SetVariableHandsTheVariableToTesseractOrReportsItsRefusal) {
    InitializeEngine();
    Fakes.RejectVariable("tessedit_vantor_unknown");
    Engine.SetVariable("user_defined_dpi", "300");
    ASSERT_EQ(Fakes.Tesseract().variable_count, 1);
    EXPECT_STREQ(Fakes.Tesseract().variables[0].name, "user_defined_dpi");
    EXPECT_STREQ(Fakes.Tesseract().variables[0].value, "300");

    ExpectThrowMessage<ETesseractError>([&] { Engine.SetVariable("tessedit_vantor_unknown", "1"); },
                                        "Tesseract rejected variable tessedit_vantor_unknown");
    // A rejected variable is an error of that call alone; the recogniser stays usable.
    EXPECT_TRUE(Engine.Initialized());

    // A zero byte in either text is refused before Tesseract sees anything.
    Fakes.ClearLog();
    const std::string nulMessage = "A native string cannot contain a null character";
    ExpectThrowMessage<EArgumentException>(
        [&] {
            // The literal is split because an octal escape takes up to three digits: "3\000" would
            // be a 3 and one zero byte. Joined from two pieces it is four characters: 3, a zero
            // byte, 0, 0. The s suffix keeps what follows the zero byte.
            Engine.SetVariable("user_defined_dpi",
                               "3\0"s
                               "00");
        },
        nulMessage);
    ExpectThrowMessage<EArgumentException>([&] { Engine.SetVariable("user\0dpi"s, "300"); },
                                           nulMessage);
    EXPECT_EQ(Fakes.Log(), TLines{});
    // Just the first variable counts; neither the rejected one nor the two with a zero byte was
    // added.
    EXPECT_EQ(Fakes.Tesseract().variable_count, 1);
}

TEST_F(EngineOnFakes, CloseReleasesTheRecogniserOnceAndKeepsTheLibrary) {
    InitializeEngine();
    LoadRawImage(Engine);
    Fakes.ClearLog();
    Engine.Close();
    // The recogniser is cleared before it is deleted. There is no pixDestroy, as the image came
    // from raw pixels.
    EXPECT_EQ(Fakes.Log(), (TLines{"TessBaseAPIClear", "TessBaseAPIDelete"}));
    EXPECT_FALSE(Engine.Initialized());
    EXPECT_EQ(Engine.ImageWidth(), 0);
    EXPECT_EQ(Engine.ImageHeight(), 0);

    // Closing again, and clearing a closed engine, do nothing at all.
    Fakes.ClearLog();
    Engine.Close();
    Engine.ClearImage();
    EXPECT_EQ(Fakes.Log(), TLines{});
    EXPECT_EQ(Engine.Version(), "5.3.0");
    EXPECT_FALSE(Engine.Initialized());
    EXPECT_TRUE(Fakes.AllReleased());
}

TEST_F(EngineOnFakes, ClearImageLetsTesseractGoOfTheImageBeforeDestroyingIt) {
    InitializeEngine();
    // An encoded image, unlike raw pixels, leaves a live Leptonica image behind, which gives
    // ClearImage something to destroy.
    Engine.LoadEncodedImage(FakeImageBytes(40, 30));
    ASSERT_EQ(Engine.ImageWidth(), 40);
    ASSERT_EQ(Fakes.Leptonica().live_images, 1);
    Fakes.ClearLog();

    Engine.ClearImage();
    // The order matters: a recogniser may still refer to the image until it is cleared, so
    // destroying the image first could leave it with a dangling pointer.
    EXPECT_EQ(Fakes.Log(), (TLines{"TessBaseAPIClear", "pixDestroy"}));
    EXPECT_TRUE(Engine.Initialized());
    EXPECT_EQ(Engine.ImageWidth(), 0);
    EXPECT_EQ(Engine.ImageHeight(), 0);
    EXPECT_EQ(Fakes.Leptonica().live_images, 0);
    EXPECT_EQ(Fakes.Tesseract().live_apis, 1);
}

extern "C" {
// C linkage, since the connect function is looked up by its plain name with dlsym and a C++ name
// would be mangled.
typedef void (*UnloadProbeHook)(void* Context, const char* Name);
typedef void (*UnloadProbeConnectFn)(UnloadProbeHook Hook, void* Context);
}

// The names the unload probes report, in the order they were unloaded.
struct TUnloadLog {
    std::vector<std::string> Names;

    // Static, so that it fits a plain function pointer; the log travels as Context. Storing the
    // name as a std::string copies it, which is needed because the text may lie in the library
    // being unloaded.
    static void Hear(void* Context, const char* Name) {
        static_cast<TUnloadLog*>(Context)->Names.emplace_back(Name);
    }
};

// Connects the probe that the engine loaded from `Path` to `Log`; false when it is not loaded.
bool ConnectProbe(const char* Path, TUnloadLog& Log) {
    // RTLD_NOLOAD yields a handle only if the library is already loaded, so the probe cannot load
    // it by mistake. A handle also adds a reference, which the dlclose below gives back; otherwise
    // the engine's own unload would leave the library in memory.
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
    // Declared outside the block because the probes keep its address and write to it while the
    // engine is being destroyed.
    TUnloadLog unloaded;
    {
        TFakeLibraries fakes;
        // The probes stand in for the fakes: every call still reaches the fakes and their log.
        auto engine = std::make_unique<TTesseractEngine>(tesseract, leptonica);
        engine->Initialize(tessdata, "deu+eng", kLSTM);
        // Gives the destructor an image to destroy, so that pixDestroy has a place in the order
        // checked below.
        engine->LoadEncodedImage(FakeImageBytes(40, 30));
        ASSERT_TRUE(ConnectProbe(tesseract, unloaded));
        ASSERT_TRUE(ConnectProbe(leptonica, unloaded));
        fakes.ClearLog();

        // Destroys the engine at a chosen moment, while the fakes are still there to be asked
        // about it.
        engine.reset();
        EXPECT_EQ(fakes.Log(), (TLines{"TessBaseAPIClear", "pixDestroy", "TessBaseAPIDelete"}));
        // Tesseract itself uses Leptonica, so it has to go first.
        EXPECT_EQ(unloaded.Names, (TLines{"tesseract", "leptonica"}));
        EXPECT_FALSE(IsLoaded(tesseract));
        EXPECT_FALSE(IsLoaded(leptonica));
        EXPECT_TRUE(fakes.AllReleased());
    }
    // With the harness gone too, nothing the engine loaded is left behind.
    EXPECT_FALSE(IsLoaded(kFakeTesseractPath));
    // The probes pass calls on to the fakes, so these libraries were in use as well and must be
    // gone once the block has ended.
    EXPECT_FALSE(IsLoaded(kFakeLeptonicaPath));
}

}  // namespace
}  // namespace vantor::test
