// SPDX-License-Identifier: Apache-2.0
// The recognition half of TTesseractEngine.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "engine_internal.h"
#include "files.h"
#include "native_tables.h"
#include "utf8.h"
#include "vantor/ocr/engine.h"

namespace vantor::ocr {

namespace {

constexpr int kPageSegModeCount = 14;
// How often a recognition waiting for the engine with a token or a deadline tries again.
constexpr std::chrono::milliseconds kWaitSlice{2};

// Asked by the engine itself: an exception from the token reaches the caller.
void CheckTokenNotCancelled(IOcrCancellation* Cancellation) {
    if (Cancellation != nullptr && Cancellation->IsCancellationRequested()) {
        throw ETesseractCancelled(kCancelledMessage);
    }
}

}  // namespace

bool CancelCallback(void* Context, int /*Words*/) noexcept {
    const auto* cancel = static_cast<TCancelContext*>(Context);
    if (cancel == nullptr) {
        return false;
    }
    const auto stopRequested = [cancel] {
        return cancel->StopRequested != nullptr && *cancel->StopRequested;
    };
    if (stopRequested()) {
        return true;
    }
    if (!cancel->Token) {
        return false;
    }
    try {
        // The token may itself have closed or cleared the engine.
        return cancel->Token->IsCancellationRequested() || stopRequested();
    } catch (...) {
        return true;  // a token that cannot answer stops the recognition
    }
}

// Marks a recognition running on the thread that holds the lock. A Close or ClearImage that
// its token made meanwhile was only noted; it is applied here, once Tesseract has returned
// and nothing of the recognition is in use any more.
class TTesseractEngine::TRecognitionScope final {
  public:
    explicit TRecognitionScope(TTesseractEngine& Engine) noexcept : FEngine(Engine) {
        FEngine.FRecognizing = true;
    }
    ~TRecognitionScope() {
        FEngine.FRecognizing = false;
        if (FEngine.FStopRequested) {
            if (FEngine.FCloseRequested) {
                FEngine.InternalClose();
            } else {
                FEngine.InternalClearImage();
            }
        }
        FEngine.FStopRequested = false;
        FEngine.FCloseRequested = false;
    }
    TRecognitionScope(const TRecognitionScope&) = delete;
    TRecognitionScope& operator=(const TRecognitionScope&) = delete;

  private:
    TTesseractEngine& FEngine;
};

// Tesseract 5's LSTM engine, handed the whole image and a rectangle, returns words from
// elsewhere on the page; handed a copy of the rectangle alone, it recognises what a file of
// that rectangle gives. The copy has the image's resolution; the whole image is Tesseract's
// again when the scope ends, before the copy goes, also when the recognition failed.
class TTesseractEngine::TCropScope final {
  public:
    TCropScope(TTesseractEngine& Engine, const TRect& Rect) : FEngine(Engine) {
        const std::int32_t width = Rect.Right - Rect.Left;
        const std::int32_t height = Rect.Bottom - Rect.Top;
        const native::TTesseractAPI& api = *Engine.FAPI;
        if (Engine.FPix) {
            const native::TLeptonicaAPI& lept = *Engine.FLept;
            BOX* box = lept.CreateBox(Rect.Left, Rect.Top, width, height);
            if (box != nullptr) {
                FPix.reset(lept.ClipRectangle(Engine.FPix.get(), box, nullptr));
                lept.DestroyBox(&box);
            }
            if (!FPix) {
                throw ETesseractError("Leptonica cannot cut the region out of the image");
            }
            api.SetPix(Engine.FHandle.get(), FPix.get());
        } else {
            const auto rowBytes = static_cast<std::size_t>(width) *
                                  static_cast<std::size_t>(Engine.FRawBytesPerPixel);
            FRaw.resize(rowBytes * static_cast<std::size_t>(height));
            for (std::int32_t y = 0; y < height; ++y) {
                const std::size_t from = static_cast<std::size_t>(Rect.Top + y) *
                                             static_cast<std::size_t>(Engine.FRawStride) +
                                         static_cast<std::size_t>(Rect.Left) *
                                             static_cast<std::size_t>(Engine.FRawBytesPerPixel);
                std::copy_n(Engine.FRaw.data() + from, rowBytes,
                            FRaw.data() + static_cast<std::size_t>(y) * rowBytes);
            }
            api.SetImage(Engine.FHandle.get(), FRaw.data(), width, height, Engine.FRawBytesPerPixel,
                         static_cast<int>(rowBytes));
        }
        if (Engine.FDPI > 0) {
            api.SetResolution(Engine.FHandle.get(), Engine.FDPI);
        }
    }
    ~TCropScope() { FEngine.InternalSetImage(); }
    TCropScope(const TCropScope&) = delete;
    TCropScope& operator=(const TCropScope&) = delete;

