// SPDX-License-Identifier: Apache-2.0
// TTesseractEngine: the engine that runs Tesseract and Leptonica in this process. Its
// operations and their contracts are IOcrEngine's (ocr_engine.h); what is its own:
//
// - Libraries load late: the Tesseract library with the first Initialize, Leptonica with the
//   first encoded image; both stay loaded until the engine is destroyed.
// - Granularity: Tesseract asks the token and watches the deadline only while it recognises
//   words, not during the thresholding and page layout analysis that come first. On a dense
//   A4 page that phase took 1.1 to 1.3 s of one x86-64 core at 600 dpi (0.4 s at 300 dpi),
//   during which a request to stop or a passed deadline waits; while words are recognised the
//   token was asked at least every 45 ms (bench/layout_granularity measures both). Where a
//   deadline must hold whatever the libraries do, use TIsolatedEngine.
// - LastDiagnostics is always empty: the libraries print to this process's standard error.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vantor/ocr/export.h"
#include "vantor/ocr/ocr_engine.h"

namespace vantor::ocr {

// Limits the threads that Tesseract's OpenMP runtime may start in this process to
// `MaxThreads` (at least 1), by setting OMP_THREAD_LIMIT for the runtime to read when it is
// loaded. On a machine with few cores one thread per page is usually fastest; several pages
// in parallel scale better with one engine per thread. Call it before the first Initialize
// of any engine: it returns false and changes nothing when the OpenMP runtime is already
// loaded, or when OMP_THREAD_LIMIT or OMP_NUM_THREADS is already set (the user's own setting
// wins). The library never changes the environment unless asked through this call. Not
// thread-safe with respect to other code reading or writing the environment. Without it the
// in-process engine runs OpenMP's default team (one thread per core); an isolated engine's
// worker runs one thread unless the environment says otherwise (isolated_engine.h), and
// inherits the limit set here.
VANTOR_OCR_API bool LimitTesseractThreads(unsigned MaxThreads);

// What the engines share, private to the library.
class TEngineFront;

class VANTOR_OCR_API TTesseractEngine final : public IOcrEngine {
  public:
    // Stores the two library names untested; empty means the built-in candidate names.
    // Loads nothing.
    TTesseractEngine(std::string LibraryName, std::string LeptonicaName);
    // Closes the recogniser, then unloads Tesseract and Leptonica. Never throws.
    ~TTesseractEngine() override;

    // IOcrEngine's operations, as it describes them.
    void lock() override;
    bool try_lock() override;
    void unlock() override;

    using IOcrEngine::Initialize;
    void Initialize(const TOcrSettings& Settings) override;
    void Close() noexcept override;
    void ClearImage() noexcept override;
    void SetVariable(const std::string& Name, const std::string& Value) override;
    std::string Version() override;
    std::vector<std::string> LoadedLanguages() override;
    std::string LastDiagnostics() const override;

    bool Initialized() const noexcept override;
    std::int32_t ImageWidth() const noexcept override;
    std::int32_t ImageHeight() const noexcept override;
    std::int32_t PageCount() const noexcept override;
    std::int32_t ImageResolution() const noexcept override;

    void LoadPixels(std::span<const std::uint8_t> Pixels, std::int32_t Width, std::int32_t Height,
                    std::int32_t BytesPerPixel, std::int32_t Stride, std::int32_t DPI = 0) override;
    void LoadEncodedImage(std::span<const std::uint8_t> Bytes, std::int32_t DPI = 0,
                          std::int32_t Page = 0) override;
    void LoadEncodedImage(const std::shared_ptr<const std::vector<std::uint8_t>>& Bytes,
                          std::int32_t DPI = 0, std::int32_t Page = 0) override;
    void LoadFile(const std::string& FileName, std::int32_t DPI = 0,
                  std::int32_t Page = 0) override;
    void LoadStream(std::istream* Stream, std::int32_t DPI = 0, std::int32_t Page = 0) override;

    TOcrResult Recognize(const TOcrOptions& Options,
                         std::shared_ptr<IOcrCancellation> Cancellation = nullptr) override;
    TOcrResult RecognizeRegion(const TRect& Region, const TOcrOptions& Options,
                               std::shared_ptr<IOcrCancellation> Cancellation = nullptr) override;
    std::vector<TOcrResult> RecognizeRegions(
        const std::vector<TOcrRegion>& Regions,
        std::shared_ptr<IOcrCancellation> Cancellation = nullptr) override;
    TOcrResult RecognizeFile(const std::string& FileName, const TOcrOptions& Options,
                             std::int32_t DPI = 0,
                             std::shared_ptr<IOcrCancellation> Cancellation = nullptr) override;

    TOcrOrientation DetectOrientation() override;
    void RotateImage(std::int32_t Degrees) override;
    float DeskewImage() override;
    void BeginDocument(const std::vector<TOcrDocumentFormat>& Formats,
                       const std::string& ImageName) override;
    std::vector<TOcrDocument> EndDocument() override;

  private:
    // The lock, the properties and the argument checks over this engine's back end.
    const std::unique_ptr<TEngineFront> FFront;
};

}  // namespace vantor::ocr
