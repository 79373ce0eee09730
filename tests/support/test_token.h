// SPDX-License-Identifier: Apache-2.0
// The tests' cancellation tokens: one scripted by the number of queries it answers "no",
// requested from any thread, and counting every query; one that records the progress it hears.
// Both thread-safe.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "vantor/ocr/types.h"

namespace vantor::test {

class TTestToken final : public ocr::IOcrCancellation {
  public:
    // What the token does once it says yes.
    enum class TYes {
        Cancel,       // answers true
        Throw,        // throws std::runtime_error("token failed")
        ThrowForeign  // throws an int, which no handler of std::exception catches
    };

    // Answers no to the first `NoAnswers` queries (by default to all of them until Request()),
    // then yes as `Yes` says. `OnQuery` runs at the start of every query, on the asking thread.
    explicit TTestToken(int NoAnswers = INT_MAX, TYes Yes = TYes::Cancel,
                        std::function<void()> OnQuery = {})
        : FNoAnswers(NoAnswers), FYes(Yes), FOnQuery(std::move(OnQuery)) {}

    bool IsCancellationRequested() override {
        const int query = FAsked.fetch_add(1) + 1;
        if (FOnQuery) {
            FOnQuery();
        }
        if (query <= FNoAnswers && !FRequested.load()) {
            return false;
        }
        int none = 0;
        FFirstYes.compare_exchange_strong(none, query);
        switch (FYes) {
            case TYes::Throw:
                throw std::runtime_error("token failed");
            case TYes::ThrowForeign:
                throw 42;
            case TYes::Cancel:
                break;
        }
        return true;
    }

    // From now on every query says yes.
    void Request() { FRequested.store(true); }
    // Queries so far.
    int Asked() const { return FAsked.load(); }
    // The number of the first query answered yes (1 for the first query); 0 while none was.
    int FirstYes() const { return FFirstYes.load(); }

  private:
    const int FNoAnswers;
    const TYes FYes;
    const std::function<void()> FOnQuery;
    std::atomic<int> FAsked{0};
    std::atomic<int> FFirstYes{0};
    std::atomic<bool> FRequested{false};
};

// A token that never asks to stop and records every progress report; `OnProgress` runs after
// each is recorded, on the reporting thread (it may throw or take its time). Thread-safe.
class TProgressToken final : public ocr::IOcrCancellation {
  public:
    explicit TProgressToken(std::function<void(std::int32_t)> OnProgress = {})
        : FOnProgress(std::move(OnProgress)) {}
    bool IsCancellationRequested() override { return false; }
    void ProgressChanged(std::int32_t Percent) override {
        {
            const std::lock_guard lock(FLock);
            FHeard.push_back(Percent);
        }
        if (FOnProgress) {
            FOnProgress(Percent);
        }
    }
    std::vector<std::int32_t> Heard() const {
        const std::lock_guard lock(FLock);
        return FHeard;
    }

  private:
    const std::function<void(std::int32_t)> FOnProgress;
    mutable std::mutex FLock;
    std::vector<std::int32_t> FHeard;
};

}  // namespace vantor::test
