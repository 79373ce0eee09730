// SPDX-License-Identifier: Apache-2.0
// Initialize's settings on both back ends: the record reaches Tesseract's initialisation
// whole and in order, its files in full, and what Tesseract would skip or ignore (a variable
// it does not know, one set after the languages loaded) raises instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <typeindex>
#include <vector>

#include "tests/support/engine_on_fakes.h"
#include "tests/support/ordered_lines.h"
#include "vantor/ocr/ocr_pool.h"
#include "vantor/ocr/settings.h"

namespace vantor::test {
namespace {

using namespace std::string_literals;
using ocr::TOcrSettings;
using ocr::TTessEngineMode;

// The one name the fake Tesseract does not know.
constexpr char kUnknown[] = "no_such_variable";

class InitializationSettings : public TEngineOnFakes,
                               public ::testing::WithParamInterface<TBackEnd> {
  protected:
    void SetUp() override {
        UseBackEnd(GetParam(), "reject_variable "s + kUnknown + "\n");
        Fakes.RejectVariable(kUnknown);
    }

    TOcrSettings Settings(const std::string& Languages = "eng") const {
        TOcrSettings settings;
        settings.DataPath = Tessdata.string();
        settings.Languages = Languages;
        settings.Mode = TTessEngineMode::temLSTM;
        return settings;
    }

    // A file of the temporary folder with a line in it.
    std::string Written(const std::string& Name) const {
        const std::string file = Temp.File(Name);
        WriteFile(file, "x\n");
        return file;
    }

    // The calls from the first TessBaseAPIInit* on.
    TLog InitializationCalls() const {
        const TLog calls = Calls();
        const auto init = std::find_if(calls.begin(), calls.end(), [](const std::string& Line) {
            return Line.starts_with("TessBaseAPIInit");
        });
        return TLog(init, calls.end());
    }
};

// Relative names are taken from the working folder of the call; the files come after the
// record's own variables, and every name is looked up once the languages loaded.
TEST_P(InitializationSettings, ReachTesseractsInitialisationInOrder) {
    const std::string digits = Written("digits.cfg");
    const std::string quiet = Written("quiet.cfg");
    const std::string words = Written("words.txt");
    const std::string patterns = Written("patterns.txt");
    TOcrSettings settings = Settings("deu+eng");
    settings.DataPath = "tessdata";
    settings.ConfigFiles = {"digits.cfg", quiet};
    settings.InitVariables = {{"load_system_dawg", "0"}, {"tessedit_char_whitelist", "a b"}};
    settings.UserWords = "words.txt";
    settings.UserPatterns = patterns;
    {
        const TCurrentDirectory inTemp(Temp.Path());
        Engine->Initialize(settings);
    }

    const TLog expected = {
        "TessBaseAPIInit4 " + Tessdata.string() + " deu+eng 1 configs " + digits + " " + quiet +
            " vars load_system_dawg=0 tessedit_char_whitelist=a b user_words_file=" + words +
            " user_patterns_file=" + patterns + " 0",
        "TessBaseAPIGetLoadedLanguagesAsVector",
        "TessDeleteTextArray",
        "TessBaseAPIGetIntVariable load_system_dawg",
        "TessBaseAPIGetIntVariable tessedit_char_whitelist",
        "TessBaseAPIGetIntVariable user_words_file",
        "TessBaseAPIGetIntVariable user_patterns_file",
    };
    const TLog calls = InitializationCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), expected.front());
    EXPECT_TRUE(HoldsInOrder(calls, expected));
    EXPECT_TRUE(Engine->Initialized());
    EXPECT_EQ(Engine->LoadedLanguages(), (std::vector<std::string>{"deu", "eng"}));
}

