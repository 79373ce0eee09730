// SPDX-License-Identifier: Apache-2.0
// TTesseractEngine: the one class through which programs use OCR.
//
// Thread safety: every operation may be called from any thread; one lock admits one caller
// at a time to the recogniser and the image, and is re-entrant. The properties Initialized,
// ImageWidth and ImageHeight read without the lock. The destructor must not run while
// another thread is inside an operation of the same engine, nor from inside its own token.
//
// Exclusive use: each call holds the lock for itself alone, so on a shared engine another
// thread's loader may come between a load and the recognition that follows it. The engine is
// Lockable (lock, try_lock, unlock on the same re-entrant lock): holding it, as in
// `std::scoped_lock hold(engine); engine.LoadPixels(...); engine.Recognize(...);`, makes such
// a sequence atomic with respect to other threads.
//
// Waiting: a recognition with a deadline (TimeoutMS > 0) or a token waits for another
// thread's call only as long as they allow: ETesseractTimeout once the deadline has passed,
// ETesseractCancelled within a few milliseconds of the token asking to stop. The deadline
// counts from the start of that wait; calls without both wait as long as it takes.
//
// Re-entry: the token is asked on the recognising thread, also from inside Tesseract while
// the engine's lock is held. While a recognition runs on a thread, that thread may call
// Version and the properties; Close and ClearImage make the recognition stop (it ends in
// ETesseractCancelled) and take effect as soon as Tesseract has returned, before the outer
// call returns; every other operation (Initialize, SetVariable, the loaders, another
// recognition) raises ETesseractError "The engine is busy with a recognition on this
// thread", which inside Tesseract counts as a request to stop like any exception from the
// token. A token asked while its recognition still waits for the engine runs without the
// lock; calls it makes then are ordinary calls that wait their turn.
//
// Granularity: Tesseract asks the token and watches the deadline only while it recognises
// words, not during the thresholding and page layout analysis that come first. On a dense A4
// page that phase took 1.1 to 1.3 s of one x86-64 core at 600 dpi (0.4 s at 300 dpi), during
// which a request to stop or a passed deadline waits; while words are recognised the token
// was asked at least every 45 ms (bench/layout_granularity measures both).
//
// Failures: the engine raises classes derived from vantor::ocr::Exception. Besides them,
// std::bad_alloc can leave any operation, and an exception thrown by the caller's own token
// reaches the caller unchanged when the engine asks the token itself (before and after
// Tesseract runs, and while a recognition waits for the engine).
//
// Libraries load late: the Tesseract library with the first Initialize, Leptonica with the
// first encoded image; both stay loaded until the engine is destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "vantor/ocr/errors.h"
#include "vantor/ocr/export.h"
#include "vantor/ocr/types.h"

namespace tesseract {
class TessBaseAPI;
}
struct Pix;

namespace vantor::native {
class TTesseractAPI;
class TLeptonicaAPI;
}  // namespace vantor::native

namespace vantor::ocr {

// Limits the threads that Tesseract's OpenMP runtime may start in this process to
// `MaxThreads` (at least 1), by setting OMP_THREAD_LIMIT for the runtime to read when it is
// loaded. On a machine with few cores one thread per page is usually fastest; several pages
// in parallel scale better with one engine per thread. Call it before the first Initialize
// of any engine: it returns false and changes nothing when the OpenMP runtime is already
// loaded, or when OMP_THREAD_LIMIT or OMP_NUM_THREADS is already set (the user's own setting
// wins). The library never changes the environment unless asked through this call. Not
// thread-safe with respect to other code reading or writing the environment.
VANTOR_OCR_API bool LimitTesseractThreads(unsigned MaxThreads);

class VANTOR_OCR_API TTesseractEngine final {
  public:
    // Stores the two library names untested; empty means the built-in candidate names.
    // Loads nothing.
    TTesseractEngine(std::string LibraryName, std::string LeptonicaName);
    // Closes the recogniser, then unloads Tesseract and Leptonica. Never throws.
    ~TTesseractEngine();

    TTesseractEngine(const TTesseractEngine&) = delete;
    TTesseractEngine& operator=(const TTesseractEngine&) = delete;

    // ---- Exclusive use (Lockable) ----
    // The engine's own re-entrant lock: a thread that holds it may call every operation, and
    // other threads wait until it has been unlocked as often as it was locked.

    void lock();
    bool try_lock();
    void unlock();

    // ---- Lifecycle and settings ----

