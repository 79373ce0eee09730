// SPDX-License-Identifier: Apache-2.0
// TOcrPool: pages recognised in parallel by several warm isolated engines, one worker each.
//
//   vantor::ocr::TOcrPool pool("", "");                     // one worker per usable core
//   pool.Initialize("/usr/share/tesseract-ocr/5/tessdata", "deu+eng",
//                   vantor::ocr::TTessEngineMode::temLSTM);
//   const auto file = std::make_shared<const std::vector<std::uint8_t>>(bytes);
//   std::vector<std::future<vantor::ocr::TOcrResult>> pages;
//   for (std::int32_t page = 0; page < vantor::ocr::EncodedPageCount(file); ++page) {
//       pages.push_back(pool.Submit(file, 300, page, options));
//   }
//   for (auto& page : pages) { use(page.get()); }            // in submission order
//
// - Each engine is a TIsolatedEngine with the pool's settings: a crash, a hang or a kill
//   costs only the page it ran, and the engine's next page starts a new worker with the
//   pool's settings replayed. A file's bytes cross to each worker once, however many of
//   its pages that worker recognises.
// - A page's TimeoutMS counts from its Submit, the wait in the queue included; its token is
//   asked while it waits (every few milliseconds, on the pool's own thread, never at the
//   same time as on an engine's) and while it runs. A page that waits ends at once when its
//   deadline passes (ETesseractTimeout) or its token asks (ETesseractCancelled, or what the
//   token threw), without reaching an engine. Its load belongs to it: decoding runs under the
//   same deadline and token as the recognition. Its token hears the recognition's progress.
//   A page that fails raises its exception from its future's get(), with the class and
//   message an engine would raise.
// - Destroying the pool ends the pages still waiting with ETesseractCancelled, stops those
//   running (as their token would) and waits for them, then ends the workers.
// - Each worker runs Tesseract on one OpenMP thread, as TIsolatedEngine's do by default, so
//   that a worker per core does not start a team per core each.
// - Memory: each worker holds Tesseract with its languages (about 150 MB for deu+eng, more
//   on large pages); DefaultPoolSize() keeps one worker per 400 MB of available memory, and
//   PoolSizeFor() counts a file's largest page too. On Linux the workers map one shared copy
//   of a file's kept bytes instead of each holding its own.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <span>
#include <string>

#include "vantor/ocr/export.h"
#include "vantor/ocr/isolated_engine.h"
#include "vantor/ocr/ocr_engine.h"
#include "vantor/ocr/settings.h"
#include "vantor/ocr/types.h"

namespace vantor::ocr {

// The pages of an encoded image as the engines count them: a TIFF file's pages, 1 for any
// other bytes (whether Leptonica can decode them is known only when a page is loaded), 0 for
// none. A TIFF file whose directories overlap counts 1: its load raises ETesseractError.
// Reads at most one TIFF directory or entry per 6 bytes, whatever the bytes hold.
VANTOR_OCR_API std::int32_t EncodedPageCount(std::span<const std::uint8_t> Bytes) noexcept;
// The same for kept bytes (0 for null), which are walked once: another count of the same
// object, and its pages' loads by an in-process engine, take this walk.
VANTOR_OCR_API std::int32_t EncodedPageCount(const TKeptBytes& Bytes) noexcept;

// The workers a pool has by default: the processors this process may use (its affinity
// mask, and a control group's CPU quota on Linux), at most one per 400 MB of the memory
// available now, at least 1.
VANTOR_OCR_API unsigned DefaultPoolSize() noexcept;
// The workers for the pages of `Bytes`: `Wanted` (0: DefaultPoolSize()), fewer when the memory
// available now does not hold them all with the file (once where the workers share one copy of
// it, on Linux; in each worker elsewhere) and each worker's Tesseract and largest page. At
// least 1.
VANTOR_OCR_API unsigned PoolSizeFor(const TKeptBytes& Bytes, unsigned Wanted = 0) noexcept;

class VANTOR_OCR_API TOcrPool final {
  public:
    // `Workers` engines (0: DefaultPoolSize()) over the named libraries, as TIsolatedEngine
    // takes them; starts nothing until Initialize.
    TOcrPool(std::string LibraryName, std::string LeptonicaName, unsigned Workers = 0,
             TIsolationSettings Settings = {});
    ~TOcrPool();
    TOcrPool(const TOcrPool&) = delete;
    TOcrPool& operator=(const TOcrPool&) = delete;

    unsigned Workers() const noexcept;

    // As IOcrEngine's, on every engine at once (each after the page it is recognising).
    // Returns as soon as one engine is ready, so that pages start while the others load
    // their languages; each engine takes pages once it is ready. An engine whose Initialize
    // failed takes no pages while another is ready. Raises the first failure when every
    // engine failed.
    void Initialize(const TOcrSettings& Settings);
    // Initialize with `DataPath`, `Languages` and `Mode`, and nothing else set.
    void Initialize(const std::string& DataPath, const std::string& Languages,
                    TTessEngineMode Mode);
    // As IOcrEngine's, on every engine that takes pages, each once its Initialize has ended;
    // raises what the first engine that failed raised.
    void SetVariable(const std::string& Name, const std::string& Value);

    // Queues page `Page` of `Bytes` (shared with the engines, which must not see them change)
    // for the next free engine: loaded at `DPI` and recognised whole with `Options`. Null
    // bytes raise EArgumentNilException "Bytes" at once; everything else, from the future.
    std::future<TOcrResult> Submit(TKeptBytes Bytes, std::int32_t DPI, std::int32_t Page,
                                   const TOcrOptions& Options,
                                   std::shared_ptr<IOcrCancellation> Cancellation = nullptr);

    // Ends every page still waiting in the queue with ETesseractCancelled; pages already
    // running go on.
    void CancelPending() noexcept;

  private:
    class TState;
    std::unique_ptr<TState> FState;
};

}  // namespace vantor::ocr
