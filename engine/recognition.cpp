// The recognition half of TTesseractEngine.
#include <string>

#include "engine_internal.h"
#include "files.h"
#include "native_tables.h"
#include "utf8.h"
#include "vantor/ocr/engine.h"

namespace vantor::ocr {

namespace {

constexpr int kPageSegModeCount = 14;

// Asked by the engine itself; an exception from the token reaches the caller.
void CheckNotCancelled(IOcrCancellation* Cancellation) {
    if (Cancellation != nullptr && Cancellation->IsCancellationRequested()) {
        throw ETesseractCancelled("OCR cancelled");
    }
}

}  // namespace

bool CancelCallback(void* context, int /*words*/) noexcept {
    const auto* cancel = static_cast<TCancelContext*>(context);
    if (cancel == nullptr || !cancel->Token) {
        return false;
    }
    try {
        return cancel->Token->IsCancellationRequested();
    } catch (...) {
        return true;  // a token that cannot answer stops the recognition
    }
}

TOcrResult TTesseractEngine::Recognize(const TOcrOptions& Options,
                                       std::shared_ptr<IOcrCancellation> Cancellation) {
    return RecognizeRegion(TRect{}, Options, std::move(Cancellation));
}

TOcrResult TTesseractEngine::RecognizeRegion(const TRect& Region, const TOcrOptions& Options,
                                             std::shared_ptr<IOcrCancellation> Cancellation) {
    std::lock_guard lock(FLock);
    return InternalRecognize(Region, Options, Cancellation);
}

std::vector<TOcrResult> TTesseractEngine::RecognizeRegions(
    const std::vector<TOcrRegion>& Regions, std::shared_ptr<IOcrCancellation> Cancellation) {
    std::vector<TOcrResult> results;
    if (Regions.empty()) {
        return results;
    }
    std::lock_guard lock(FLock);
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
        results.push_back(InternalRunRecognition(checked[i], Regions[i].Options, Cancellation));
        results.back().Name = Regions[i].Name;
    }
    return results;
}

TOcrResult TTesseractEngine::RecognizeFile(const std::string& FileName, const TOcrOptions& Options,
                                           std::int32_t DPI,
                                           std::shared_ptr<IOcrCancellation> Cancellation) {
    const std::vector<std::uint8_t> bytes = platform::ReadWholeFile(FileName);
    std::lock_guard lock(FLock);
    InternalLoadEncodedImage(bytes, DPI);
    return InternalRecognize(TRect{}, Options, Cancellation);
}

TOcrResult TTesseractEngine::InternalRecognize(
    const TRect& Region, const TOcrOptions& Options,
    const std::shared_ptr<IOcrCancellation>& Cancellation) {
    return InternalRunRecognition(InternalCheckRecognition(Region, Options, Cancellation.get()),
                                  Options, Cancellation);
}

// Changes nothing. The character lists are checked here too, so that a batch refuses a
// region whose lists Tesseract could never be given before it recognises any region.
TTesseractEngine::TCheckedRegion TTesseractEngine::InternalCheckRecognition(
    const TRect& Region, const TOcrOptions& Options, IOcrCancellation* Cancellation) const {
    CheckInitialized();
    if (FWidth == 0 || FHeight == 0) {
        throw ETesseractError("Load an image before recognition");
    }
    CheckNotCancelled(Cancellation);
    if (Options.TimeoutMS < 0) {
        throw EArgumentOutOfRangeException("TimeoutMS");
    }
    const auto pageSegMode = static_cast<std::int8_t>(Options.PageSegMode);
    if (pageSegMode < 0 || pageSegMode >= kPageSegModeCount) {
        throw EArgumentOutOfRangeException("Page segmentation mode");
    }
    TRect rect = Region;
    if (rect == TRect{}) {
        rect = TRect{0, 0, FWidth, FHeight};
    }
    if (rect.IsEmpty() || rect.Left < 0 || rect.Top < 0 || rect.Right > FWidth ||
        rect.Bottom > FHeight) {
        throw EArgumentOutOfRangeException("OCR region lies outside the image");
    }
    native::StringToUtf8Z(Options.CharacterWhitelist);
    native::StringToUtf8Z(Options.CharacterBlacklist);
    return TCheckedRegion{rect, pageSegMode};
}

TOcrResult TTesseractEngine::InternalRunRecognition(
    const TCheckedRegion& Checked, const TOcrOptions& Options,
    const std::shared_ptr<IOcrCancellation>& Cancellation) {
    const TRect& rect = Checked.Rect;
    TOcrResult result;
    result.Bounds = rect;
    // Declared before the monitor, so that the monitor is gone before the token is dropped.
    TCancelContext context{Cancellation};
    const TStopwatch stopwatch;
    TFloatingPointMask mask;
    native::NativeMonitor monitor(nullptr, {FAPI.get()});

    InternalSetVariable("tessedit_char_whitelist", Options.CharacterWhitelist);
    InternalSetVariable("tessedit_char_blacklist", Options.CharacterBlacklist);
    FAPI->SetPageSegMode(FHandle.get(), static_cast<TessPageSegMode>(Checked.PageSegMode));
    FAPI->SetRectangle(FHandle.get(), rect.Left, rect.Top, rect.Right - rect.Left,
                       rect.Bottom - rect.Top);
    if (Cancellation || Options.TimeoutMS > 0) {
        monitor.reset(FAPI->CreateMonitor());
        if (!monitor) {
            throw ETesseractError("Cannot allocate recognition monitor");
        }
        FAPI->SetCancelData(monitor.get(), &context);
        FAPI->SetCancel(monitor.get(), &CancelCallback);
        if (Options.TimeoutMS > 0) {
            FAPI->SetDeadline(monitor.get(), Options.TimeoutMS);
        }
    }

    const int code = FAPI->Recognize(FHandle.get(), monitor.get());
    CheckNotCancelled(Cancellation.get());
    if (code != 0) {
        if (Options.TimeoutMS > 0 && stopwatch.ElapsedMilliseconds() >= Options.TimeoutMS) {
            throw ETesseractTimeout("OCR deadline exceeded");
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
        result.Words = CollectWords();
    }
    result.ElapsedMS = stopwatch.ElapsedMilliseconds();
    return result;
}

}  // namespace vantor::ocr
