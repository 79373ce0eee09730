// SPDX-License-Identifier: Apache-2.0
// TIsolatedEngine: the engine that runs Tesseract and Leptonica in a worker process, so that
// neither can hang or crash the program that uses it. Its operations, arguments, checks,
// exceptions, messages and results are IOcrEngine's (ocr_engine.h), as TTesseractEngine
// gives them; only this process's side differs:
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
//   LastDiagnostics() returns what they printed during the last call that reached the worker
//   (the last 64 KiB of it); after a worker's death, what it printed before it died.
// - The worker ends with the engine and with this process, inherits nothing of it but its
//   own channel, and a memory limit may be set for it. Nothing process-wide is changed here:
//   a worker that is gone never raises SIGPIPE in this process.
// - Version, asked from inside a token, answers from what the worker told at Initialize.
// - The worker runs Tesseract's OpenMP on one thread from its start (OMP_THREAD_LIMIT=1 in
//   its environment), as an engine that recognises one page at a time runs fastest, and as
//   several workers side by side need: unless this process's environment sets
//   OMP_THREAD_LIMIT or OMP_NUM_THREADS (the user, or LimitTesseractThreads), which the
//   worker then inherits as it is. This process's own environment is not changed.
// - A worker that does not greet within seconds of its start (10 on Linux, 60 on Windows,
//   where Wine may need them) is refused with ETesseractLibraryError. A deadline covers the
//   start of a new worker and the replay of its settings as well as the recognition.
// - Each request carries a number that its reply must repeat; a reply that does not, or that
//   cannot be read, ends the worker: a call never returns another call's result.
// - fork: the engine belongs to the process that made it. Used in a forked child it raises
//   ETesseractError; destroyed there it leaves the parent's worker alone.
// - A worker's end is told as this process observed it: where another part of the program
//   collected its exit status first (SIGCHLD ignored, a handler that reaps every child), the
//   message says so instead of inventing one.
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

// How an isolated engine runs its worker.
struct TIsolationSettings {
    // The worker program; empty: found beside the library.
    std::string WorkerPath;
    // The most memory the worker may use, in bytes (its address space on POSIX, its committed
    // memory on Windows); 0: no limit. Whatever runs out under it (starting the worker,
    // loading Tesseract and its languages, decoding, copying or recognising an image), the
    // call raises ETesseractError "The OCR worker exceeded its memory limit of N bytes" (a
    // worker that ended says how), or "The OCR worker cannot start within its memory limit
    // of N bytes: <the loader's line>" when the program itself does not fit. On POSIX the
    // address space includes the libraries' code and every thread's stack. Measured on Linux
    // x86-64 with deu+eng and a text page (bench/isolation, two runs): up to 100 MB fail while
    // the languages load, 110 to 140 MB work, 150 and 160 MB fail again (the allocator's
    // layout), 170 MB failed once on the page, and every limit from 180 MB up worked; allow
    // 200 MB plus four times the largest image's pixels.
    std::uint64_t MemoryLimit = 0;
    // How long a call without a deadline or a token waits for the worker to answer (a loader,
    // Initialize, SetVariable, Version; a recognition without both waits as long as it takes),
    // in milliseconds; 0: for good. A worker that has not answered by then is killed and the
    // call raises ETesseractTimeout "The OCR worker did not answer within N ms".
    std::int32_t ResponseTimeoutMS = 60000;
};

// What the engines share, private to the library.
class TEngineFront;
class TOcrPool;

class VANTOR_OCR_API TIsolatedEngine final : public IOcrEngine {
  public:
    // Stores the names untested, as TTesseractEngine does; starts nothing.
    TIsolatedEngine(std::string LibraryName, std::string LeptonicaName,
                    TIsolationSettings Settings = {});
    // Ends the worker. Never throws.
    ~TIsolatedEngine() override;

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
    // A pool's page is one call of its engine's front, a load and a recognition together.
    friend class TOcrPool;

    // The lock, the properties and the argument checks over this engine's back end.
    const std::unique_ptr<TEngineFront> FFront;
};

}  // namespace vantor::ocr
