// SPDX-License-Identifier: Apache-2.0
// The engine's front, which both engines share: the lock, re-entry from a token, the
// properties, every argument check and the order of each operation's steps. The back end
// does the work with the lock held.
#include <algorithm>
#include <chrono>
#include <istream>
#include <thread>
#include <utility>

#include "engine/core/engine_front.h"

#include "engine/core/engine_back_end.h"
#include "engine/core/engine_internal.h"
#include "os/files.h"

namespace vantor::ocr {

namespace {

// How often a recognition waiting for the engine with a token or a deadline tries again.
constexpr std::chrono::milliseconds kWaitSlice{2};

}  // namespace

IOcrEngine::~IOcrEngine() = default;

void ThrowIfCancelled(IOcrCancellation* Token, const bool* StopRequested) {
    if (Token != nullptr &&
        (Token->IsCancellationRequested() || (StopRequested != nullptr && *StopRequested))) {
        throw ETesseractCancelled(kCancelledMessage);
    }
}

// The wait goes in short slices of try_lock and sleep, so that the token is asked between
// them. (A timed lock of the recursive mutex would do the same, but pthread_mutex_clocklock,
// which it uses, escapes ThreadSanitizer's view of the lock.)
std::int64_t LockForRecognitionWithin(std::unique_lock<std::recursive_mutex>& Lock,
                                      std::int32_t TimeoutMS, IOcrCancellation* Cancellation) {
    if (Lock.try_lock()) {
        return 0;
    }
    if (TimeoutMS <= 0 && Cancellation == nullptr) {
        Lock.lock();
        return 0;
    }
    const TStopwatch waiting;
    do {
        // Without the lock: the token alone, not the engine's state.
        ThrowIfCancelled(Cancellation);
        std::int64_t slice = kWaitSlice.count();
        if (TimeoutMS > 0) {
            const std::int64_t left = TimeoutMS - waiting.ElapsedMilliseconds();
            if (left <= 0) {
                throw ETesseractTimeout(kTimeoutMessage);
            }
            slice = std::min(slice, left);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    } while (!Lock.try_lock());
    return waiting.ElapsedMilliseconds();
}

class TEngineFront::TCall final {
  public:
    // For an operation that changes what a recognition uses.
    explicit TCall(TEngineFront& Front) : FFront(Front), FLock(Front.FLock) {
        FFront.CheckNotRecognising();
    }
    // For a recognition: waits no longer than the deadline and the token allow.
    TCall(TEngineFront& Front, std::int32_t TimeoutMS, IOcrCancellation* Cancellation,
          std::int64_t& WaitedMS)
        : FFront(Front), FLock(Front.FLock, std::defer_lock) {
        WaitedMS = LockForRecognitionWithin(FLock, TimeoutMS, Cancellation);
        FFront.CheckNotRecognising();
    }
    ~TCall() { FFront.InternalRefresh(); }
    TCall(const TCall&) = delete;
    TCall& operator=(const TCall&) = delete;

  private:
    TEngineFront& FFront;
    std::unique_lock<std::recursive_mutex> FLock;
};

// A Close or ClearImage that the recognition's token made was only noted; it is applied
// here, once the back end has returned and nothing of the recognition is in use any more.
class TEngineFront::TRecognitionScope final {
  public:
    explicit TRecognitionScope(TEngineFront& Front) noexcept : FFront(Front) {
        FFront.FRecognizing = true;
    }
    ~TRecognitionScope() {
        FFront.FRecognizing = false;
        if (FFront.FStopRequested) {
            if (FFront.FCloseRequested) {
                FFront.FBackEnd->Close();
            } else {
                FFront.FBackEnd->ClearImage();
            }
        }
        FFront.FStopRequested = false;
        FFront.FCloseRequested = false;
    }
    TRecognitionScope(const TRecognitionScope&) = delete;
    TRecognitionScope& operator=(const TRecognitionScope&) = delete;

  private:
    TEngineFront& FFront;
};

TEngineFront::TEngineFront(std::unique_ptr<TEngineBackEnd> BackEnd)
    : FBackEnd(std::move(BackEnd)) {}

TEngineFront::~TEngineFront() = default;

// ---- Exclusive use ----

void TEngineFront::lock() {
    FLock.lock();
}

bool TEngineFront::try_lock() {
    return FLock.try_lock();
}

void TEngineFront::unlock() {
    FLock.unlock();
}

// ---- Lifecycle and settings ----

void IOcrEngine::Initialize(const std::string& DataPath, const std::string& Languages,
                            TTessEngineMode Mode) {
    Initialize(TOcrSettings::Create(DataPath, Languages, Mode));
}

void TEngineFront::Initialize(const TOcrSettings& Settings) {
    // Checks touch no engine state and run before the lock.
    CheckInitializeArguments(Settings);
    const TCall call(*this);
    FBackEnd->Initialize(Settings);
}

// Inside a recognition on this thread the back end is still at work: the request is noted,
// stops the recognition, and is applied when it has returned.
void TEngineFront::Close() noexcept {
    const std::lock_guard lock(FLock);
    if (FRecognizing) {
        FStopRequested = true;
        FCloseRequested = true;
        return;
    }
    FBackEnd->Close();
    InternalRefresh();
}

void TEngineFront::ClearImage() noexcept {
    const std::lock_guard lock(FLock);
    if (FRecognizing) {
        FStopRequested = true;
        return;
    }
    FBackEnd->ClearImage();
    InternalRefresh();
}

void TEngineFront::SetVariable(const std::string& Name, const std::string& Value) {
    CheckSettableVariable(Name);
    const TCall call(*this);
    CheckInitialized();
    FBackEnd->SetVariable(Name, Value);
}

std::string TEngineFront::Version() {
    const std::lock_guard lock(FLock);
    return FBackEnd->Version();
}

std::vector<std::string> TEngineFront::LoadedLanguages() {
    const TCall call(*this);
    if (!FInitialized) {
        return {};
    }
    return FBackEnd->LoadedLanguages();
}

std::string TEngineFront::LastDiagnostics() const {
    const std::lock_guard lock(FLock);
    return FBackEnd->LastDiagnostics();
}

// ---- Images ----

void TEngineFront::LoadPixels(std::span<const std::uint8_t> Pixels, std::int32_t Width,
                              std::int32_t Height, std::int32_t BytesPerPixel, std::int32_t Stride,
                              std::int32_t DPI) {
    const TCall call(*this);
    CheckInitialized();
    const std::size_t size =
        CheckPixelArguments(Pixels.size(), Width, Height, BytesPerPixel, Stride, DPI);
    FBackEnd->LoadPixels(
        TPixelImage{Pixels.first(size), Width, Height, BytesPerPixel, Stride, DPI});
}

void TEngineFront::LoadEncodedImage(std::span<const std::uint8_t> Bytes, std::int32_t DPI,
                                    std::int32_t Page) {
    const TCall call(*this);
    InternalLoadEncodedImage(Bytes, DPI, Page, 0, nullptr, 0);
}

void TEngineFront::LoadEncodedImage(const TKeptBytes& Bytes, std::int32_t DPI, std::int32_t Page) {
    if (!Bytes) {
        throw EArgumentNilException("Bytes");
    }
    const TCall call(*this);
    InternalLoadEncodedImage(*Bytes, DPI, Page, 0, nullptr, 0, Bytes);
}

void TEngineFront::LoadFile(const std::string& FileName, std::int32_t DPI, std::int32_t Page) {
    const std::vector<std::uint8_t> bytes = platform::ReadWholeFile(FileName);
    LoadEncodedImage(bytes, DPI, Page);
}

void TEngineFront::LoadStream(std::istream* Stream, std::int32_t DPI, std::int32_t Page) {
    if (Stream == nullptr) {
        throw EArgumentNilException("Stream");
    }
    const std::vector<std::uint8_t> bytes = ReadRestOfStream(*Stream);
    LoadEncodedImage(bytes, DPI, Page);
}

void TEngineFront::InternalLoadEncodedImage(std::span<const std::uint8_t> Bytes, std::int32_t DPI,
                                            std::int32_t Page, std::int32_t TimeoutMS,
                                            IOcrCancellation* Cancellation, std::int64_t WaitedMS,
                                            const TKeptBytes& Kept) {
    CheckInitialized();
    if (Bytes.empty()) {
        throw EArgumentException("Encoded image is empty");
    }
    if (DPI < 0) {
        throw EArgumentOutOfRangeException("DPI");
    }
    TStopConditions stop{Cancellation, &FStopRequested, std::nullopt};
    if (TimeoutMS > 0) {
        stop.Deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(std::max<std::int64_t>(1, TimeoutMS - WaitedMS));
    }
    FBackEnd->LoadEncodedImage(Bytes, DPI, Page, stop, Kept);
}

// ---- Recognition ----

TOcrResult TEngineFront::Recognize(const TOcrOptions& Options,
                                   std::shared_ptr<IOcrCancellation> Cancellation) {
    return RecognizeRegion(TRect{}, Options, std::move(Cancellation));
}

TOcrResult TEngineFront::RecognizeRegion(const TRect& Region, const TOcrOptions& Options,
                                         std::shared_ptr<IOcrCancellation> Cancellation) {
    std::int64_t waited = 0;
    const TCall call(*this, Options.TimeoutMS, Cancellation.get(), waited);
    const TRecognitionScope recognizing(*this);
    return InternalRecognize(InternalCheckRecognition(Region, Options, Cancellation.get()),
                             Cancellation, waited);
}

std::vector<TOcrResult> TEngineFront::RecognizeRegions(
    const std::vector<TOcrRegion>& Regions, std::shared_ptr<IOcrCancellation> Cancellation) {
    std::vector<TOcrResult> results;
    if (Regions.empty()) {
        return results;
    }
    std::int64_t waited = 0;
    const TCall call(*this, Regions.front().Options.TimeoutMS, Cancellation.get(), waited);
    const TRecognitionScope recognizing(*this);
    // Every region is checked before the first is recognised, so that a bad one further down
    // costs no recognition whose result would be lost. The token is asked before each region
    // starts, the first time among the first region's checks.
    std::vector<TCheckedRegion> checked;
    checked.reserve(Regions.size());
    for (const TOcrRegion& region : Regions) {
        checked.push_back(InternalCheckRecognition(region.Bounds, region.Options,
                                                   checked.empty() ? Cancellation.get() : nullptr));
    }
    results.reserve(Regions.size());
    for (std::size_t i = 0; i < Regions.size(); ++i) {
        if (i > 0) {
            CheckNotCancelled(Cancellation.get());
        }
        results.push_back(InternalRecognize(checked[i], Cancellation, i == 0 ? waited : 0));
        results.back().Name = Regions[i].Name;
    }
    return results;
}

TOcrResult TEngineFront::RecognizeFile(const std::string& FileName, const TOcrOptions& Options,
                                       std::int32_t DPI,
                                       std::shared_ptr<IOcrCancellation> Cancellation) {
    // The deadline counts from here: the file's read, the wait for the engine, the decoding
    // and the recognition all take from it.
    const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    const std::vector<std::uint8_t> bytes = platform::ReadWholeFile(FileName);
    return InternalLoadAndRecognize(bytes, nullptr, DPI, 0, Options, Cancellation, started);
}

TOcrResult TEngineFront::InternalLoadAndRecognize(
    std::span<const std::uint8_t> Bytes, const TKeptBytes& Kept, std::int32_t DPI,
    std::int32_t Page, const TOcrOptions& Options,
    const std::shared_ptr<IOcrCancellation>& Cancellation,
    std::chrono::steady_clock::time_point Started) {
    const auto spentMS = [Started] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - Started)
            .count();
    };
    std::int32_t lockTimeoutMS = Options.TimeoutMS;
    if (Options.TimeoutMS > 0) {
        const std::int64_t left = Options.TimeoutMS - spentMS();
        if (left <= 0) {
            throw ETesseractTimeout(kTimeoutMessage);
        }
        lockTimeoutMS = static_cast<std::int32_t>(left);
    }
    std::int64_t waited = 0;
    const TCall call(*this, lockTimeoutMS, Cancellation.get(), waited);
    const TRecognitionScope recognizing(*this);
    InternalLoadEncodedImage(Bytes, DPI, Page, Options.TimeoutMS, Cancellation.get(), spentMS(),
                             Kept);
    InternalRefresh();
    return InternalRecognize(InternalCheckRecognition(TRect{}, Options, Cancellation.get()),
                             Cancellation, spentMS());
}