// The three-argument form is the record with nothing else set, and initialises as it always
// did, through the call without configurations and variables.
TEST_P(InitializationSettings, TheThreeArgumentFormIsTheRecordWithNothingElse) {
    Engine->Initialize(Tessdata.string(), "eng", TTessEngineMode::temLSTM);
    const TLog threeArguments = InitializationCalls();
    ClearCalls();
    Engine->Initialize(Settings());
    EXPECT_EQ(InitializationCalls(), threeArguments);
    EXPECT_EQ(threeArguments.front(), "TessBaseAPIInit2 " + Tessdata.string() + " eng 1");
}

// Tesseract skips a variable it does not know with a warning; the engine raises, closed.
TEST_P(InitializationSettings, AnUnknownVariableFailsNamingIt) {
    Prepare();
    TOcrSettings settings = Settings();
    settings.InitVariables = {{"load_system_dawg", "0"}, {kUnknown, "1"}, {"load_freq_dawg", "0"}};
    ExpectThrowMessage<ocr::ETesseractError>(
        [&] { Engine->Initialize(settings); },
        "Tesseract initialization failed. Unknown variable "s + kUnknown);
    EXPECT_FALSE(Engine->Initialized());
    EXPECT_EQ(Engine->ImageWidth(), 0);
    const TLog calls = Calls();
    EXPECT_TRUE(
        HoldsInOrder(calls, {"TessBaseAPIGetStringVariable "s + kUnknown, "TessBaseAPIDelete"}));
    EXPECT_FALSE(Contains(calls, "TessBaseAPIGetIntVariable load_freq_dawg"))
        << "the first unknown name ends the initialisation";
}

// What Tesseract reads only while its languages load is refused afterwards, whether Tesseract
// itself would reject it or accept it without effect; other variables are set as before.
TEST_P(InitializationSettings, SetVariableRefusesWhatIsReadOnlyAtInitialisation) {
    Prepare();
    for (const char* name : {
             "load_system_dawg",          // declared by Tesseract as an initialisation parameter
             "tessedit_ocr_engine_mode",  // the same, and the engine has a setting of its own
             "user_words_file",           // accepted by Tesseract, read only by the dictionaries
             "tessedit_load_sublangs",    // accepted, read only when the languages load
         }) {
        SCOPED_TRACE(name);
        ExpectThrowMessage<ocr::ETesseractError>(
            [&] { Engine->SetVariable(name, "0"); },
            "The variable "s + name +
                " is read only at initialisation; pass it in the settings of Initialize");
    }
    EXPECT_EQ(Calls(), TLog{});
    EXPECT_TRUE(Engine->Initialized());
    EXPECT_EQ(Engine->ImageWidth(), 40);
    Engine->SetVariable("preserve_interword_spaces", "1");
    EXPECT_EQ(Calls(), TLog{"TessBaseAPISetVariable preserve_interword_spaces 1"});
}

