// SPDX-License-Identifier: Apache-2.0
// The seam between the engine's front (the lock, re-entry, the properties and every argument
// check, in engine_front.cpp) and what does the work: Tesseract in this process, or a worker
// process that runs it. The front calls a back end with its lock held and the arguments
// checked, never from two threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "vantor/ocr/ocr_engine.h"
#include "vantor/ocr/settings.h"
#include "vantor/ocr/types.h"

namespace vantor::ocr {

// What owns bytes an engine may keep: TKeptBytes, or anything else that holds bytes which do
// not change while it lives.
using TBytesOwner = std::shared_ptr<const void>;

// What the properties show: the recogniser and the current image.
struct TEngineState {
    bool Initialized = false;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t PageCount = 0;
    // The vertical resolution the current image records; 0: none.
    std::int32_t Resolution = 0;

    friend bool operator==(const TEngineState&, const TEngineState&) = default;
};

// Raw pixels whose layout has been checked: `Pixels` holds exactly Stride * Height bytes.
struct TPixelImage {
    std::span<const std::uint8_t> Pixels;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t BytesPerPixel = 0;
    std::int32_t Stride = 0;
    std::int32_t DPI = 0;
};

// What may stop a call early: the caller's token, the engine's own request from inside that
// token (a Close or ClearImage), and a deadline.
struct TStopConditions {
    IOcrCancellation* Token = nullptr;
    const bool* StopRequested = nullptr;
    std::optional<std::chrono::steady_clock::time_point> Deadline;

    bool Stoppable() const noexcept { return Token != nullptr || Deadline.has_value(); }
};

// One recognition, checked: the rectangle lies inside the image, the options are valid.
struct TRecognitionCall {
    TRect Rect;
    // The options as given; the deadline that is left of Options.TimeoutMS is DeadlineMS.
    const TOcrOptions& Options;
    const std::shared_ptr<IOcrCancellation>& Token;
    // What is left of the deadline, in milliseconds (> 0); 0: none.
    std::int64_t DeadlineMS = 0;
    // Set while the recognition runs when a Close or ClearImage from inside the token asked
    // it to stop.
    const bool& StopRequested;
};

class TEngineBackEnd {
  public:
    virtual ~TEngineBackEnd() = default;

    virtual TEngineState State() const noexcept = 0;

    // The settings are checked; their paths are as the caller gave them.
    virtual void Initialize(const TOcrSettings& Settings) = 0;
    virtual void Close() noexcept = 0;
    virtual void ClearImage() noexcept = 0;
    // The engine is initialised.
    virtual void SetVariable(const std::string& Name, const std::string& Value) = 0;
    // May be asked from inside a recognition's token.
    virtual std::string Version() = 0;
    virtual std::string LastDiagnostics() const = 0;
    // The engine is initialised.
    virtual std::vector<std::string> LoadedLanguages() = 0;

    // The engine is initialised and the arguments are checked.
    virtual void LoadPixels(const TPixelImage& Image) = 0;
    // The engine is initialised, `Bytes` is not empty, `DPI` is not negative. `Stop` says
    // what may end a decoding that takes too long (RecognizeFile's); the loaders pass none.
    // `Kept` is null or owns `Bytes` (kept bytes, or a worker's mapping of their shared copy):
    // the back end may keep it until the next load, ClearImage or Close, and take the same
    // object again as the file it already has.
    virtual void LoadEncodedImage(std::span<const std::uint8_t> Bytes, std::int32_t DPI,
                                  std::int32_t Page, const TStopConditions& Stop,
                                  const TBytesOwner& Kept) = 0;
    // Recognises the call's rectangle of the current image; raises ETesseractCancelled,
    // ETesseractTimeout or ETesseractError as the front's contract says. With
    // Options.AddToDocument, adds it to the document as a page (and raises ETesseractError
    // before recognising when there is none).
    virtual TOcrResult Recognize(const TRecognitionCall& Call) = 0;

    // The engine is initialised and holds an image.
    virtual TOcrOrientation DetectOrientation() = 0;
    // The same; `Degrees` is 90, 180 or 270.
    virtual void RotateImage(std::int32_t Degrees) = 0;
    // The engine is initialised and holds an image.
    virtual float DeskewImage() = 0;
    // The engine is initialised; the formats are checked (not empty, each once, known).
    virtual void BeginDocument(const std::vector<TOcrDocumentFormat>& Formats,
                               const std::string& ImageName) = 0;
    virtual std::vector<TOcrDocument> EndDocument() = 0;
    // The engine is initialised, the formats are checked (not empty, each once, known, no
    // PDF) and `Page` is not negative.
    virtual std::vector<TOcrDocument> RenderDocumentPage(
        const std::vector<TOcrDocumentFormat>& Formats, std::int32_t Page,
        const std::string& ImageName) = 0;

  protected:
    TEngineBackEnd() = default;
    TEngineBackEnd(const TEngineBackEnd&) = delete;
    TEngineBackEnd& operator=(const TEngineBackEnd&) = delete;
};

}  // namespace vantor::ocr