// ---- Workers, with the lock held ----

// The lock is held, so a recognition marked running runs on this very thread, below us.
void TEngineFront::CheckNotRecognising() const {
    if (FRecognizing) {
        throw ETesseractError(kBusyMessage);
    }
}

void TEngineFront::CheckNotCancelled(IOcrCancellation* Cancellation) const {
    ThrowIfCancelled(Cancellation, &FStopRequested);
}

void TEngineFront::CheckInitialized() const {
    if (!FInitialized) {
        throw ETesseractError(kNotInitializedMessage);
    }
}

void TEngineFront::InternalRefresh() noexcept {
    const TEngineState state = FBackEnd->State();
    FInitialized = state.Initialized;
    FWidth = state.Width;
    FHeight = state.Height;
    FPageCount = state.PageCount;
    FResolution = state.Resolution;
}

// The character lists are checked here too, so that a batch refuses a region whose lists
// Tesseract could never be given before it recognises any region.
TEngineFront::TCheckedRegion TEngineFront::InternalCheckRecognition(
    const TRect& Region, const TOcrOptions& Options, IOcrCancellation* Cancellation) const {
    CheckInitialized();
    if (FWidth == 0 || FHeight == 0) {
        throw ETesseractError(kNoImageMessage);
    }
    CheckNotCancelled(Cancellation);
    const TRect rect = CheckRecognitionRequest(Region, Options, FWidth, FHeight);
    // A document's page is the image Tesseract was handed: a region would be a page of its
    // own size whose boxes are the region's, under the whole image's name.
    if (Options.AddToDocument && rect != TRect{0, 0, FWidth, FHeight}) {
        throw EArgumentException(kRegionInDocumentMessage);
    }
    return TCheckedRegion{rect, Options};
}

