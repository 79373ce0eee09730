// SPDX-License-Identifier: Apache-2.0
// TIsolatedEngine's back end: every call becomes one request to the worker, whose back end
// does the work; each reply carries that back end's state for the properties.
#include <chrono>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>

#include "engine/core/engine_back_end.h"
#include "engine/core/engine_front.h"
#include "engine/core/engine_internal.h"
#include "engine/isolated/shared_copies.h"
#include "engine/isolated/worker_ending.h"
#include "engine/isolated/worker_session.h"
#include "vantor/ocr/isolated_engine.h"

namespace vantor::ocr {

namespace isolated {
namespace {

class TIsolatedBackEnd final : public TEngineBackEnd {
  public:
    TIsolatedBackEnd(std::string LibraryName, std::string LeptonicaName,
                     TIsolationSettings Settings)
        : FSession(std::move(LibraryName), std::move(LeptonicaName), std::move(Settings)) {}

    TEngineState State() const noexcept override { return FSession.State(); }

    void Initialize(const TOcrSettings& Settings) override {
        FDocumentWorker.reset();
        FSession.Ensure(false);
        // Resolved here and now: the worker (and any that replaces it) started elsewhere, and
        // this process's working folder may change after the call.
        TInitialize initialize{WithFullPaths(Settings)};
        try {
            FVersion = FSession.Call(initialize).Text;
        } catch (const ETesseractError& error) {
            // The worker names the folder it was given; the caller reads the text they gave.
            const std::string named = "Data: " + initialize.Settings.DataPath;
            const std::string& message = error.Message();
            if (typeid(error) == typeid(ETesseractError) && message.ends_with(named)) {
                throw ETesseractError(message.substr(0, message.size() - named.size()) +
                                      "Data: " + Settings.DataPath);
            }
            throw;
        }
        FSession.RememberInitialize(std::move(initialize));
    }

    void Close() noexcept override {
        FKept.reset();
        FDocumentWorker.reset();
        FSession.ForgetSettings();
        try {
            if (FSession.Running()) {
                FSession.Call(TClose{});
            }
        } catch (...) {
            // A worker that died meanwhile has closed as well.
        }
        FSession.ForgetImage();
    }

    void ClearImage() noexcept override {
        FKept.reset();
        try {
            if (FSession.Running()) {
                FSession.Call(TClearImage{});
            }
        } catch (...) {
            // A worker that died meanwhile holds no image either.
        }
        FSession.ForgetImage();
    }

    void SetVariable(const std::string& Name, const std::string& Value) override {
        FSession.Ensure();
        TSetVariable variable{Name, Value};
        FSession.Call(variable);
        FSession.RememberVariable(std::move(variable));
    }

    // From inside a token the worker is busy: the text it gave at Initialize answers.
    std::string Version() override {
        if (FVersion.empty()) {
            if (!FSession.Running() || FSession.Busy()) {
                throw ETesseractError(kNoVersionMessage);
            }
            FVersion = FSession.Call(TVersion{}).Text;
        }
        return FVersion;
    }

    std::string LastDiagnostics() const override { return FSession.Diagnostics(); }

    std::vector<std::string> LoadedLanguages() override {
        FSession.Ensure();
        return FSession.Call(TLoadedLanguages{}).Names;
    }

    // Only the image's bytes travel: the front checked them.
    void LoadPixels(const TPixelImage& Image) override {
        FKept.reset();
        FSession.Ensure();
        FSession.Call(TLoadPixels{Image});
    }

    // Kept bytes reach a worker once: while it holds them, another page of theirs is asked
    // for by its number. Where the platform shares memory they never cross: every worker of
    // this process maps the same shared copy of them (a worker that replaced another gets it
    // again); elsewhere they cross and the worker keeps a copy.
    void LoadEncodedImage(std::span<const std::uint8_t> Bytes, std::int32_t DPI, std::int32_t Page,
                          const TStopConditions& Stop, const TBytesOwner& Kept) override {
        FSession.Ensure(true, &Stop);
        const bool held = Kept && FKept.Bytes == Kept && FKept.Worker == FSession.Starts();
        // The last load's shared copy lives through this one, which may hand it on.
        const TKept last = std::exchange(FKept, {});
        std::shared_ptr<const platform::TSharedBytes> shared = held ? last.Shared : nullptr;
        if (held) {
            FSession.Call(TLoadKeptPage{DPI, Page}, &Stop);
        } else if (Kept && (shared = SharedCopyOf(Bytes, Kept))) {
            FSession.Call(TLoadSharedPage{shared->Size(), DPI, Page}, &Stop, shared.get());
        } else {
            FSession.Call(TLoadEncoded{Bytes, DPI, Page, Kept != nullptr}, &Stop);
        }
        if (Kept) {
            FKept = {Kept, FSession.Starts(), std::move(shared)};
        }
    }