  private:
    TTesseractEngine& FEngine;
    std::vector<std::uint8_t> FRaw;
    TNativePix FPix{nullptr, {FEngine.FLept.get()}};
};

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
        CheckTokenNotCancelled(Cancellation);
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

TTesseractEngine::TLock TTesseractEngine::LockForRecognition(std::int32_t TimeoutMS,
                                                             IOcrCancellation* Cancellation,
                                                             std::int64_t& WaitedMS) {
    TLock lock(FLock, std::defer_lock);
    WaitedMS = LockForRecognitionWithin(lock, TimeoutMS, Cancellation);
    CheckNotRecognising();
    return lock;
}

TOcrResult TTesseractEngine::Recognize(const TOcrOptions& Options,
                                       std::shared_ptr<IOcrCancellation> Cancellation) {
    return RecognizeRegion(TRect{}, Options, std::move(Cancellation));
}

TOcrResult TTesseractEngine::RecognizeRegion(const TRect& Region, const TOcrOptions& Options,
                                             std::shared_ptr<IOcrCancellation> Cancellation) {
    std::int64_t waited = 0;
    const TLock lock = LockForRecognition(Options.TimeoutMS, Cancellation.get(), waited);
    const TRecognitionScope recognizing(*this);
    return InternalRecognize(Region, Options, Cancellation, waited);
}

std::vector<TOcrResult> TTesseractEngine::RecognizeRegions(
    const std::vector<TOcrRegion>& Regions, std::shared_ptr<IOcrCancellation> Cancellation) {
    std::vector<TOcrResult> results;
    if (Regions.empty()) {
        return results;
    }
    std::int64_t waited = 0;
    const TLock lock =
        LockForRecognition(Regions.front().Options.TimeoutMS, Cancellation.get(), waited);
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
        results.push_back(InternalRunRecognition(checked[i], Regions[i].Options, Cancellation,
                                                 i == 0 ? waited : 0));
        results.back().Name = Regions[i].Name;
    }
    return results;
}

TOcrResult TTesseractEngine::RecognizeFile(const std::string& FileName, const TOcrOptions& Options,
                                           std::int32_t DPI,
                                           std::shared_ptr<IOcrCancellation> Cancellation) {
    const std::vector<std::uint8_t> bytes = platform::ReadWholeFile(FileName);
    std::int64_t waited = 0;
    const TLock lock = LockForRecognition(Options.TimeoutMS, Cancellation.get(), waited);
    const TRecognitionScope recognizing(*this);
    InternalLoadEncodedImage(bytes, DPI, 0);
    return InternalRecognize(TRect{}, Options, Cancellation, waited);
}

void TTesseractEngine::CheckNotCancelled(IOcrCancellation* Cancellation) const {
    // Asked by the engine itself: an exception from the token reaches the caller.
    if (Cancellation != nullptr && (Cancellation->IsCancellationRequested() || FStopRequested)) {
        throw ETesseractCancelled(kCancelledMessage);
    }
}

TOcrResult TTesseractEngine::InternalRecognize(
    const TRect& Region, const TOcrOptions& Options,
    const std::shared_ptr<IOcrCancellation>& Cancellation, std::int64_t WaitedMS) {
    return InternalRunRecognition(InternalCheckRecognition(Region, Options, Cancellation.get()),
                                  Options, Cancellation, WaitedMS);
}

// Changes nothing. The character lists are checked here too, so that a batch refuses a
// region whose lists Tesseract could never be given before it recognises any region.
TTesseractEngine::TCheckedRegion TTesseractEngine::InternalCheckRecognition(
    const TRect& Region, const TOcrOptions& Options, IOcrCancellation* Cancellation) const {
    CheckInitialized();
    if (FWidth == 0 || FHeight == 0) {
        throw ETesseractError(kNoImageMessage);
    }
    CheckNotCancelled(Cancellation);
    return TCheckedRegion{CheckRecognitionRequest(Region, Options, FWidth, FHeight),
                          static_cast<int>(Options.PageSegMode)};
}