// ---- Orientation ----

TOcrOrientation TEngineFront::DetectOrientation() {
    const TCall call(*this);
    if (!FInitialized) {
        throw ETesseractError(kOrientationNotInitializedMessage);
    }
    if (FWidth == 0) {
        throw ETesseractError(kNoImageForOrientationMessage);
    }
    return FBackEnd->DetectOrientation();
}

void TEngineFront::RotateImage(std::int32_t Degrees) {
    const TCall call(*this);
    if (Degrees != 0 && Degrees != 90 && Degrees != 180 && Degrees != 270) {
        throw EArgumentOutOfRangeException("Degrees must be 0, 90, 180 or 270: " +
                                           std::to_string(Degrees));
    }
    if (!FInitialized) {
        throw ETesseractError(kTurnNotInitializedMessage);
    }
    if (FWidth == 0) {
        throw ETesseractError(kNoImageToTurnMessage);
    }
    if (Degrees != 0) {
        FBackEnd->RotateImage(Degrees);
    }
}

float TEngineFront::DeskewImage() {
    const TCall call(*this);
    if (!FInitialized) {
        throw ETesseractError(kStraightenNotInitializedMessage);
    }
    if (FWidth == 0) {
        throw ETesseractError(kNoImageToStraightenMessage);
    }
    return FBackEnd->DeskewImage();
}

