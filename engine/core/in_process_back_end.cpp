// SPDX-License-Identifier: Apache-2.0
// TTesseractEngine's back end: construction, initialisation, closing, variables and version.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/engine_internal.h"
#include "engine/core/in_process_back_end.h"
#include "native/native_tables.h"
#include "native/utf8.h"
#include "os/files.h"
#include "os/full_path.h"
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

}  // namespace

TTesseractEngine::TTesseractEngine(std::string LibraryName, std::string LeptonicaName)
    : TEngineFront(
          std::make_unique<TInProcessBackEnd>(std::move(LibraryName), std::move(LeptonicaName))) {}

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

void TInProcessBackEnd::Initialize(const std::string& DataPath, const std::string& Languages,
                                   TTessEngineMode Mode) {
    // The folder's name reaches Tesseract as the file system spells it.
    std::string fullPath = platform::FullPath(DataPath);
    const std::vector<char> dataPath = native::NativePathZ(fullPath);
    const std::vector<char> languages = StringToUtf8Z(Languages);

    TFloatingPointMask mask;
    Close();
    if (!FAPI) {
        FAPI = std::make_unique<native::TTesseractAPI>(FLibraryName);
    }
    FHandle = TNativeHandle(FAPI->CreateAPI(), {FAPI.get()});
    if (!FHandle) {
        throw ETesseractError("TessBaseAPICreate returned nil");
    }
    if (FAPI->Init(FHandle.get(), dataPath.data(), languages.data(),
                   static_cast<TessOcrEngineMode>(Mode)) != 0) {
        Close();
        throw ETesseractError("Tesseract initialization failed. Check traineddata, language " +
                              Languages + " and engine mode. Data: " + DataPath);
    }
    // Tesseract loads what it can of a list and reports success when the first language
    // loaded; a language it skipped would be missing from every result without a word.
    const std::string missing =
        MissingLanguages(RequestedLanguages(Languages), InternalLoadedLanguages());
    if (!missing.empty()) {
        Close();
        throw ETesseractError("Tesseract initialization failed. Missing traineddata for language " +
                              missing + ". Data: " + DataPath);
    }
    FDataPath = std::move(fullPath);
    FState.Initialized = true;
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
