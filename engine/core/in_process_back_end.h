// SPDX-License-Identifier: Apache-2.0
// The back end of TTesseractEngine: Tesseract and Leptonica in this process, loaded late (the
// Tesseract library with the first Initialize, Leptonica with the first encoded image) and
// kept until the back end is destroyed. Its members run with the front's lock held.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/engine_back_end.h"
#include "engine/core/image_header.h"

namespace tesseract {
class TessBaseAPI;
class ResultIterator;
}  // namespace tesseract
struct Pix;

namespace vantor::native {
class TTesseractAPI;
class TLeptonicaAPI;
}  // namespace vantor::native

namespace vantor::ocr {

class TInProcessBackEnd final : public TEngineBackEnd {
  public:
    // Stores the two library names untested; empty means the built-in candidate names.
    TInProcessBackEnd(std::string LibraryName, std::string LeptonicaName);
    // Closes the recogniser, then unloads Tesseract and Leptonica.
    ~TInProcessBackEnd() override;

    TEngineState State() const noexcept override;
    void Initialize(const TOcrSettings& Settings) override;
    void Close() noexcept override;
    void ClearImage() noexcept override;
    void SetVariable(const std::string& Name, const std::string& Value) override;
    std::string Version() override;
    std::vector<std::string> LoadedLanguages() override { return InternalLoadedLanguages(); }
    // The libraries print to this process's standard error, which is never redirected.
    std::string LastDiagnostics() const override { return {}; }
    void LoadPixels(const TPixelImage& Image) override;
    // Decoding is not bounded by `Stop`: it runs in this thread until Leptonica returns.
    // Kept bytes keep their TIFF directories' walk, done once for all their pages and shared
    // with EncodedPageCount. A TIFF file whose directories overlap raises ETesseractError.
    void LoadEncodedImage(std::span<const std::uint8_t> Bytes, std::int32_t DPI, std::int32_t Page,
                          const TStopConditions& Stop, const TBytesOwner& Kept) override;
    TOcrResult Recognize(const TRecognitionCall& Call) override;
    void BeginDocument(const std::vector<TOcrDocumentFormat>& Formats,
                       const std::string& ImageName) override;
    std::vector<TOcrDocument> EndDocument() override;
    std::vector<TOcrDocument> RenderDocumentPage(const std::vector<TOcrDocumentFormat>& Formats,
                                                 std::int32_t Page,
                                                 const std::string& ImageName) override;
    TOcrOrientation DetectOrientation() override;
    void RotateImage(std::int32_t Degrees) override;
    float DeskewImage() override;

    // Told the full path of the private folder a document is written in as soon as the
    // folder is made, and "" once it is gone: a worker passes it on to its engine, which
    // removes what a worker that died meanwhile left there. Set before the first document.
    using TFolderReport = std::function<void(const std::string& Path)>;
    void ReportFolders(TFolderReport Report) { FFolderReport = std::move(Report); }

  private:
    // The document begun last: its renderers and their folder.
    struct TDocument;
    struct TDocumentRelease {
        void operator()(TDocument* Document) const noexcept;
    };
    using TDocumentOwner = std::unique_ptr<TDocument, TDocumentRelease>;
    // Adds the recognised rectangle to the document as its next page.
    void InternalAddPage();

    // Owners of the native objects kept between calls. Each releases through its table,
    // which is declared before it and so outlives it.
    struct THandleRelease {
        const native::TTesseractAPI* API;
        void operator()(tesseract::TessBaseAPI* Handle) const noexcept;
    };
    struct TPixRelease {
        const native::TLeptonicaAPI* Lept;
        void operator()(Pix* Image) const noexcept;
    };
    using TNativeHandle = std::unique_ptr<tesseract::TessBaseAPI, THandleRelease>;
    using TNativePix = std::unique_ptr<Pix, TPixRelease>;

    // Whether the recogniser has a variable of that name, of any type.
    bool InternalKnowsVariable(const std::string& Name) const;
    // The languages the recogniser reports as loaded.
    std::vector<std::string> InternalLoadedLanguages() const;
    // Hands the current image (decoded or raw) and its resolution to Tesseract (to the
    // recogniser, or to `Handle`).
    void InternalSetImage();
    void InternalSetImage(tesseract::TessBaseAPI* Handle);
    // Leptonica, loaded by the first call that needs it.
    const native::TLeptonicaAPI& InternalLeptonica();
    // The raw pixels as the Leptonica image Tesseract makes of them: 8 bits per pixel for
    // Gray8, 32 (0xRRGGBBAA, alpha 0 for RGB24) for colour.
    TNativePix InternalRawPix();
    // Hands a newly loaded image to Tesseract, which copies it; when the copy failed (memory
    // ran out) the image is cleared and `Failure` raised.
    void InternalTakeImage(const char* Failure);
    // Hands Tesseract a copy of one rectangle of the current image for one recognition, and
    // the whole image again when it ends.
    class TCropScope;
    // Whether a fresh result iterator stands on a block: false when the layout found none.
    bool HasBlocks(tesseract::ResultIterator* Iterator) const;
    // What a walk of the result collects, and where the recognised rectangle lies.
    struct TCollection {
        std::int32_t Left = 0;
        std::int32_t Top = 0;
        bool Symbols = false;
        bool Choices = false;
    };
    // The recognised words of a fresh result iterator and the blocks, paragraphs and lines
    // they stand in, into `Result`; boxes moved by (Left, Top).
    void CollectWords(tesseract::ResultIterator* Iterator, const TCollection& What,
                      TOcrResult& Result) const;
    void CollectSymbols(tesseract::ResultIterator* Iterator, const TCollection& What,
                        TOcrWord& Word) const;

    // Outlives the document it is told of.
    TFolderReport FFolderReport;
    // Declared so that default destruction releases in the right order: the recogniser
    // before the image it may refer to (decoded or raw), both before their libraries, and
    // Tesseract's library before Leptonica's, whose images it may have referred to.
    std::unique_ptr<native::TLeptonicaAPI> FLept;
    std::unique_ptr<native::TTesseractAPI> FAPI;
    std::vector<std::uint8_t> FRaw;
    std::int32_t FRawBytesPerPixel = 0;
    std::int32_t FRawStride = 0;
    std::int32_t FDPI = 0;
    TNativePix FPix{nullptr, {nullptr}};
    // The kept bytes of the current image, and their pages when they are a TIFF file.
    TBytesOwner FKept;
    std::shared_ptr<const TTiffPages> FKeptPages;
    TNativeHandle FHandle{nullptr, {nullptr}};
    // The second recogniser, with the orientation data, made by the first DetectOrientation.
    TNativeHandle FOrientationHandle{nullptr, {nullptr}};
    // After the recogniser: its renderers read from it until they are released.
    TDocumentOwner FDocument;
    // The tessdata folder of the last Initialize, as Tesseract was given it.
    std::string FDataPath;
    const std::string FLibraryName;
    const std::string FLeptonicaName;
    TEngineState FState;
    // Tesseract holds the results of the last recognition, which was of the whole current
    // image: a document's page can be rendered from them. Any image Tesseract is handed drops
    // them.
    bool FPageRecognised = false;
    // "lstm_choice_mode" is 2: the last recognition asked for symbols' alternatives.
    bool FChoiceMode = false;
    // "textonly_pdf" is set: the PDF renderer writes the invisible text without the image,
    // as the tesseract command makes it do.
    bool FTextOnlyPdf = false;
};

}  // namespace vantor::ocr