TRect CheckRecognitionRequest(const TRect& Region, const TOcrOptions& Options, std::int32_t Width,
                              std::int32_t Height) {
    if (Options.TimeoutMS < 0) {
        throw EArgumentOutOfRangeException("TimeoutMS");
    }
    const auto pageSegMode = static_cast<std::int8_t>(Options.PageSegMode);
    if (pageSegMode < 0 || pageSegMode >= kPageSegModeCount) {
        throw EArgumentOutOfRangeException("Page segmentation mode");
    }
    TRect rect = Region;
    if (rect == TRect{}) {
        rect = TRect{0, 0, Width, Height};
    }
    if (rect.IsEmpty() || rect.Left < 0 || rect.Top < 0 || rect.Right > Width ||
        rect.Bottom > Height) {
        throw EArgumentOutOfRangeException("OCR region lies outside the image");
    }
    native::StringToUtf8Z(Options.CharacterWhitelist);
    native::StringToUtf8Z(Options.CharacterBlacklist);
    return rect;
}

TOcrResult TTesseractEngine::InternalRunRecognition(
    const TCheckedRegion& Checked, const TOcrOptions& Options,
    const std::shared_ptr<IOcrCancellation>& Cancellation, std::int64_t SpentMS) {
    // What the wait for the engine left of the deadline.
    const std::int64_t deadlineMS = Options.TimeoutMS - SpentMS;
    if (Options.TimeoutMS > 0 && deadlineMS <= 0) {
        throw ETesseractTimeout(kTimeoutMessage);
    }
    const TRect& rect = Checked.Rect;
    TOcrResult result;
    result.Bounds = rect;
    // Declared before the monitor, so that the monitor is gone before the token is dropped.
    TCancelContext context{Cancellation, &FStopRequested};
    const TStopwatch stopwatch;
    TFloatingPointMask mask;
    native::NativeMonitor monitor(nullptr, {FAPI.get()});

    InternalSetVariable("tessedit_char_whitelist", Options.CharacterWhitelist);
    InternalSetVariable("tessedit_char_blacklist", Options.CharacterBlacklist);
    FAPI->SetPageSegMode(FHandle.get(), static_cast<TessPageSegMode>(Checked.PageSegMode));
    // A part of the image is recognised as an image of its own; either way Tesseract is given
    // all of the image it holds.
    std::optional<TCropScope> crop;
    if (rect != TRect{0, 0, FWidth, FHeight}) {
        crop.emplace(*this, rect);
    }
    FAPI->SetRectangle(FHandle.get(), 0, 0, rect.Right - rect.Left, rect.Bottom - rect.Top);
    if (Cancellation || Options.TimeoutMS > 0) {
        monitor.reset(FAPI->CreateMonitor());
        if (!monitor) {
            throw ETesseractError("Cannot allocate recognition monitor");
        }
        FAPI->SetCancelData(monitor.get(), &context);
        FAPI->SetCancel(monitor.get(), &CancelCallback);
        if (Options.TimeoutMS > 0) {
            FAPI->SetDeadline(monitor.get(), static_cast<int>(deadlineMS));
        }
    }

    const int code = FAPI->Recognize(FHandle.get(), monitor.get());
    CheckNotCancelled(Cancellation.get());
    if (code != 0) {
        if (Options.TimeoutMS > 0 && stopwatch.ElapsedMilliseconds() >= deadlineMS) {
            throw ETesseractTimeout(kTimeoutMessage);
        }
        throw ETesseractError("Tesseract recognition failed (" + std::to_string(code) + ")");
    }

    {
        const native::NativeText text(FAPI->GetText(FHandle.get()), {FAPI.get()});
        result.Text = native::Utf8ZToString(text.get());
    }
    result.Confidence = FAPI->MeanConfidence(FHandle.get());
    if (Options.CollectWords) {
        // The iterator is released inside, before the monitor.
        result.Words = CollectWords(rect.Left, rect.Top);
    }
    result.ElapsedMS = stopwatch.ElapsedMilliseconds();
    return result;
}

}  // namespace vantor::ocr
