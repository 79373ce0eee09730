// SPDX-License-Identifier: Apache-2.0
// The front that both engines own: the lock, the re-entry rules, the properties, every
// argument check and the order of the steps of each operation, over a back end that does the
// work (in this process or in a worker). TTesseractEngine and TIsolatedEngine forward each
// operation of IOcrEngine to it, whose contracts (ocr_engine.h) it keeps; nothing of it is
// installed, so its members change without changing what callers compile against.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "vantor/ocr/ocr_engine.h"
#include "vantor/ocr/types.h"

namespace vantor::ocr {

class TEngineBackEnd;

class TEngineFront final {
  public:
    explicit TEngineFront(std::unique_ptr<TEngineBackEnd> BackEnd);
    ~TEngineFront();
    TEngineFront(const TEngineFront&) = delete;
    TEngineFront& operator=(const TEngineFront&) = delete;

    void lock();
    bool try_lock();
    void unlock();

    void Initialize(const TOcrSettings& Settings);
    void Close() noexcept;
    void ClearImage() noexcept;
    void SetVariable(const std::string& Name, const std::string& Value);
    std::string Version();
    std::vector<std::string> LoadedLanguages();
    std::string LastDiagnostics() const;

    bool Initialized() const noexcept { return FInitialized.load(std::memory_order_relaxed); }
    std::int32_t ImageWidth() const noexcept { return FWidth.load(std::memory_order_relaxed); }
    std::int32_t ImageHeight() const noexcept { return FHeight.load(std::memory_order_relaxed); }
    std::int32_t PageCount() const noexcept { return FPageCount.load(std::memory_order_relaxed); }
    std::int32_t ImageResolution() const noexcept {
        return FResolution.load(std::memory_order_relaxed);
    }

    void LoadPixels(std::span<const std::uint8_t> Pixels, std::int32_t Width, std::int32_t Height,
                    std::int32_t BytesPerPixel, std::int32_t Stride, std::int32_t DPI);
    void LoadEncodedImage(std::span<const std::uint8_t> Bytes, std::int32_t DPI, std::int32_t Page);
    void LoadEncodedImage(const TKeptBytes& Bytes, std::int32_t DPI, std::int32_t Page);
    void LoadFile(const std::string& FileName, std::int32_t DPI, std::int32_t Page);
    void LoadStream(std::istream* Stream, std::int32_t DPI, std::int32_t Page);

    TOcrResult Recognize(const TOcrOptions& Options,
                         std::shared_ptr<IOcrCancellation> Cancellation);
    TOcrResult RecognizeRegion(const TRect& Region, const TOcrOptions& Options,
                               std::shared_ptr<IOcrCancellation> Cancellation);
    std::vector<TOcrResult> RecognizeRegions(const std::vector<TOcrRegion>& Regions,
                                             std::shared_ptr<IOcrCancellation> Cancellation);
    TOcrResult RecognizeFile(const std::string& FileName, const TOcrOptions& Options,
                             std::int32_t DPI, std::shared_ptr<IOcrCancellation> Cancellation);

    TOcrOrientation DetectOrientation();
    void RotateImage(std::int32_t Degrees);
    float DeskewImage();
    void BeginDocument(const std::vector<TOcrDocumentFormat>& Formats,
                       const std::string& ImageName);
    std::vector<TOcrDocument> EndDocument();
    std::vector<TOcrDocument> RenderDocumentPage(const std::vector<TOcrDocumentFormat>& Formats,
                                                 std::int32_t Page, const std::string& ImageName);

    // Loads page `Page` of `Bytes` and recognises it whole, as one call: the wait for the
    // engine, the load and the recognition under the token and under Options.TimeoutMS,
    // counted from `Started`. `Kept`: null, or the owner of `Bytes`. RecognizeFile's steps, and
    // a pool's page.
    TOcrResult InternalLoadAndRecognize(std::span<const std::uint8_t> Bytes, const TKeptBytes& Kept,
                                        std::int32_t DPI, std::int32_t Page,
                                        const TOcrOptions& Options,
                                        const std::shared_ptr<IOcrCancellation>& Cancellation,
                                        std::chrono::steady_clock::time_point Started);

  private:
    // Holds the lock for one operation and makes the properties follow the back end's state
    // when the operation ends, on success and on failure alike.
    class TCall;
    // Marks a recognition running on the thread that holds the lock; when it ends, applies a
    // Close or ClearImage asked for meanwhile.
    class TRecognitionScope;
    struct TCheckedRegion {
        TRect Rect;
        TOcrOptions Options;
    };

    void CheckNotRecognising() const;
    void CheckNotCancelled(IOcrCancellation* Cancellation) const;
    void CheckInitialized() const;
    // The properties from the back end's state; the lock is held.
    void InternalRefresh() noexcept;
    // `Kept`: null, or the owner of `Bytes`, which the back end may keep.
    void InternalLoadEncodedImage(std::span<const std::uint8_t> Bytes, std::int32_t DPI,
                                  std::int32_t Page, std::int32_t TimeoutMS,
                                  IOcrCancellation* Cancellation, std::int64_t WaitedMS,
                                  const TKeptBytes& Kept = nullptr);
    // Changes nothing: an initialised engine with an image, a token that does not ask to
    // stop, and the request's own arguments.
    TCheckedRegion InternalCheckRecognition(const TRect& Region, const TOcrOptions& Options,
                                            IOcrCancellation* Cancellation) const;
    // `SpentMS`: time already taken from the deadline (the wait for the engine).
    TOcrResult InternalRecognize(const TCheckedRegion& Checked,
                                 const std::shared_ptr<IOcrCancellation>& Cancellation,
                                 std::int64_t SpentMS);

    mutable std::recursive_mutex FLock;
    const std::unique_ptr<TEngineBackEnd> FBackEnd;
    std::atomic<std::int32_t> FWidth{0};
    std::atomic<std::int32_t> FHeight{0};
    std::atomic<std::int32_t> FPageCount{0};
    std::atomic<std::int32_t> FResolution{0};
    std::atomic<bool> FInitialized{false};
    // Under FLock: a recognition runs on the thread that holds it, and what its token asked
    // for meanwhile. FStopRequested is read by the back end while it recognises.
    bool FRecognizing = false;
    bool FStopRequested = false;
    bool FCloseRequested = false;
};

}  // namespace vantor::ocr