    // A renderer that cannot add a page says no more than that; what Leptonica or Tesseract
    // printed just before says why (a full disk, an image it cannot encode): the worker caught
    // it, so it goes with the message. Every other failure leaves as it came.
    [[noreturn]] void RaiseWithRenderersReason(const ETesseractError& Error) const {
        const std::string reason = LastLine(FSession.Diagnostics());
        if (Error.Message().starts_with(kCannotAddPageMessage) && !reason.empty() &&
            typeid(Error) == typeid(ETesseractError)) {
            throw ETesseractError(Error.Message() + ": " + reason);
        }
        throw;
    }

    TOcrResult Recognize(const TRecognitionCall& Call) override {
        // A new worker's start and the replay of its settings count against the deadline.
        TStopConditions stop{Call.Token.get(), &Call.StopRequested, std::nullopt};
        if (Call.DeadlineMS > 0) {
            stop.Deadline = TWaitClock::now() + std::chrono::milliseconds(Call.DeadlineMS);
        }
        FSession.Ensure(true, &stop);
        TRecognize request{Call.Token != nullptr, Call.Rect, Call.Options};
        // The worker's engine counts what is left of the deadline from the request's arrival.
        if (stop.Deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  *stop.Deadline - TWaitClock::now())
                                  .count();
            if (left <= 0) {
                throw ETesseractTimeout(kTimeoutMessage);
            }
            request.Options.TimeoutMS = static_cast<std::int32_t>(left);
        }
        if (Call.Options.AddToDocument) {
            CheckDocument();
        }
        TOcrResult result;
        try {
            result = FSession.Call(request, &stop);
        } catch (const ETesseractError& error) {
            RaiseWithRenderersReason(error);
        }
        ThrowIfCancelled(Call.Token.get(), &Call.StopRequested);
        return result;
    }

    TOcrOrientation DetectOrientation() override {
        FSession.Ensure();
        return FSession.Call(TDetectOrientation{});
    }

    // The worker turns the image it holds; kept bytes stay what they are (another page of
    // theirs loads unturned).
    void RotateImage(std::int32_t Degrees) override {
        FSession.Ensure();
        FSession.Call(TRotateImage{Degrees});
    }

    // Like a turn: the worker straightens the image it holds, kept bytes stay as they are.
    float DeskewImage() override {
        FSession.Ensure();
        return FSession.Call(TDeskewImage{}).Degrees;
    }

    void BeginDocument(const std::vector<TOcrDocumentFormat>& Formats,
                       const std::string& ImageName) override {
        FDocumentWorker.reset();
        FSession.Ensure();
        FSession.Call(TBeginDocument{Formats, ImageName});
        FDocumentWorker = FSession.Starts();
    }

    std::vector<TOcrDocument> EndDocument() override {
        CheckDocument();
        FDocumentWorker.reset();
        return FSession.Call(TEndDocument{}).Documents;
    }

    // The worker renders from the recognition it holds; one that replaced it holds none.
    std::vector<TOcrDocument> RenderDocumentPage(const std::vector<TOcrDocumentFormat>& Formats,
                                                 std::int32_t Page,
                                                 const std::string& ImageName) override {
        FSession.Ensure();
        return FSession.Call(TRenderDocumentPage{Formats, Page, ImageName}).Documents;
    }

  private:
    // Bytes the worker keeps, which of the session's workers keeps them, and their shared
    // copy when it maps one.
    struct TKept {
        TBytesOwner Bytes;
        std::uint64_t Worker = 0;
        std::shared_ptr<const platform::TSharedBytes> Shared;
        void reset() noexcept {
            Bytes.reset();
            Shared.reset();
        }
    };

    // A document lives in the worker that began it; a worker that replaced it has none.
    void CheckDocument() const {
        if (!FDocumentWorker) {
            throw ETesseractError(kNoDocumentMessage);
        }
        if (*FDocumentWorker != FSession.Starts() || !FSession.Running()) {
            throw ETesseractError(kLostDocumentMessage);
        }
    }

    TWorkerSession FSession;
    TKept FKept;
    // Which of the session's workers holds the document begun last.
    std::optional<std::uint64_t> FDocumentWorker;
    // Tesseract's version text, as the worker's Initialize gave it.
    std::string FVersion;
};

}  // namespace
}  // namespace isolated

TIsolatedEngine::TIsolatedEngine(std::string LibraryName, std::string LeptonicaName,
                                 TIsolationSettings Settings)
    : TOcrEngineBase(std::make_unique<TEngineFront>(std::make_unique<isolated::TIsolatedBackEnd>(
          std::move(LibraryName), std::move(LeptonicaName), std::move(Settings)))) {}

TIsolatedEngine::~TIsolatedEngine() = default;

}  // namespace vantor::ocr
