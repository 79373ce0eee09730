// SPDX-License-Identifier: Apache-2.0
#include "worker/checked_back_end.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/engine_internal.h"

namespace vantor::worker {

namespace {

using namespace vantor::ocr;

// Wraps another back end and forwards calls to it once their arguments and the engine's state
// pass. The wrapper keeps no state of its own: it asks the inner back end whether an engine is
// initialised and how large the held image is at each call, so its checks follow whatever earlier
// calls changed. A failed check throws before the inner method runs, leaving the engine and its
// image as they were. Where a call breaks several rules, the order of the checks decides which
// exception the caller gets.
class TCheckedBackEnd final : public TEngineBackEnd {
  public:
    // Takes sole ownership of Inner, which must not be null: the methods dereference it without a
    // test.
    explicit TCheckedBackEnd(std::unique_ptr<TEngineBackEnd> Inner) : FInner(std::move(Inner)) {}

    TEngineState State() const noexcept override { return FInner->State(); }

    void Initialize(const TOcrSettings& Settings) override {
        CheckInitializeArguments(Settings);
        FInner->Initialize(Settings);
    }
    void Close() noexcept override { FInner->Close(); }
    void ClearImage() noexcept override { FInner->ClearImage(); }
    void SetVariable(const std::string& Name, const std::string& Value) override {
        // The name is checked before the state, so a refused name is reported as such even when
        // the engine is not initialised.
        CheckSettableVariable(Name);
        Require(State().Initialized, kNotInitializedMessage);
        FInner->SetVariable(Name, Value);
    }
    std::string Version() override { return FInner->Version(); }
    std::string LastDiagnostics() const override { return FInner->LastDiagnostics(); }
    // The front answers an engine that is not initialised with no languages.
    std::vector<std::string> LoadedLanguages() override {
        if (!State().Initialized) {
            return {};
        }
        return FInner->LoadedLanguages();
    }

    void LoadPixels(const TPixelImage& Image) override {
        Require(State().Initialized, kNotInitializedMessage);
        const std::size_t size = CheckPixelArguments(Image.Pixels.size(), Image.Width, Image.Height,
                                                     Image.BytesPerPixel, Image.Stride, Image.DPI);
        // Only the view is narrowed, to the size the check returned: if that is 600 for a 640-byte
        // buffer, the inner back end sees the first 600 bytes.
        TPixelImage used = Image;
        used.Pixels = Image.Pixels.first(size);
        FInner->LoadPixels(used);
    }
    void LoadEncodedImage(std::span<const std::uint8_t> Bytes, std::int32_t DPI, std::int32_t Page,
                          const TStopConditions& Stop, const TBytesOwner& Kept) override {
        Require(State().Initialized, kNotInitializedMessage);
        if (Bytes.empty()) {
            throw EArgumentException("Encoded image is empty");
        }
        // A DPI of 0 passes. Page is not checked here and goes on as given.
        if (DPI < 0) {
            throw EArgumentOutOfRangeException("DPI");
        }
        FInner->LoadEncodedImage(Bytes, DPI, Page, Stop, Kept);
    }

    TOcrResult Recognize(const TRecognitionCall& Call) override {
        // One snapshot serves all the checks below, so the rectangle is judged against the same
        // width and height that showed an image is held.
        const TEngineState state = State();
        Require(state.Initialized, kNotInitializedMessage);
        Require(state.Width != 0 && state.Height != 0, kNoImageMessage);
        const TRect rect =
            CheckRecognitionRequest(Call.Rect, Call.Options, state.Width, state.Height);
        // A document page must cover the whole image. With an 800 by 600 image, {0, 0, 800, 600}
        // passes and {0, 0, 400, 600} throws. The comparison uses the rectangle the check
        // returned, not the one in the request.
        if (Call.Options.AddToDocument && rect != TRect{0, 0, state.Width, state.Height}) {
            throw EArgumentException(kRegionInDocumentMessage);
        }
        return FInner->Recognize(
            TRecognitionCall{rect, Call.Options, Call.Token, Call.DeadlineMS, Call.StopRequested});
    }

    TOcrOrientation DetectOrientation() override {
        Require(State().Initialized, kOrientationNotInitializedMessage);
        Require(State().Width != 0, kNoImageForOrientationMessage);
        return FInner->DetectOrientation();
    }
    // A turn by 0 is checked as any other and then, as the front does, left undone.
    void RotateImage(std::int32_t Degrees) override {
        // Angles are not reduced to a full turn, so -90 and 360 are refused.
        if (Degrees != 0 && Degrees != 90 && Degrees != 180 && Degrees != 270) {
            throw EArgumentOutOfRangeException("Degrees must be 0, 90, 180 or 270: " +
                                               std::to_string(Degrees));
        }
        Require(State().Initialized, kTurnNotInitializedMessage);
        Require(State().Width != 0, kNoImageToTurnMessage);
        if (Degrees != 0) {
            FInner->RotateImage(Degrees);
        }
    }
    float DeskewImage() override {
        Require(State().Initialized, kStraightenNotInitializedMessage);
        Require(State().Width != 0, kNoImageToStraightenMessage);
        return FInner->DeskewImage();
    }

    void BeginDocument(const std::vector<TOcrDocumentFormat>& Formats,
                       const std::string& ImageName) override {
        CheckDocumentFormats(Formats);
        Require(State().Initialized, kDocumentNotInitializedMessage);
        FInner->BeginDocument(Formats, ImageName);
    }
    std::vector<TOcrDocument> EndDocument() override { return FInner->EndDocument(); }
    std::vector<TOcrDocument> RenderDocumentPage(const std::vector<TOcrDocumentFormat>& Formats,
                                                 std::int32_t Page,
                                                 const std::string& ImageName) override {
        CheckDocumentFormats(Formats);
        // One PDF entry refuses the whole list, even beside formats that could be rendered.
        if (std::find(Formats.begin(), Formats.end(), TOcrDocumentFormat::dfPDF) != Formats.end()) {
            throw EArgumentException(kPdfPageAloneMessage);
        }
        if (Page < 0) {
            throw EArgumentOutOfRangeException("Page must not be negative: " +
                                               std::to_string(Page));
        }
        Require(State().Initialized, kRenderPageNotInitializedMessage);
        return FInner->RenderDocumentPage(Formats, Page, ImageName);
    }

  private:
    // Reports a state failure as ETesseractError, which keeps it apart from the argument
    // exceptions thrown for bad values.
    static void Require(bool Condition, const char* Message) {
        if (!Condition) {
            throw ETesseractError(Message);
        }
    }

    std::unique_ptr<TEngineBackEnd> FInner;
};

}  // namespace

std::unique_ptr<TEngineBackEnd> CheckedBackEnd(std::unique_ptr<TEngineBackEnd> Inner) {
    return std::make_unique<TCheckedBackEnd>(std::move(Inner));
}

}  // namespace vantor::worker
