// SPDX-License-Identifier: Apache-2.0
// The isolated engine's connection to one worker process: the worker runs as long as the
// link, which starts it on a thread of its own (the thread reads the worker's frames and
// outlives the worker, as Linux's parent-death signal requires), checks its greeting, and
// hands its frames to the engine's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/isolated/worker_protocol.h"
#include "os/worker_process.h"

namespace vantor::ocr::isolated {

class TWorkerLink final {
  public:
    using TClock = std::chrono::steady_clock;
    using TFrame = isolated::TFrame;

    // Starts `Program` and waits for its greeting, for platform::kWorkerStartBound at most.
    // Raises ETesseractLibraryError, with the last line the program printed, when it cannot
    // start, ends or stays silent, or speaks another protocol version.
    // A greeting that `Deadline` (the caller's) cuts short raises ETesseractTimeout.
    TWorkerLink(const std::string& Program, std::uint64_t MemoryLimit,
                std::optional<TClock::time_point> Deadline = std::nullopt);
    // Lets the worker end on its own for a short while, then kills it; reaps it.
    ~TWorkerLink();
    TWorkerLink(const TWorkerLink&) = delete;
    TWorkerLink& operator=(const TWorkerLink&) = delete;

    // Sends a whole frame by its parts, waiting for the worker to read it no longer than
    // `Until`; `Attached` goes with its first byte.
    using TSent = platform::TWorkerProcess::TWritten;
    TSent Send(std::span<const std::span<const std::uint8_t>> Parts, TClock::time_point Until,
               const platform::TSharedBytes* Attached = nullptr) noexcept;

    enum class TNext { Frame, Timeout, Ended };
    // The next frame from the worker, waiting until `Until` at most.
    TNext Next(TClock::time_point Until, TFrame& Frame);
    // Kills the worker and waits until it has been reaped.
    void Kill();
    // Whether the worker has ended (a death between calls shows here first).
    bool HasEnded() const;
    // How the worker ended, once Next answered Ended or Kill returned.
    platform::TWorkerExit Exit() const;
    // What the worker printed since the last call (the last 64 KiB of it).
    std::string TakeDiagnostics();

  private:
    void Run(const std::string& Program, std::uint64_t MemoryLimit);
    bool ReadFrame(TFrame& Frame);
    void WaitEnded();

    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::unique_ptr<platform::TWorkerProcess> FProcess;  // set by the thread
    std::exception_ptr FStartError;
    bool FStarted = false;
    bool FEnded = false;
    platform::TWorkerExit FExit;
    std::deque<TFrame> FFrames;
    std::thread FThread;
};

}  // namespace vantor::ocr::isolated
