// SPDX-License-Identifier: Apache-2.0
#include "vantor/ocr/ocr_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "engine_internal.h"
#include "image_header.h"
#include "kept_tiff_pages.h"
#include "machine.h"

namespace vantor::ocr {

namespace {

using TClock = std::chrono::steady_clock;

// What one worker is given room for by default: Tesseract with two languages and a large page.
constexpr std::uint64_t kMemoryPerWorker = 400ULL << 20;

// A page waiting for an engine.
struct TPage {
    TKeptBytes Bytes;
    std::int32_t DPI = 0;
    std::int32_t Page = 0;
    TOcrOptions Options;
    std::shared_ptr<IOcrCancellation> Cancellation;
    std::optional<TClock::time_point> Deadline;
    std::promise<TOcrResult> Result;
};

// A running page's token: its caller's, and the pool's end.
class TPageToken final : public IOcrCancellation {
  public:
    TPageToken(std::shared_ptr<IOcrCancellation> Caller, const std::atomic<bool>& Ending)
        : FCaller(std::move(Caller)), FEnding(Ending) {}
    bool IsCancellationRequested() override {
        return FEnding.load() || (FCaller && FCaller->IsCancellationRequested());
    }

  private:
    const std::shared_ptr<IOcrCancellation> FCaller;
    const std::atomic<bool>& FEnding;
};

// A walk's pages; a file no engine loads has one, whose load says why.
std::int32_t PageCountOf(const TTiffPages& Walk) noexcept {
    // Each directory takes at least 18 of at most 2^31 bytes: the count fits.
    return Walk.Overlapping || Walk.Pages.empty() ? 1
                                                  : static_cast<std::int32_t>(Walk.Pages.size());
}

}  // namespace

std::int32_t EncodedPageCount(std::span<const std::uint8_t> Bytes) noexcept {
    if (Bytes.empty()) {
        return 0;
    }
    try {
        const std::optional<TTiffPages> walk = ReadTiffPages(Bytes);
        return walk ? PageCountOf(*walk) : 1;
    } catch (...) {
        return 1;  // out of memory for the walk: the engine's load will say so
    }
}

std::int32_t EncodedPageCount(const TKeptBytes& Bytes) noexcept {
    if (!Bytes || Bytes->empty()) {
        return 0;
    }
    try {
        return PageCountOf(*KeptTiffPages(Bytes));
    } catch (...) {
        return 1;  // out of memory for the walk: the engine's load will say so
    }
}

unsigned DefaultPoolSize() noexcept {
    unsigned workers = platform::UsableProcessors();
    const std::uint64_t memory = platform::AvailableMemory();
    if (memory > 0) {
        workers = static_cast<unsigned>(std::min<std::uint64_t>(
            workers, std::max<std::uint64_t>(1, memory / kMemoryPerWorker)));
    }
    return std::max(1U, workers);
}

class TOcrPool::TState {
  public:
    TState(const std::string& LibraryName, const std::string& LeptonicaName, unsigned Workers,
           const TIsolationSettings& Settings) {
        const unsigned count = Workers == 0 ? DefaultPoolSize() : Workers;
        for (unsigned i = 0; i < count; ++i) {
            FEngines.push_back(
                std::make_unique<TIsolatedEngine>(LibraryName, LeptonicaName, Settings));
        }
        FStarting.assign(count, false);
        FFailed.assign(count, false);
        try {
            for (std::size_t i = 0; i < count; ++i) {
                FThreads.emplace_back([this, i] { Serve(i); });
            }
        } catch (...) {
            End();
            throw;
        }
    }

    ~TState() { End(); }

    TState(const TState&) = delete;
    TState& operator=(const TState&) = delete;

    unsigned Workers() const noexcept { return static_cast<unsigned>(FEngines.size()); }

    // Starts Initialize on every engine at once and returns as soon as one is ready: each
    // takes pages once it is. An engine whose Initialize failed takes none while another is
    // ready. Raises the first failure when every engine failed.
    void Initialize(const std::string& DataPath, const std::string& Languages,
                    TTessEngineMode Mode) {
        const std::lock_guard starting(FStartLock);
        WaitForStarts();
        {
            const std::lock_guard lock(FLock);
            std::fill(FStarting.begin(), FStarting.end(), true);
            std::fill(FFailed.begin(), FFailed.end(), false);
            FReady = 0;
            FFailures = 0;
            FFirstFailure = nullptr;
        }
        for (std::size_t i = 0; i < FEngines.size(); ++i) {
            FStarts.push_back(std::async(std::launch::async, [this, i, DataPath, Languages, Mode] {
                std::exception_ptr failure;
                try {
                    FEngines[i]->Initialize(DataPath, Languages, Mode);
                } catch (...) {
                    failure = std::current_exception();
                }
                {
                    const std::lock_guard lock(FLock);
                    FStarting[i] = false;
                    FFailed[i] = failure != nullptr;
                    if (failure) {
                        ++FFailures;
                        FFirstFailure = FFirstFailure ? FFirstFailure : failure;
                    } else {
                        ++FReady;
                    }
                }
                FChanged.notify_all();
            }));
        }
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [this] { return FReady > 0 || FFailures == FEngines.size(); });
        if (FReady == 0) {
            std::rethrow_exception(FFirstFailure);
        }
    }

    // SetVariable on every engine that takes pages, each once its Initialize has ended.
    void SetVariable(const std::string& Name, const std::string& Value) {
        const std::lock_guard starting(FStartLock);
        WaitForStarts();
        OnEveryEngine([&](std::size_t Index) {
            bool takes = false;
            {
                const std::lock_guard lock(FLock);
                takes = TakesPages(Index);
            }
            if (takes) {
                FEngines[Index]->SetVariable(Name, Value);
            }
        });
    }