    // Creates and initialises a recogniser for `DataPath` (the tessdata folder), `Languages`
    // ("deu+eng"; "~xyz" excludes xyz) and `Mode`, releasing any previous recogniser and image.
    // Every requested language must load: a missing one raises ETesseractError naming it
    // ("Tesseract initialization failed. Missing traineddata for language fra. Data: ...").
    // Argument errors (EArgumentException, EDirectoryNotFoundException,
    // EArgumentOutOfRangeException) leave the engine as it was; native failures
    // (ETesseractLibraryError, ETesseractError) leave it closed.
    void Initialize(const std::string& DataPath, const std::string& Languages,
                    TTessEngineMode Mode);
    // Releases the image and the recogniser; the libraries stay loaded. Never throws. From
    // inside a recognition on this thread: stops it and closes once Tesseract returned.
    void Close() noexcept;
    // Releases the current image; the recogniser and its variables stay. Never throws. From
    // inside a recognition on this thread: stops it and clears once Tesseract returned.
    void ClearImage() noexcept;
    // Sets a Tesseract variable on the current recogniser; raises ETesseractError when the
    // engine is not initialised or Tesseract rejects the variable.
    void SetVariable(const std::string& Name, const std::string& Value);
    // Tesseract's version text; raises ETesseractError before any Initialize loaded it.
    std::string Version();

    bool Initialized() const noexcept { return FInitialized.load(std::memory_order_relaxed); }
    std::int32_t ImageWidth() const noexcept { return FWidth.load(std::memory_order_relaxed); }
    std::int32_t ImageHeight() const noexcept { return FHeight.load(std::memory_order_relaxed); }
    // How many pages the file of the current image holds: a TIFF's pages, 1 for other formats
    // and raw pixels, 0 without an image. Read without the lock, like the sizes.
    std::int32_t PageCount() const noexcept { return FPageCount.load(std::memory_order_relaxed); }

    // ---- Images ----
    // Each loader replaces the current image when it succeeds and leaves it current when it
    // fails. DPI 0 passes no resolution; a positive DPI is given to Tesseract. `Page` picks
    // one page of a multi-page file (TIFF), counting from 0; a page the file does not have
    // raises EArgumentOutOfRangeException naming the count ("Page 2 is out of range: the
    // image has 2 pages").
    //
    // Refused before anything is decoded, with ETesseractError, is what Tesseract cannot
    // take: an image wider or higher than 32767 pixels ("Image too large for Tesseract:
    // 60000 x 100 pixels (at most 32767 on a side)"), and one whose largest raster inside
    // Tesseract would reach 2^31 bytes ("Image too large to decode: 25000 x 25000 pixels").
    // That raster has 32 bits per pixel for colour and for colour-mapped images (whose map
    // may hold colours, which Tesseract expands), otherwise 8.

    // Raw top-down Gray8 (1), RGB24 (3) or RGBA32 (4) pixels; the first Stride * Height bytes
    // of `Pixels` are copied, so the caller may reuse its buffer at once.
    void LoadPixels(std::span<const std::uint8_t> Pixels, std::int32_t Width, std::int32_t Height,
                    std::int32_t BytesPerPixel, std::int32_t Stride, std::int32_t DPI = 0);
    // The bytes of an image file in any format the Leptonica library decodes.
    void LoadEncodedImage(std::span<const std::uint8_t> Bytes, std::int32_t DPI = 0,
                          std::int32_t Page = 0);
    // An image file, read whole before the lock is taken.
    void LoadFile(const std::string& FileName, std::int32_t DPI = 0, std::int32_t Page = 0);
    // The rest of a stream from its current position, read before the lock is taken; the
    // stream is left at its end. Raises EArgumentNilException "Stream" for null and
    // EReadError "Stream read error" when the stream fails.
    void LoadStream(std::istream* Stream, std::int32_t DPI = 0, std::int32_t Page = 0);

    // ---- Recognition ----
    // Each raises ETesseractCancelled when `Cancellation` asks to stop, ETesseractTimeout when
    // Options.TimeoutMS runs out (counted from the start of the wait for the engine), and
    // ETesseractError when recognition fails. ElapsedMS is the time of the recognition itself,
    // without the wait for the engine.

    // The whole current image.
    TOcrResult Recognize(const TOcrOptions& Options,
                         std::shared_ptr<IOcrCancellation> Cancellation = nullptr);
    // One rectangle of the current image; (0, 0, 0, 0) is the whole image. Tesseract
    // recognises a copy of the rectangle, as if it were an image of its own with the same
    // resolution, and the words' boxes are given in the whole image's pixels. (Handed the
    // whole image with a rectangle, Tesseract 5's LSTM engine returns words from elsewhere
    // on the page.) The same holds for each region of RecognizeRegions.
    TOcrResult RecognizeRegion(const TRect& Region, const TOcrOptions& Options,
                               std::shared_ptr<IOcrCancellation> Cancellation = nullptr);
    // Several named rectangles under one hold of the lock. Every region is checked before
    // the first is recognised; a refused region raises and none is recognised. A failure
    // while recognising ends the batch. Each region's deadline counts from its own start,
    // the first region's from the start of the wait for the engine.
    std::vector<TOcrResult> RecognizeRegions(
        const std::vector<TOcrRegion>& Regions,
        std::shared_ptr<IOcrCancellation> Cancellation = nullptr);
    // Reads an image file, then loads and recognises it whole under one hold of the lock;
    // the file's image stays current afterwards, also when recognition fails. Only the first
    // page of a multi-page file: for the others, read the file once, then LoadEncodedImage
    // each page from 0 to PageCount() - 1 and Recognize it.
    TOcrResult RecognizeFile(const std::string& FileName, const TOcrOptions& Options,
                             std::int32_t DPI = 0,
                             std::shared_ptr<IOcrCancellation> Cancellation = nullptr);

