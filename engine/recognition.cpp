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

// Releases the native objects of one recognition in reverse order of acquisition.
struct TRecognitionObjects {
    const native::TTesseractAPI& API;
    ETEXT_DESC* Monitor = nullptr;
    ~TRecognitionObjects() {
        if (Monitor != nullptr) {
            API.DeleteMonitor(Monitor);
        }
    }
};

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
    results.reserve(Regions.size());
    for (const TOcrRegion& region : Regions) {
        results.push_back(InternalRecognize(region.Bounds, region.Options, Cancellation));
        results.back().Name = region.Name;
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
    CheckInitialized();
    if (FWidth == 0 || FHeight == 0) {
        throw ETesseractError("Load an image before recognition");
    }
    if (Cancellation && Cancellation->IsCancellationRequested()) {
        throw ETesseractCancelled("OCR cancelled");
    }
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

    TOcrResult result;
    result.Bounds = rect;
    // Declared before the objects guard, so the monitor is gone before the token is dropped.
    TCancelContext context{Cancellation};
    const TStopwatch stopwatch;
    TFloatingPointMask mask;
    TRecognitionObjects objects{*FAPI};

    InternalSetVariable("tessedit_char_whitelist", Options.CharacterWhitelist);
    InternalSetVariable("tessedit_char_blacklist", Options.CharacterBlacklist);
    FAPI->SetPageSegMode(FHandle, static_cast<TessPageSegMode>(pageSegMode));
    FAPI->SetRectangle(FHandle, rect.Left, rect.Top, rect.Right - rect.Left,
                       rect.Bottom - rect.Top);
    if (Cancellation || Options.TimeoutMS > 0) {
        objects.Monitor = FAPI->CreateMonitor();
        if (objects.Monitor == nullptr) {
            throw ETesseractError("Cannot allocate recognition monitor");
        }
        FAPI->SetCancelData(objects.Monitor, &context);
        FAPI->SetCancel(objects.Monitor, &CancelCallback);
        if (Options.TimeoutMS > 0) {
            FAPI->SetDeadline(objects.Monitor, Options.TimeoutMS);
        }
    }

    const int code = FAPI->Recognize(FHandle, objects.Monitor);
    if (Cancellation && Cancellation->IsCancellationRequested()) {
        throw ETesseractCancelled("OCR cancelled");
    }
    if (code != 0) {
        if (Options.TimeoutMS > 0 && stopwatch.ElapsedMilliseconds() >= Options.TimeoutMS) {
            throw ETesseractTimeout("OCR deadline exceeded");
        }
        throw ETesseractError("Tesseract recognition failed (" + std::to_string(code) + ")");
    }

    {
        const native::NativeText text(FAPI->GetText(FHandle), {FAPI.get()});
        result.Text = native::Utf8ZToString(text.get());
    }
    result.Confidence = FAPI->MeanConfidence(FHandle);
    if (Options.CollectWords) {
        result.Words = CollectWords();
    }
    result.ElapsedMS = stopwatch.ElapsedMilliseconds();
    return result;
}

}  // namespace vantor::ocr
