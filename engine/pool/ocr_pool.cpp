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

#include "engine/core/engine_front.h"
#include "engine/core/engine_internal.h"

namespace vantor::ocr {

namespace {

using TClock = std::chrono::steady_clock;

// How often the tokens of waiting pages are asked: as often as an isolated engine asks a
// running page's.
constexpr std::chrono::milliseconds kTokenPoll{5};

// A page waiting for an engine.
struct TPage {
    TKeptBytes Bytes;
    std::int32_t DPI = 0;
    std::int32_t Page = 0;
    TOcrOptions Options;
    std::shared_ptr<IOcrCancellation> Cancellation;
    TClock::time_point Submitted;
    std::optional<TClock::time_point> Deadline;
    std::promise<TOcrResult> Result;
    // Its place in the order of submission, and whether its token is being asked while it
    // waits (no engine takes it meanwhile, so the token is never asked twice at once).
    std::uint64_t Number = 0;
    bool Asking = false;
};

// A running page's token: its caller's, and the pool's end. The caller's token hears the
// progress.
class TPageToken final : public IOcrCancellation {
  public:
    TPageToken(std::shared_ptr<IOcrCancellation> Caller, const std::atomic<bool>& Ending)
        : FCaller(std::move(Caller)), FEnding(Ending) {}
    bool IsCancellationRequested() override {
        return FEnding.load() || (FCaller && FCaller->IsCancellationRequested());
    }
    void ProgressChanged(std::int32_t Percent) override {
        if (FCaller) {
            FCaller->ProgressChanged(Percent);
        }
    }