    // Runs `Call` with every engine's index at once and raises the first failure once all
    // returned.
    template <class TCallOnEngine>
    void OnEveryEngine(TCallOnEngine&& Call) {
        std::vector<std::future<void>> calls;
        for (std::size_t i = 0; i < FEngines.size(); ++i) {
            calls.push_back(std::async(std::launch::async, [&Call, i] { Call(i); }));
        }
        std::exception_ptr failure;
        for (std::future<void>& call : calls) {
            try {
                call.get();
            } catch (...) {
                if (!failure) {
                    failure = std::current_exception();
                }
            }
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
    }

    std::future<TOcrResult> Submit(TPage Page) {
        std::future<TOcrResult> result = Page.Result.get_future();
        {
            const std::lock_guard lock(FLock);
            FQueue.push_back(std::move(Page));
        }
        FChanged.notify_one();
        return result;
    }

    void CancelPending() noexcept {
        std::deque<TPage> cancelled;
        {
            const std::lock_guard lock(FLock);
            cancelled.swap(FQueue);
        }
        for (TPage& page : cancelled) {
            page.Result.set_exception(
                std::make_exception_ptr(ETesseractCancelled(kCancelledMessage)));
        }
    }

  private:
    // Cancels what waits, stops what runs and waits for the threads and the starts.
    void End() noexcept {
        {
            const std::lock_guard lock(FLock);
            FEnding = true;
        }
        CancelPending();
        FChanged.notify_all();
        for (std::thread& thread : FThreads) {
            thread.join();
        }
        WaitForStarts();
    }

    // The starts of the last Initialize have ended.
    void WaitForStarts() noexcept {
        for (std::future<void>& start : FStarts) {
            start.wait();
        }
        FStarts.clear();
    }

    // Whether engine `Index` may take a page now: not while it starts, and not after a failed
    // start while another engine is ready. FLock is held.
    bool TakesPages(std::size_t Index) const {
        return !FStarting[Index] && (!FFailed[Index] || FReady == 0);
    }

    void Serve(std::size_t Index) {
        for (;;) {
            TPage page;
            {
                std::unique_lock lock(FLock);
                FChanged.wait(lock, [this, Index] {
                    return FEnding || (!FQueue.empty() && TakesPages(Index));
                });
                if (FEnding) {
                    return;  // what waited was cancelled
                }
                page = std::move(FQueue.front());
                FQueue.pop_front();
            }
            Run(*FEngines[Index], page);
        }
    }

    // What is left of a page's deadline; raises ETesseractTimeout when nothing is.
    static std::int32_t Left(const TPage& Page) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*Page.Deadline - TClock::now());
        if (left.count() <= 0) {
            throw ETesseractTimeout(kTimeoutMessage);
        }
        return static_cast<std::int32_t>(left.count());
    }

    void Run(TIsolatedEngine& Engine, TPage& Page) noexcept {
        try {
            const auto token = std::make_shared<TPageToken>(Page.Cancellation, FEnding);
            if (token->IsCancellationRequested()) {
                throw ETesseractCancelled(kCancelledMessage);
            }
            TOcrOptions options = Page.Options;
            if (Page.Deadline) {
                Left(Page);
            }
            Engine.LoadEncodedImage(Page.Bytes, Page.DPI, Page.Page);
            if (Page.Deadline) {
                options.TimeoutMS = Left(Page);
            }
            Page.Result.set_value(Engine.Recognize(options, token));
        } catch (...) {
            Page.Result.set_exception(std::current_exception());
        }
    }

    std::vector<std::unique_ptr<TIsolatedEngine>> FEngines;
    std::mutex FStartLock;  // one Initialize or SetVariable at a time
    std::vector<std::future<void>> FStarts;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<TPage> FQueue;
    // Under FLock: which engines are starting, which failed to, and how many are ready.
    std::vector<bool> FStarting;
    std::vector<bool> FFailed;
    std::size_t FReady = 0;
    std::size_t FFailures = 0;
    std::exception_ptr FFirstFailure;
    std::atomic<bool> FEnding{false};
    std::vector<std::thread> FThreads;  // last: they start once the rest is ready
};

TOcrPool::TOcrPool(std::string LibraryName, std::string LeptonicaName, unsigned Workers,
                   TIsolationSettings Settings)
    : FState(std::make_unique<TState>(LibraryName, LeptonicaName, Workers, Settings)) {}

TOcrPool::~TOcrPool() = default;

unsigned TOcrPool::Workers() const noexcept {
    return FState->Workers();
}

void TOcrPool::Initialize(const std::string& DataPath, const std::string& Languages,
                          TTessEngineMode Mode) {
    FState->Initialize(DataPath, Languages, Mode);
}

void TOcrPool::SetVariable(const std::string& Name, const std::string& Value) {
    FState->SetVariable(Name, Value);
}

std::future<TOcrResult> TOcrPool::Submit(TKeptBytes Bytes, std::int32_t DPI, std::int32_t Page,
                                         const TOcrOptions& Options,
                                         std::shared_ptr<IOcrCancellation> Cancellation) {
    if (!Bytes) {
        throw EArgumentNilException("Bytes");
    }
    TPage page;
    page.Bytes = std::move(Bytes);
    page.DPI = DPI;
    page.Page = Page;
    page.Options = Options;
    page.Cancellation = std::move(Cancellation);
    if (Options.TimeoutMS > 0) {
        page.Deadline = TClock::now() + std::chrono::milliseconds(Options.TimeoutMS);
    }
    return FState->Submit(std::move(page));
}

void TOcrPool::CancelPending() noexcept {
    FState->CancelPending();
}

}  // namespace vantor::ocr
