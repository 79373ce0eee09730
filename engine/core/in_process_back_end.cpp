// SPDX-License-Identifier: Apache-2.0
// TTesseractEngine's back end: construction, initialisation, closing, variables and version.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/engine_front.h"
#include "engine/core/engine_internal.h"
#include "engine/core/in_process_back_end.h"
#include "native/native_tables.h"
#include "native/utf8.h"
#include "os/files.h"
#include "vantor/ocr/engine.h"

namespace vantor::ocr {

using native::StringToUtf8Z;

namespace {

// The languages that a list such as "deu+eng" asks Tesseract to load, read as Tesseract reads
// it: items between "+" signs, empty items skipped, an item with a leading "~" excluding that
// language instead of asking for it.
std::vector<std::string> RequestedLanguages(const std::string& Languages) {
    std::vector<std::string> wanted;
    std::vector<std::string> excluded;
    std::size_t start = 0;
    while (start <= Languages.size()) {
        const std::size_t plus = std::min(Languages.find('+', start), Languages.size());
        const std::string item = Languages.substr(start, plus - start);
        start = plus + 1;
        if (item.empty()) {
            continue;
        }
        if (item.front() == '~') {
            excluded.push_back(item.substr(1));
        } else if (std::find(wanted.begin(), wanted.end(), item) == wanted.end()) {
            wanted.push_back(item);
        }
    }
    std::erase_if(wanted, [&](const std::string& Language) {
        return std::find(excluded.begin(), excluded.end(), Language) != excluded.end();
    });
    return wanted;
}

// The requested languages that are not among the loaded ones, joined by "+".
std::string MissingLanguages(const std::vector<std::string>& Requested,
                             const std::vector<std::string>& Loaded) {
    std::string missing;
    for (const std::string& language : Requested) {
        if (std::find(Loaded.begin(), Loaded.end(), language) == Loaded.end()) {
            missing += (missing.empty() ? "" : "+") + language;
        }
    }
    return missing;
}

// Init4's configurations and variables as the C arrays it takes, owned for the call.
class TInitializationArguments final {
  public:
    explicit TInitializationArguments(const TOcrSettings& Settings) {
        for (const std::string& config : Settings.ConfigFiles) {
            FTexts.push_back(native::NativePathZ(config));
        }
        const std::vector<TOcrVariable> variables = InitializationVariables(Settings);
        for (const TOcrVariable& variable : variables) {
            FTexts.push_back(StringToUtf8Z(variable.Name));
        }
        // The values after the record's own are the user files' paths.
        for (std::size_t i = 0; i < variables.size(); ++i) {
            FTexts.push_back(i < Settings.InitVariables.size()
                                 ? StringToUtf8Z(variables[i].Value)
                                 : native::NativePathZ(variables[i].Value));
        }
        // Pointers once every text is in place: the vector does not move them any more.
        for (std::vector<char>& text : FTexts) {
            FPointers.push_back(text.data());
        }
        FConfigs = Settings.ConfigFiles.size();
        FVariables = variables.size();
    }

    bool Empty() const noexcept { return FTexts.empty(); }

    int Init(const native::TTesseractAPI& API, tesseract::TessBaseAPI* Handle, const char* DataPath,
             const char* Languages, TessOcrEngineMode Mode) {
        char** configs = FPointers.data();
        char** names = configs + FConfigs;
        char** values = names + FVariables;
        return API.InitWithSettings(Handle, DataPath, Languages, Mode, configs,
                                    static_cast<int>(FConfigs), names, values, FVariables, FALSE);
    }

