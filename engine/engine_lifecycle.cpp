// SPDX-License-Identifier: Apache-2.0
// Construction, initialisation, closing, variables and version of TTesseractEngine.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "engine_internal.h"
#include "files.h"
#include "full_path.h"
#include "native_tables.h"
#include "utf8.h"
#include "vantor/ocr/engine.h"

namespace vantor::ocr {

using native::StringToUtf8Z;
using native::Trim;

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
    : FLibraryName(std::move(LibraryName)), FLeptonicaName(std::move(LeptonicaName)) {}

// The members then go in the order of their declaration, the libraries last.
TTesseractEngine::~TTesseractEngine() {
    Close();
}

void TTesseractEngine::THandleRelease::operator()(tesseract::TessBaseAPI* Handle) const noexcept {
    API->DeleteAPI(Handle);
}

void TTesseractEngine::TPixRelease::operator()(Pix* Image) const noexcept {
    Lept->DestroyPix(&Image);
}

namespace {

// Whether `Languages` names a language to load, as Tesseract reads the list: items between
// '+', an item "~xyz" excluding xyz wherever it stands. A list that leaves nothing (~eng,
// ~deu+~eng, +, eng+~eng) makes Tesseract's first recognition crash.
bool NamesALanguageToLoad(std::string_view Languages) {
    std::vector<std::string_view> wanted;
    std::vector<std::string_view> excluded;
    for (std::size_t start = 0; start <= Languages.size();) {
        std::size_t end = Languages.find('+', start);
        if (end == std::string_view::npos) {
            end = Languages.size();
        }
        const std::string_view item = Languages.substr(start, end - start);
        if (item.starts_with('~')) {
            excluded.push_back(item.substr(1));
        } else if (!item.empty()) {
            wanted.push_back(item);
        }
        start = end + 1;
    }
    return std::any_of(wanted.begin(), wanted.end(), [&](std::string_view Language) {
        return std::find(excluded.begin(), excluded.end(), Language) == excluded.end();
    });
}

}  // namespace

void CheckInitializeArguments(const std::string& DataPath, const std::string& Languages,
                              TTessEngineMode Mode) {
    if (Trim(DataPath).empty()) {
        throw EArgumentException("An explicit tessdata directory is required");
    }
    if (!platform::DirectoryExists(DataPath)) {
        throw EDirectoryNotFoundException("Tessdata directory not found: " + DataPath);
    }
    if (Trim(Languages).empty()) {
        throw EArgumentException("At least one OCR language is required");
    }
    if (!NamesALanguageToLoad(Languages)) {
        throw EArgumentException("At least one OCR language to load is required: " + Languages);
    }
    if (static_cast<std::int8_t>(Mode) < 0 || static_cast<std::int8_t>(Mode) > 3) {
        throw EArgumentOutOfRangeException("Engine mode");
    }
}

void TTesseractEngine::Initialize(const std::string& DataPath, const std::string& Languages,
                                  TTessEngineMode Mode) {
    // Checks and conversions touch no engine state and run before the lock.
    CheckInitializeArguments(DataPath, Languages, Mode);
    // The folder's name reaches Tesseract as the file system spells it.
    const std::vector<char> dataPath = native::NativePathZ(platform::FullPath(DataPath));
    const std::vector<char> languages = StringToUtf8Z(Languages);

    const TLock lock = LockIdle();
    TFloatingPointMask mask;
    InternalClose();
    if (!FAPI) {
        FAPI = std::make_unique<native::TTesseractAPI>(FLibraryName);
    }
    FHandle = TNativeHandle(FAPI->CreateAPI(), {FAPI.get()});
    if (!FHandle) {
        throw ETesseractError("TessBaseAPICreate returned nil");
    }
    if (FAPI->Init(FHandle.get(), dataPath.data(), languages.data(),
                   static_cast<TessOcrEngineMode>(Mode)) != 0) {
        InternalClose();
        throw ETesseractError("Tesseract initialization failed. Check traineddata, language " +
                              Languages + " and engine mode. Data: " + DataPath);
    }
    // Tesseract loads what it can of a list and reports success when the first language
    // loaded; a language it skipped would be missing from every result without a word.
    const std::string missing =
        MissingLanguages(RequestedLanguages(Languages), InternalLoadedLanguages());
    if (!missing.empty()) {
        InternalClose();
        throw ETesseractError("Tesseract initialization failed. Missing traineddata for language " +
                              missing + ". Data: " + DataPath);
    }
    FInitialized = true;
}

void TTesseractEngine::lock() {
    FLock.lock();
}

bool TTesseractEngine::try_lock() {
    return FLock.try_lock();
}

void TTesseractEngine::unlock() {
    FLock.unlock();
}

// Inside a recognition on this thread Tesseract still uses the recogniser and the image:
// the request is noted, stops the recognition, and is applied when it has returned.
void TTesseractEngine::Close() noexcept {
    std::lock_guard lock(FLock);
    if (FRecognizing) {
        FStopRequested = true;
        FCloseRequested = true;
        return;
    }
    InternalClose();
}

void TTesseractEngine::ClearImage() noexcept {
    std::lock_guard lock(FLock);
    if (FRecognizing) {
        FStopRequested = true;
        return;
    }
    InternalClearImage();
}

void TTesseractEngine::SetVariable(const std::string& Name, const std::string& Value) {
    const TLock lock = LockIdle();
    InternalSetVariable(Name, Value);
}

std::string TTesseractEngine::Version() {
    std::lock_guard lock(FLock);
    if (!FAPI) {
        throw ETesseractError(kNoVersionMessage);
    }
    return native::Utf8ZToString(FAPI->Version());
}

TTesseractEngine::TLock TTesseractEngine::LockIdle() {
    TLock lock(FLock);
    CheckNotRecognising();
    return lock;
}

// The lock is held, so a recognition marked running runs on this very thread, below us.
void TTesseractEngine::CheckNotRecognising() const {
    if (FRecognizing) {
        throw ETesseractError(kBusyMessage);
    }
}

std::vector<std::string> TTesseractEngine::InternalLoadedLanguages() const {
    std::vector<std::string> loaded;
    const native::NativeTextArray languages(FAPI->LoadedLanguages(FHandle.get()), {FAPI.get()});
    for (char** language = languages.get(); language != nullptr && *language != nullptr;
         ++language) {
        loaded.push_back(native::Utf8ZToString(*language));
    }
    return loaded;
}

void TTesseractEngine::CheckInitialized() const {
    if (!FInitialized) {
        throw ETesseractError(kNotInitializedMessage);
    }
}

void TTesseractEngine::InternalClearImage() noexcept {
    // The recogniser lets go of the image before the image is destroyed.
    if (FHandle) {
        FAPI->Clear(FHandle.get());
    }
    FPix.reset();
    std::vector<std::uint8_t>().swap(FRaw);  // releases the copy, not just its size
    FRawBytesPerPixel = 0;
    FRawStride = 0;
    FDPI = 0;
    FWidth = 0;
    FHeight = 0;
    FPageCount = 0;
}

void TTesseractEngine::InternalClose() noexcept {
    InternalClearImage();
    FHandle.reset();
    FInitialized = false;
}

void TTesseractEngine::InternalSetVariable(const std::string& Name, const std::string& Value) {
    CheckInitialized();
    const std::vector<char> name = StringToUtf8Z(Name);
    const std::vector<char> value = StringToUtf8Z(Value);
    if (FAPI->SetVariable(FHandle.get(), name.data(), value.data()) == 0) {
        throw ETesseractError("Tesseract rejected variable " + Name);
    }
}

}  // namespace vantor::ocr