// ---- Documents ----

void TEngineFront::BeginDocument(const std::vector<TOcrDocumentFormat>& Formats,
                                 const std::string& ImageName) {
    const TCall call(*this);
    CheckDocumentFormats(Formats);
    if (!FInitialized) {
        throw ETesseractError(kDocumentNotInitializedMessage);
    }
    FBackEnd->BeginDocument(Formats, ImageName);
}

std::vector<TOcrDocument> TEngineFront::EndDocument() {
    const TCall call(*this);
    return FBackEnd->EndDocument();
}

std::vector<TOcrDocument> TEngineFront::RenderDocumentPage(
    const std::vector<TOcrDocumentFormat>& Formats, std::int32_t Page,
    const std::string& ImageName) {
    const TCall call(*this);
    CheckDocumentFormats(Formats);
    if (std::find(Formats.begin(), Formats.end(), TOcrDocumentFormat::dfPDF) != Formats.end()) {
        throw EArgumentException(kPdfPageAloneMessage);
    }
    if (Page < 0) {
        throw EArgumentOutOfRangeException("Page must not be negative: " + std::to_string(Page));
    }
    if (!FInitialized) {
        throw ETesseractError(kRenderPageNotInitializedMessage);
    }
    return FBackEnd->RenderDocumentPage(Formats, Page, ImageName);
}

TOcrResult TEngineFront::InternalRecognize(const TCheckedRegion& Checked,
                                           const std::shared_ptr<IOcrCancellation>& Cancellation,
                                           std::int64_t SpentMS) {
    // What the wait for the engine left of the deadline.
    const std::int64_t deadlineMS = Checked.Options.TimeoutMS - SpentMS;
    if (Checked.Options.TimeoutMS > 0 && deadlineMS <= 0) {
        throw ETesseractTimeout(kTimeoutMessage);
    }
    return FBackEnd->Recognize(TRecognitionCall{Checked.Rect, Checked.Options, Cancellation,
                                                Checked.Options.TimeoutMS > 0 ? deadlineMS : 0,
                                                FStopRequested});
}

}  // namespace vantor::ocr
