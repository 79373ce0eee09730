// SPDX-License-Identifier: Apache-2.0
// TIsolatedEngine: the engine's twin that runs Tesseract and Leptonica in a worker process,
// so that neither can hang or crash the program that uses it.
//
// It offers the operations of TTesseractEngine with the same arguments, checks, exceptions,
// messages and results (engine.h documents them); only this process's side differs:
//
// - The worker (vantor-ocr-worker) starts with the first Initialize and serves every later
//   call, so Tesseract starts once, not per page. It is looked for beside this library: in
//   its folder, in PREFIX/libexec/vantor-ocr for an installed library, in ../bin of a build
//   tree; TIsolationSettings::WorkerPath names it instead. A worker that cannot be found or
//   started raises ETesseractLibraryError. Only the worker loads the two libraries.
// - Deadlines and tokens hold whatever the libraries do: when TimeoutMS has passed or the
//   token asks to stop, the call ends with ETesseractTimeout / ETesseractCancelled within
//   100 ms. The worker is asked to stop through Tesseract's own monitor first; one that does
//   not stop in time (page layout analysis never asks the monitor) is killed. The token is
//   asked on the calling thread every few milliseconds while the worker recognises.
// - A worker that dies (a crash, an abort, an exit) raises ETesseractError naming how it
//   ended and the last line the libraries printed, such as Tesseract's assertion text.
// - After a kill or a crash the engine stays usable: the next call starts a new worker and
//   repeats the last successful Initialize and the SetVariable calls since. The image is
//   gone, as after ClearImage; Initialized() stays true meanwhile.
// - What the libraries print goes to a buffer per call, never to this process's streams;
//   LastDiagnostics() returns it.
// - The worker ends with the engine and with this process, inherits nothing of it but its
//   own channel, and a memory limit may be set for it. Nothing process-wide is changed here:
//   a worker that is gone never raises SIGPIPE in this process.
//
// Threading is as for TTesseractEngine (one re-entrant lock, Lockable, the properties read
// without it). A token's Close or ClearImage of its own engine stops the recognition as
// there. Version, asked from inside a token, answers from what the worker told at Initialize.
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

namespace vantor::ocr {

// How an isolated engine runs its worker.
struct TIsolationSettings {
    // The worker program; empty: found beside the library.
    std::string WorkerPath;
    // The most memory the worker may use, in bytes (its address space on POSIX, its committed
    // memory on Windows); 0: no limit. A worker that needs more ends, and the call raises
    // ETesseractError "The OCR worker exceeded its memory limit of N bytes". On POSIX the
    // address space includes the libraries' code and every thread's stack: allow some
    // hundred megabytes beyond the largest image.
    std::uint64_t MemoryLimit = 0;
};

class VANTOR_OCR_API TIsolatedEngine final {
  public:
    // Stores the names untested, as TTesseractEngine does; starts nothing.
    TIsolatedEngine(std::string LibraryName, std::string LeptonicaName,
                    TIsolationSettings Settings = {});
    // Ends the worker. Never throws.
    ~TIsolatedEngine();

    TIsolatedEngine(const TIsolatedEngine&) = delete;
    TIsolatedEngine& operator=(const TIsolatedEngine&) = delete;

    void lock();
    bool try_lock();
    void unlock();

    void Initialize(const std::string& DataPath, const std::string& Languages,
                    TTessEngineMode Mode);
    void Close() noexcept;
    void ClearImage() noexcept;
    void SetVariable(const std::string& Name, const std::string& Value);
    std::string Version();

    bool Initialized() const noexcept { return FInitialized.load(std::memory_order_relaxed); }
    std::int32_t ImageWidth() const noexcept { return FWidth.load(std::memory_order_relaxed); }
    std::int32_t ImageHeight() const noexcept { return FHeight.load(std::memory_order_relaxed); }
    std::int32_t PageCount() const noexcept { return FPageCount.load(std::memory_order_relaxed); }

    void LoadPixels(std::span<const std::uint8_t> Pixels, std::int32_t Width, std::int32_t Height,
                    std::int32_t BytesPerPixel, std::int32_t Stride, std::int32_t DPI = 0);
    void LoadEncodedImage(std::span<const std::uint8_t> Bytes, std::int32_t DPI = 0,
                          std::int32_t Page = 0);
    void LoadFile(const std::string& FileName, std::int32_t DPI = 0, std::int32_t Page = 0);
    void LoadStream(std::istream* Stream, std::int32_t DPI = 0, std::int32_t Page = 0);

    TOcrResult Recognize(const TOcrOptions& Options,
                         std::shared_ptr<IOcrCancellation> Cancellation = nullptr);
    TOcrResult RecognizeRegion(const TRect& Region, const TOcrOptions& Options,
                               std::shared_ptr<IOcrCancellation> Cancellation = nullptr);
    std::vector<TOcrResult> RecognizeRegions(
        const std::vector<TOcrRegion>& Regions,
        std::shared_ptr<IOcrCancellation> Cancellation = nullptr);
    TOcrResult RecognizeFile(const std::string& FileName, const TOcrOptions& Options,
                             std::int32_t DPI = 0,
                             std::shared_ptr<IOcrCancellation> Cancellation = nullptr);

    // What Tesseract and Leptonica printed during the last call that reached the worker (the
    // last 64 KiB of it); after a worker's death, what it printed before it died.
    std::string LastDiagnostics() const;

  private:
    struct TWorker;
    class TRecognitionScope;
    using TLock = std::unique_lock<std::recursive_mutex>;

    TLock LockIdle();
    TLock LockForRecognition(std::int32_t TimeoutMS, IOcrCancellation* Cancellation,
                             std::int64_t& WaitedMS);
    void CheckNotRecognising() const;
    void CheckInitialized() const;
    // The checks that come before the worker's: an engine initialised and holding an image,
    // and a token that does not ask to stop.
    void CheckReadyToRecognise(IOcrCancellation* Cancellation) const;
    void CheckNotCancelled(IOcrCancellation* Cancellation) const;
    // Checks and recognises under the held lock; `WaitedMS` came off the deadline already.
    TOcrResult RunRecognition(const TRect& Region, const TOcrOptions& Options,
                              IOcrCancellation* Cancellation, std::int64_t WaitedMS);

    mutable std::recursive_mutex FLock;
    std::unique_ptr<TWorker> FWorker;
    std::atomic<std::int32_t> FWidth{0};
    std::atomic<std::int32_t> FHeight{0};
    std::atomic<std::int32_t> FPageCount{0};
    std::atomic<bool> FInitialized{false};
    bool FRecognizing = false;
    bool FStopRequested = false;
    bool FCloseRequested = false;
};

}  // namespace vantor::ocr