// The record's own arguments are checked before anything else happens: the engine keeps its
// recogniser and image, and no library function is called.
TEST_P(InitializationSettings, RefusedSettingsLeaveTheEngineAsItWas) {
    const std::string config = Written("digits.cfg");
    const std::string missing = Temp.File("missing.txt");
    const std::type_index notFound = typeid(ocr::EFileNotFoundException);
    const std::string notFoundMessage = "The specified file was not found\r\n[" + missing + "]";
    const std::string noName = "An initialisation variable has no name";
    struct TCase {
        const char* Comment;
        void (*Change)(TOcrSettings&, const std::string& Config, const std::string& Missing);
        std::type_index Class;
        std::string Message;
    };
    const TCase cases[] = {
        {"a user words file that is not there",
         [](TOcrSettings& S, const std::string&, const std::string& M) { S.UserWords = M; },
         notFound, notFoundMessage},
        {"a user patterns file that is not there",
         [](TOcrSettings& S, const std::string&, const std::string& M) { S.UserPatterns = M; },
         notFound, notFoundMessage},
        {"a configuration file that is not there, after one that is",
         [](TOcrSettings& S, const std::string& C, const std::string& M) {
             S.ConfigFiles = {C, M};
         },
         notFound, notFoundMessage},
        {"an empty configuration file name",
         [](TOcrSettings& S, const std::string&, const std::string&) { S.ConfigFiles = {""}; },
         typeid(ocr::EInOutArgumentException), "Path is empty"},
        {"a variable without a name",
         [](TOcrSettings& S, const std::string&, const std::string&) {
             S.InitVariables = {{"load_system_dawg", "0"}, {"", "1"}};
         },
         kArgumentError, noName},
        {"a blank variable name",
         [](TOcrSettings& S, const std::string&, const std::string&) {
             S.InitVariables = {{" \t", "1"}};
         },
         kArgumentError, noName},
        {"a zero byte in a value",
         [](TOcrSettings& S, const std::string&, const std::string&) {
             S.InitVariables = {{"load_system_dawg", "0\0"s}};
         },
         kArgumentError, "A native string cannot contain a null character"},
        {"the folder comes first",
         [](TOcrSettings& S, const std::string&, const std::string& M) {
             S.DataPath = "";
             S.UserWords = M;
         },
         kArgumentError, "An explicit tessdata directory is required"},
    };
    Prepare();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Comment);
        TOcrSettings settings = Settings();
        c.Change(settings, config, missing);
        ExpectThrowMessage([&] { Engine->Initialize(settings); }, c.Class, c.Message);
        EXPECT_EQ(Calls(), TLog{});
        EXPECT_TRUE(Engine->Initialized());
        EXPECT_EQ(Engine->ImageWidth(), 40);
    }
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, InitializationSettings, BothBackEnds(), TBackEndName());

class SettingsElsewhere : public TEngineOnFakes {};

// A worker that replaces one that died is initialised with the same record, its paths as
// they were resolved at the call.
TEST_F(SettingsElsewhere, AnIsolatedEnginesNewWorkerGetsTheSameRecord) {
    UseBackEnd(TBackEnd::Isolated, "fault_exit 7\nfault_width 41\n");
    const std::string words = Temp.File("words.txt");
    WriteFile(words, "Wort\n");
    TOcrSettings settings;
    settings.DataPath = Tessdata.string();
    settings.Languages = "eng";
    settings.Mode = TTessEngineMode::temLSTM;
    settings.InitVariables = {{"load_system_dawg", "0"}};
    {
        const TCurrentDirectory inTemp(Temp.Path());
        settings.UserWords = "words.txt";
        Engine->Initialize(settings);
    }
    // The fault strikes the narrower image's recognition alone.
    const std::vector<std::uint8_t> pixels = Pattern(41 * 30);
    Engine->LoadPixels(pixels, 41, 30, 1, 41);
    EXPECT_THROW(Engine->Recognize(ocr::TOcrOptions{}), ocr::ETesseractError);
    Engine->LoadPixels(pixels, 40, 30, 1, 40);
    const std::string init = "TessBaseAPIInit4 " + Tessdata.string() +
                             " eng 1 configs vars load_system_dawg=0 user_words_file=" + words +
                             " 0";
    EXPECT_EQ(Count(Calls(), init), 2);
}

// The pool gives every engine the record.
TEST_F(SettingsElsewhere, APoolInitialisesEveryEngineWithTheRecord) {
    const TIsolatedFakes isolated(Temp.Path());
    ocr::TIsolationSettings isolation;
    isolation.WorkerPath = VANTOR_WORKER_PATH;
    ocr::TOcrPool pool(Fakes.TesseractPath(), Fakes.LeptonicaPath(), 2, isolation);
    TOcrSettings settings;
    settings.DataPath = Tessdata.string();
    settings.Languages = "eng";
    settings.Mode = TTessEngineMode::temLSTM;
    settings.InitVariables = {{"load_system_dawg", "0"}};
    pool.Initialize(settings);
    // Returns once every engine's Initialize has ended.
    pool.SetVariable("preserve_interword_spaces", "1");
    EXPECT_EQ(Count(isolated.Calls(), "TessBaseAPIInit4 " + Tessdata.string() +
                                          " eng 1 configs vars load_system_dawg=0 0"),
              2);
}

}  // namespace
}  // namespace vantor::test
