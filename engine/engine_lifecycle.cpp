// Construction, initialisation, closing, variables and version of TTesseractEngine.
#include "engine_internal.h"
#include "files.h"
#include "native_tables.h"
#include "utf8.h"
#include "vantor/ocr/engine.h"

namespace vantor::ocr {

using native::StringToUtf8Z;
using native::Trim;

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

void TTesseractEngine::Initialize(const std::string& DataPath, const std::string& Languages,
                                  TTessEngineMode Mode) {
    // Checks and conversions touch no engine state and run before the lock.
    if (Trim(DataPath).empty()) {
        throw EArgumentException("An explicit tessdata directory is required");
    }
    if (!platform::DirectoryExists(DataPath)) {
        throw EDirectoryNotFoundException("Tessdata directory not found: " + DataPath);
    }
    if (Trim(Languages).empty()) {
        throw EArgumentException("At least one OCR language is required");
    }
    if (static_cast<std::int8_t>(Mode) < 0 || static_cast<std::int8_t>(Mode) > 3) {
        throw EArgumentOutOfRangeException("Engine mode");
    }
    // The folder's name reaches Tesseract as the file system spells it.
    const std::vector<char> dataPath = platform::NativePathZ(platform::FullPath(DataPath));
    const std::vector<char> languages = StringToUtf8Z(Languages);

    std::lock_guard lock(FLock);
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
    FInitialized = true;
}

void TTesseractEngine::Close() noexcept {
    std::lock_guard lock(FLock);
    InternalClose();
}

void TTesseractEngine::ClearImage() noexcept {
    std::lock_guard lock(FLock);
    InternalClearImage();
}

void TTesseractEngine::SetVariable(const std::string& Name, const std::string& Value) {
    std::lock_guard lock(FLock);
    InternalSetVariable(Name, Value);
}

std::string TTesseractEngine::Version() {
    std::lock_guard lock(FLock);
    if (!FAPI) {
        throw ETesseractError("Initialize Tesseract before querying its version");
    }
    return native::Utf8ZToString(FAPI->Version());
}

void TTesseractEngine::CheckInitialized() const {
    if (!FInitialized) {
        throw ETesseractError("Initialize Tesseract before loading an image");
    }
}

void TTesseractEngine::InternalClearImage() noexcept {
    // The recogniser lets go of the image before the image is destroyed.
    if (FHandle) {
        FAPI->Clear(FHandle.get());
    }
    FPix.reset();
    std::vector<std::uint8_t>().swap(FRaw);  // releases the copy, not just its size
    FWidth = 0;
    FHeight = 0;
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
