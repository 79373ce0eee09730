// SPDX-License-Identifier: Apache-2.0
// The recognition half of TTesseractEngine's back end.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "engine/core/engine_internal.h"
#include "engine/core/in_process_back_end.h"
#include "native/native_tables.h"
#include "native/utf8.h"
#include "os/files.h"

namespace vantor::ocr {

// The two enumerations reach Tesseract by their ordinals.
static_assert(static_cast<int>(TTessEngineMode::temLegacy) == tesseract::OEM_TESSERACT_ONLY);
static_assert(static_cast<int>(TTessEngineMode::temLSTM) == tesseract::OEM_LSTM_ONLY);
static_assert(static_cast<int>(TTessEngineMode::temCombined) ==
              tesseract::OEM_TESSERACT_LSTM_COMBINED);
static_assert(static_cast<int>(TTessEngineMode::temDefault) == tesseract::OEM_DEFAULT);
static_assert(static_cast<int>(TTessPageSegMode::psmOSDOnly) == tesseract::PSM_OSD_ONLY);
static_assert(static_cast<int>(TTessPageSegMode::psmAutoOSD) == tesseract::PSM_AUTO_OSD);
static_assert(static_cast<int>(TTessPageSegMode::psmAutoOnly) == tesseract::PSM_AUTO_ONLY);
static_assert(static_cast<int>(TTessPageSegMode::psmAuto) == tesseract::PSM_AUTO);
static_assert(static_cast<int>(TTessPageSegMode::psmSingleColumn) == tesseract::PSM_SINGLE_COLUMN);
static_assert(static_cast<int>(TTessPageSegMode::psmVerticalBlock) ==
              tesseract::PSM_SINGLE_BLOCK_VERT_TEXT);
static_assert(static_cast<int>(TTessPageSegMode::psmSingleBlock) == tesseract::PSM_SINGLE_BLOCK);
static_assert(static_cast<int>(TTessPageSegMode::psmSingleLine) == tesseract::PSM_SINGLE_LINE);
static_assert(static_cast<int>(TTessPageSegMode::psmSingleWord) == tesseract::PSM_SINGLE_WORD);
static_assert(static_cast<int>(TTessPageSegMode::psmCircleWord) == tesseract::PSM_CIRCLE_WORD);
static_assert(static_cast<int>(TTessPageSegMode::psmSingleCharacter) == tesseract::PSM_SINGLE_CHAR);
static_assert(static_cast<int>(TTessPageSegMode::psmSparseText) == tesseract::PSM_SPARSE_TEXT);
static_assert(static_cast<int>(TTessPageSegMode::psmSparseTextOSD) ==
              tesseract::PSM_SPARSE_TEXT_OSD);
static_assert(static_cast<int>(TTessPageSegMode::psmRawLine) == tesseract::PSM_RAW_LINE);
static_assert(kPageSegModeCount == tesseract::PSM_COUNT);

bool CancelCallback(void* Context, int /*Words*/) noexcept {
    auto* cancel = static_cast<TCancelContext*>(Context);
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
        // Tesseract's progress, as it rises, at most every kProgressInterval.
        if (cancel->API != nullptr && cancel->Monitor != nullptr) {
            const std::int32_t progress = cancel->API->MonitorProgress(cancel->Monitor);
            const auto now = std::chrono::steady_clock::now();
            if (progress > cancel->Reported && progress < 100 &&
                now - cancel->ReportedAt >= kProgressInterval) {
                cancel->Reported = progress;
                cancel->ReportedAt = now;
                try {
                    cancel->Token->ProgressChanged(progress);
                } catch (...) {
                    cancel->ProgressFailure = std::current_exception();
                    return true;
                }
            }
        }
        // The token may itself have closed or cleared the engine.
        return cancel->Token->IsCancellationRequested() || stopRequested() ||
               (cancel->Deadline && std::chrono::steady_clock::now() >= *cancel->Deadline);
    } catch (...) {
        return true;  // a token that cannot answer stops the recognition
    }
}