  private:
    // Owners of the native objects the engine keeps between calls. Each releases through its
    // table, which is declared before it and so outlives it.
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

    // What one recognition has been checked to be: the effective rectangle and the page
    // segmentation mode, both inside the image and the accepted range.
    struct TCheckedRegion {
        TRect Rect;
        int PageSegMode = 0;
    };

    using TLock = std::unique_lock<std::recursive_mutex>;
    // Takes the lock for an operation that changes what a recognition uses; raises
    // ETesseractError while a recognition runs on this thread.
    TLock LockIdle();
    // Takes the lock for a recognition, waiting no longer than `TimeoutMS` (when > 0) and
    // the token allow; `WaitedMS` receives how long it waited. Raises as LockIdle too.
    TLock LockForRecognition(std::int32_t TimeoutMS, IOcrCancellation* Cancellation,
                             std::int64_t& WaitedMS);
    void CheckNotRecognising() const;
    // Marks a recognition running on the lock's thread; when it ends, applies a Close or
    // ClearImage asked for meanwhile.
    class TRecognitionScope;
    void CheckNotCancelled(IOcrCancellation* Cancellation) const;

    void CheckInitialized() const;
    // The languages the recogniser reports as loaded.
    std::vector<std::string> InternalLoadedLanguages() const;
    void InternalClearImage() noexcept;
    void InternalClose() noexcept;
    void InternalSetVariable(const std::string& Name, const std::string& Value);
    void InternalLoadPixels(std::span<const std::uint8_t> Pixels, std::int32_t Width,
                            std::int32_t Height, std::int32_t BytesPerPixel, std::int32_t Stride,
                            std::int32_t DPI);
    void InternalLoadEncodedImage(std::span<const std::uint8_t> Bytes, std::int32_t DPI,
                                  std::int32_t Page);
    // Hands the current image (decoded or raw) and its resolution to Tesseract.
    void InternalSetImage();
    // Hands Tesseract a copy of one rectangle of the current image for one recognition, and
    // the whole image again when it ends.
    class TCropScope;
    TOcrResult InternalRecognize(const TRect& Region, const TOcrOptions& Options,
                                 const std::shared_ptr<IOcrCancellation>& Cancellation,
                                 std::int64_t WaitedMS);
    TCheckedRegion InternalCheckRecognition(const TRect& Region, const TOcrOptions& Options,
                                            IOcrCancellation* Cancellation) const;
    // `SpentMS`: time already taken from the deadline (the wait for the engine).
    TOcrResult InternalRunRecognition(const TCheckedRegion& Checked, const TOcrOptions& Options,
                                      const std::shared_ptr<IOcrCancellation>& Cancellation,
                                      std::int64_t SpentMS);
    // The recognised words, their boxes moved by (`Left`, `Top`).
    std::vector<TOcrWord> CollectWords(std::int32_t Left, std::int32_t Top);

    // Declared so that default destruction releases in the right order: the recogniser
    // before the image it may refer to (decoded or raw), both before their libraries, and
    // Tesseract's library before Leptonica's, whose images it may have referred to.
    std::recursive_mutex FLock;
    std::unique_ptr<native::TLeptonicaAPI> FLept;
    std::unique_ptr<native::TTesseractAPI> FAPI;
    std::vector<std::uint8_t> FRaw;
    std::int32_t FRawBytesPerPixel = 0;
    std::int32_t FRawStride = 0;
    std::int32_t FDPI = 0;
    TNativePix FPix{nullptr, {nullptr}};
    TNativeHandle FHandle{nullptr, {nullptr}};
    const std::string FLibraryName;
    const std::string FLeptonicaName;
    std::atomic<std::int32_t> FWidth{0};
    std::atomic<std::int32_t> FHeight{0};
    std::atomic<std::int32_t> FPageCount{0};
    std::atomic<bool> FInitialized{false};
    // Under FLock: a recognition runs on the thread that holds it, and what its token asked
    // for meanwhile. FStopRequested is read by the cancel callback.
    bool FRecognizing = false;
    bool FStopRequested = false;
    bool FCloseRequested = false;
};

}  // namespace vantor::ocr