  private:
    const std::shared_ptr<IOcrCancellation> FCaller;
    const std::atomic<bool>& FEnding;
};

}  // namespace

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
            FThreads.emplace_back([this] { Watch(); });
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
    void Initialize(const TOcrSettings& Settings) {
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
            FStarts.push_back(std::async(std::launch::async, [this, i, Settings] {
                std::exception_ptr failure;
                try {
                    FEngines[i]->Initialize(Settings);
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
            Page.Number = ++FSubmitted;
            FQueue.push_back(std::move(Page));
        }
        FChanged.notify_one();
        FWatching.notify_one();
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
        FWatching.notify_all();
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

    // The first waiting page whose token is not being asked. FLock is held.
    std::deque<TPage>::iterator NextFree() {
        return std::find_if(FQueue.begin(), FQueue.end(),
                            [](const TPage& Page) { return !Page.Asking; });
    }

    // The waiting page of number `Number`, or the queue's end. FLock is held.
    std::deque<TPage>::iterator Find(std::uint64_t Number) {
        const auto page =
            std::lower_bound(FQueue.begin(), FQueue.end(), Number,
                             [](const TPage& Page, std::uint64_t Of) { return Page.Number < Of; });
        return page != FQueue.end() && page->Number == Number ? page : FQueue.end();
    }

    void Serve(std::size_t Index) {
        for (;;) {
            TPage page;
            {
                std::unique_lock lock(FLock);
                FChanged.wait(lock, [this, Index] {
                    return FEnding || (NextFree() != FQueue.end() && TakesPages(Index));
                });
                if (FEnding) {
                    return;  // what waited was cancelled
                }
                const auto next = NextFree();
                page = std::move(*next);
                FQueue.erase(next);
            }
            Run(*FEngines[Index], page);
        }
    }

    // Ends the waiting pages whose deadline has passed or whose token asks them to stop, as an
    // engine would end them, so that none waits for an engine in vain. Each token is asked in
    // turn without the lock (it may call the pool), every kTokenPoll while its page waits.
    void Watch() {
        std::unique_lock lock(FLock);
        while (!FEnding) {
            const std::uint64_t submitted = FSubmitted;
            EndPassedDeadlines(lock);
            const bool asked = AskTokens(lock);
            std::optional<TClock::time_point> wake;
            for (const TPage& page : FQueue) {
                if (page.Deadline && (!wake || *page.Deadline < *wake)) {
                    wake = page.Deadline;
                }
            }
            if (asked) {
                wake =
                    std::min(wake.value_or(TClock::time_point::max()), TClock::now() + kTokenPoll);
            }
            const auto changed = [this, submitted] { return FEnding || FSubmitted != submitted; };
            if (wake) {
                FWatching.wait_until(lock, *wake, changed);
            } else {
                FWatching.wait(lock, changed);
            }
        }
    }

    // FLock is held by `Lock`, and released while the futures are told.
    void EndPassedDeadlines(std::unique_lock<std::mutex>& Lock) {
        const TClock::time_point now = TClock::now();
        std::vector<TPage> passed;
        for (auto page = FQueue.begin(); page != FQueue.end();) {
            if (page->Deadline && *page->Deadline <= now) {
                passed.push_back(std::move(*page));
                page = FQueue.erase(page);
            } else {
                ++page;
            }
        }
        if (passed.empty()) {
            return;
        }
        Lock.unlock();
        for (TPage& page : passed) {
            page.Result.set_exception(std::make_exception_ptr(ETesseractTimeout(kTimeoutMessage)));
        }
        Lock.lock();
    }

    // Asks the token of each page that waits; true when there was one. FLock is held by
    // `Lock`, and released while a token answers. A token's own exception is its page's end.
    bool AskTokens(std::unique_lock<std::mutex>& Lock) {
        std::vector<std::uint64_t> numbers;
        for (const TPage& page : FQueue) {
            if (page.Cancellation) {
                numbers.push_back(page.Number);
            }
        }
        for (const std::uint64_t number : numbers) {
            auto page = Find(number);
            if (FEnding || page == FQueue.end()) {
                continue;  // taken or cancelled meanwhile
            }
            page->Asking = true;
            const std::shared_ptr<IOcrCancellation> token = page->Cancellation;
            Lock.unlock();
            std::exception_ptr stop;
            try {
                if (token->IsCancellationRequested()) {
                    stop = std::make_exception_ptr(ETesseractCancelled(kCancelledMessage));
                }
            } catch (...) {
                stop = std::current_exception();
            }
            Lock.lock();
            // No engine takes a page while it is asked; CancelPending may have ended it.
            page = Find(number);
            if (page == FQueue.end()) {
                continue;
            }
            page->Asking = false;
            if (stop) {
                TPage stopped = std::move(*page);
                FQueue.erase(page);
                Lock.unlock();
                stopped.Result.set_exception(stop);
                Lock.lock();
            } else {
                FChanged.notify_one();  // an engine may wait for this very page
            }
        }
        return !numbers.empty();
    }

    // The page's load and recognition run as one call of the engine, under the page's token
    // and its deadline, which counts from its submission.
    void Run(TIsolatedEngine& Engine, TPage& Page) noexcept {
        try {
            const auto token = std::make_shared<TPageToken>(Page.Cancellation, FEnding);
            if (token->IsCancellationRequested()) {
                throw ETesseractCancelled(kCancelledMessage);
            }
            Page.Result.set_value(Engine.FFront->InternalLoadAndRecognize(
                *Page.Bytes, Page.Bytes, Page.DPI, Page.Page, Page.Options, token, Page.Submitted));
        } catch (...) {
            Page.Result.set_exception(std::current_exception());
        }
    }

    std::vector<std::unique_ptr<TIsolatedEngine>> FEngines;
    std::mutex FStartLock;  // one Initialize or SetVariable at a time
    std::vector<std::future<void>> FStarts;
    std::mutex FLock;
    std::condition_variable FChanged;   // for the engines' threads
    std::condition_variable FWatching;  // for the watch over the waiting pages
    std::deque<TPage> FQueue;           // in the order of their numbers
    std::uint64_t FSubmitted = 0;       // pages submitted so far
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

void TOcrPool::Initialize(const TOcrSettings& Settings) {
    FState->Initialize(Settings);
}

void TOcrPool::Initialize(const std::string& DataPath, const std::string& Languages,
                          TTessEngineMode Mode) {
    Initialize(TOcrSettings::Create(DataPath, Languages, Mode));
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
    page.Submitted = TClock::now();
    if (Options.TimeoutMS > 0) {
        page.Deadline = page.Submitted + std::chrono::milliseconds(Options.TimeoutMS);
    }
    return FState->Submit(std::move(page));
}

void TOcrPool::CancelPending() noexcept {
    FState->CancelPending();
}

}  // namespace vantor::ocr