// Tesseract 5's LSTM engine, handed the whole image and a rectangle, returns words from
// elsewhere on the page; handed a copy of the rectangle alone, it recognises what a file of
// that rectangle gives. The copy has the image's resolution; the whole image is Tesseract's
// again when the scope ends, before the copy goes, also when the recognition failed.
class TInProcessBackEnd::TCropScope final {
  public:
    TCropScope(TInProcessBackEnd& Engine, const TRect& Rect) : FEngine(Engine) {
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
    TInProcessBackEnd& FEngine;
    std::vector<std::uint8_t> FRaw;
    TNativePix FPix{nullptr, {FEngine.FLept.get()}};
};

// The checks came first (the front's); here Tesseract is set up, run under a monitor when
// the call has a token or a deadline, and read.
TOcrResult TInProcessBackEnd::Recognize(const TRecognitionCall& Call) {
    const TOcrOptions& options = Call.Options;
    const std::int64_t deadlineMS = Call.DeadlineMS;
    const TRect& rect = Call.Rect;
    if (options.AddToDocument && !FDocument) {
        throw ETesseractError(kNoDocumentMessage);
    }
    FPageRecognised = false;
    TOcrResult result;
    result.Bounds = rect;
    // Declared before the monitor, so that the monitor is gone before the token is dropped.
    TCancelContext context{Call.Token, &Call.StopRequested};
    const TStopwatch stopwatch;
    TFloatingPointMask mask;
    native::NativeMonitor monitor(nullptr, {FAPI.get()});

    SetVariable("tessedit_char_whitelist", options.CharacterWhitelist);
    SetVariable("tessedit_char_blacklist", options.CharacterBlacklist);
    // Alternatives are kept only while Tesseract is asked to; the mode costs time, so it is
    // switched off again for recognitions that do not ask.
    const bool choices = options.CollectWords && options.CollectChoices;
    if (choices != FChoiceMode) {
        SetVariable("lstm_choice_mode", choices ? "2" : "0");
        FChoiceMode = choices;
    }
    FAPI->SetPageSegMode(FHandle.get(), static_cast<TessPageSegMode>(options.PageSegMode));
    // A part of the image is recognised as an image of its own; either way Tesseract is given
    // all of the image it holds.
    std::optional<TCropScope> crop;
    if (rect != TRect{0, 0, FState.Width, FState.Height}) {
        crop.emplace(*this, rect);
    }
    FAPI->SetRectangle(FHandle.get(), 0, 0, rect.Right - rect.Left, rect.Bottom - rect.Top);
    if (Call.Token || deadlineMS > 0) {
        monitor.reset(FAPI->CreateMonitor());
        if (!monitor) {
            throw ETesseractError("Cannot allocate recognition monitor");
        }
        context.API = FAPI.get();
        context.Monitor = monitor.get();
        FAPI->SetCancelData(monitor.get(), &context);
        FAPI->SetCancel(monitor.get(), &CancelCallback);
        if (deadlineMS > 0) {
            FAPI->SetDeadline(monitor.get(), static_cast<int>(deadlineMS));
            context.Deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMS);
        }
    }

    const int code = FAPI->Recognize(FHandle.get(), monitor.get());
    if (context.ProgressFailure) {
        std::rethrow_exception(context.ProgressFailure);
    }
    ThrowIfCancelled(Call.Token.get(), &Call.StopRequested);
    // A recognition that ended well ends its progress at 100; a report that returns after
    // the deadline ends the call there.
    if (code == 0 && Call.Token) {
        Call.Token->ProgressChanged(100);
        if (deadlineMS > 0 && stopwatch.ElapsedMilliseconds() >= deadlineMS) {
            throw ETesseractTimeout(kTimeoutMessage);
        }
    }
    if (code != 0) {
        if (deadlineMS > 0 && stopwatch.ElapsedMilliseconds() >= deadlineMS) {
            throw ETesseractTimeout(kTimeoutMessage);
        }
        throw ETesseractError("Tesseract recognition failed (" + std::to_string(code) + ")");
    }

    {
        // Released before the monitor, and before a renderer reads the page.
        const native::NativeIterator iterator(FAPI->GetIterator(FHandle.get()), {FAPI.get()});
        // A page where the layout found nothing does not count as recognised for Tesseract: its
        // text and mean confidence would run the whole analysis again, each, unmonitored. What
        // they would give is known: no text, confidence 0.
        const bool empty = iterator && !HasBlocks(iterator.get());
        if (!empty) {
            {
                const native::NativeText text(FAPI->GetText(FHandle.get()), {FAPI.get()});
                result.Text = native::Utf8ZToString(text.get());
            }
            result.Confidence = FAPI->MeanConfidence(FHandle.get());
            if (options.CollectWords && iterator) {
                const bool symbols = options.CollectSymbols || options.CollectChoices;
                CollectWords(iterator.get(),
                             TCollection{rect.Left, rect.Top, symbols, options.CollectChoices},
                             result);
            }
        }
    }
    // While the rectangle is still what Tesseract holds.
    if (options.AddToDocument) {
        InternalAddPage();
    }
    // A region's results go with its copy, when the whole image is Tesseract's again.
    FPageRecognised = !crop;
    result.ElapsedMS = stopwatch.ElapsedMilliseconds();
    return result;
}

}  // namespace vantor::ocr