  private:
    std::vector<std::vector<char>> FTexts;
    std::vector<char*> FPointers;
    std::size_t FConfigs = 0;
    std::size_t FVariables = 0;
};

}  // namespace

TTesseractEngine::TTesseractEngine(std::string LibraryName, std::string LeptonicaName)
    : TOcrEngineBase(std::make_unique<TEngineFront>(
          std::make_unique<TInProcessBackEnd>(std::move(LibraryName), std::move(LeptonicaName)))) {}

TTesseractEngine::~TTesseractEngine() = default;

TInProcessBackEnd::TInProcessBackEnd(std::string LibraryName, std::string LeptonicaName)
    : FLibraryName(std::move(LibraryName)), FLeptonicaName(std::move(LeptonicaName)) {}

// The members then go in the order of their declaration, the libraries last.
TInProcessBackEnd::~TInProcessBackEnd() {
    Close();
}

void TInProcessBackEnd::THandleRelease::operator()(tesseract::TessBaseAPI* Handle) const noexcept {
    API->DeleteAPI(Handle);
}

void TInProcessBackEnd::TPixRelease::operator()(Pix* Image) const noexcept {
    Lept->DestroyPix(&Image);
}

// Tesseract sets the variables while the languages load and skips, with a warning, a name it
// does not know; asked afterwards, such a name is found by none of the four typed look-ups
// (a variable has exactly one type), which is how it is told apart here.
void TInProcessBackEnd::Initialize(const TOcrSettings& Settings) {
    // The names reach Tesseract as the file system spells them.
    const TOcrSettings settings = WithFullPaths(Settings);
    const std::vector<char> dataPath = native::NativePathZ(settings.DataPath);
    const std::vector<char> languages = StringToUtf8Z(settings.Languages);
    TInitializationArguments arguments(settings);

    TFloatingPointMask mask;
    Close();
    if (!FAPI) {
        FAPI = std::make_unique<native::TTesseractAPI>(FLibraryName);
    }
    FHandle = TNativeHandle(FAPI->CreateAPI(), {FAPI.get()});
    if (!FHandle) {
        throw ETesseractError("TessBaseAPICreate returned nil");
    }
    const auto mode = static_cast<TessOcrEngineMode>(settings.Mode);
    // A record with nothing beyond the folder, the languages and the mode keeps the call it
    // always had; Init4 without configurations and variables is the same initialisation.
    const int failed =
        arguments.Empty()
            ? FAPI->Init(FHandle.get(), dataPath.data(), languages.data(), mode)
            : arguments.Init(*FAPI, FHandle.get(), dataPath.data(), languages.data(), mode);
    if (failed != 0) {
        Close();
        throw ETesseractError("Tesseract initialization failed. Check traineddata, language " +
                              Settings.Languages + " and engine mode. Data: " + Settings.DataPath);
    }
    // Tesseract loads what it can of a list and reports success when the first language
    // loaded; a language it skipped would be missing from every result without a word.
    const std::string missing =
        MissingLanguages(RequestedLanguages(Settings.Languages), InternalLoadedLanguages());
    if (!missing.empty()) {
        Close();
        throw ETesseractError("Tesseract initialization failed. Missing traineddata for language " +
                              missing + ". Data: " + Settings.DataPath);
    }
    for (const TOcrVariable& variable : InitializationVariables(settings)) {
        if (!InternalKnowsVariable(variable.Name)) {
            Close();
            throw ETesseractError("Tesseract initialization failed. Unknown variable " +
                                  variable.Name);
        }
    }
    FDataPath = settings.DataPath;
    FState.Initialized = true;
}

bool TInProcessBackEnd::InternalKnowsVariable(const std::string& Name) const {
    const std::vector<char> name = StringToUtf8Z(Name);
    int integer = 0;
    BOOL boolean = FALSE;
    double real = 0.0;
    return FAPI->GetIntVariable(FHandle.get(), name.data(), &integer) != FALSE ||
           FAPI->GetBoolVariable(FHandle.get(), name.data(), &boolean) != FALSE ||
           FAPI->GetDoubleVariable(FHandle.get(), name.data(), &real) != FALSE ||
           FAPI->GetStringVariable(FHandle.get(), name.data()) != nullptr;
}

TEngineState TInProcessBackEnd::State() const noexcept {
    return FState;
}

std::string TInProcessBackEnd::Version() {
    if (!FAPI) {
        throw ETesseractError(kNoVersionMessage);
    }
    return native::Utf8ZToString(FAPI->Version());
}

std::vector<std::string> TInProcessBackEnd::InternalLoadedLanguages() const {
    std::vector<std::string> loaded;
    const native::NativeTextArray languages(FAPI->LoadedLanguages(FHandle.get()), {FAPI.get()});
    for (char** language = languages.get(); language != nullptr && *language != nullptr;
         ++language) {
        loaded.push_back(native::Utf8ZToString(*language));
    }
    return loaded;
}

void TInProcessBackEnd::ClearImage() noexcept {
    FPageRecognised = false;
    // The recogniser lets go of the image before the image is destroyed.
    if (FHandle) {
        FAPI->Clear(FHandle.get());
    }
    FPix.reset();
    FKept.reset();
    FKeptPages.reset();
    std::vector<std::uint8_t>().swap(FRaw);  // releases the copy, not just its size
    FRawBytesPerPixel = 0;
    FRawStride = 0;
    FDPI = 0;
    FState.Width = 0;
    FState.Height = 0;
    FState.PageCount = 0;
    FState.Resolution = 0;
}

void TInProcessBackEnd::Close() noexcept {
    FDocument.reset();
    FOrientationHandle.reset();
    ClearImage();
    FHandle.reset();
    FState.Initialized = false;
    FChoiceMode = false;
    FTextOnlyPdf = false;
}

void TInProcessBackEnd::SetVariable(const std::string& Name, const std::string& Value) {
    const std::vector<char> name = StringToUtf8Z(Name);
    const std::vector<char> value = StringToUtf8Z(Value);
    if (FAPI->SetVariable(FHandle.get(), name.data(), value.data()) == 0) {
        throw ETesseractError("Tesseract rejected variable " + Name);
    }
    // The renderer takes this setting when it is made, not from the variable: kept as
    // Tesseract reads a boolean's text.
    if (Name == "textonly_pdf" && !Value.empty()) {
        if (std::string_view("TtYy1").find(Value[0]) != std::string_view::npos) {
            FTextOnlyPdf = true;
        } else if (std::string_view("FfNn0").find(Value[0]) != std::string_view::npos) {
            FTextOnlyPdf = false;
        }
    }
}

}  // namespace vantor::ocr
