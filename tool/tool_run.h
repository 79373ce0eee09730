// SPDX-License-Identifier: Apache-2.0
// What the tool's programs share about a run: the fixed settings, the deadline and its
// watchdog, the input's reading and the naming of a failed page.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tool/console.h"
#include "vantor/ocr/errors.h"

namespace vantor::tool {

using TClock = std::chrono::steady_clock;

inline constexpr char kLanguages[] = "deu+eng";
inline constexpr std::chrono::milliseconds kTimeout{90000};
inline constexpr std::int32_t kDPI = 300;
inline constexpr char kDeadlineMessage[] = "OCR deadline exceeded";
// How long past the deadline the watchdog waits for the engine's own timeout, which comes
// within 100 ms of it.
inline constexpr std::chrono::milliseconds kWatchdogSlack{200};

// Ends the process with the deadline's message when the run has not finished by then:
// recognition stops on time in the worker, but reading, decoding and starting Tesseract
// have no deadline of their own. The worker dies with this process.
class TWatchdog final {
  public:
    explicit TWatchdog(TClock::time_point Deadline)
        : FThread([this, Deadline] {
              std::unique_lock lock(FLock);
              if (!FChanged.wait_until(lock, Deadline + kWatchdogSlack,
                                       [this] { return FFinished; })) {
                  WriteStandardError(std::string(kDeadlineMessage) + "\r\n");
                  std::_Exit(1);
              }
          }) {}
    ~TWatchdog() {
        {
            const std::lock_guard lock(FLock);
            FFinished = true;
        }
        FChanged.notify_all();
        FThread.join();
    }
    TWatchdog(const TWatchdog&) = delete;
    TWatchdog& operator=(const TWatchdog&) = delete;

  private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FFinished = false;
    std::thread FThread;  // last: starts once the rest is ready
};

// The input's bytes; what cannot be read is said so, also a closed standard input.
std::vector<std::uint8_t> ReadInput(const std::string& ImageFile);

// What is left of the run's deadline, in milliseconds; ETesseractTimeout once it has passed.
std::int32_t TimeLeftMS(TClock::time_point Deadline);

// Runs `Work` for page `Page` of `Pages`: a failure of a page of several names it, but for
// the run's deadline, which concerns the run.
template <class TWork>
auto ForPage(std::int32_t Page, std::int32_t Pages, TWork&& Work) {
    try {
        return Work();
    } catch (const ocr::ETesseractTimeout&) {
        throw;
    } catch (const std::exception& error) {
        if (Pages <= 1) {
            throw;
        }
        throw std::runtime_error(std::string(error.what()) + " (page " + std::to_string(Page + 1) +
                                 " of " + std::to_string(Pages) + ")");
    }
}

// The exit codes of the tool's programs.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Writes the message and one line break to standard error (a message that ends in line
// breaks of its own is not followed by an empty line); answers kExitFailure.
int Fail(std::string Message);

// Runs `Work` and answers kExitSuccess, or reports what it raised and answers kExitFailure:
// memory that ran out (also for a thread that could not start) is said as such.
int RunReported(void (*Work)(void*), void* Context) noexcept;

template <class TWork>
int RunReported(TWork&& Work) noexcept {
    return RunReported([](void* Context) { (*static_cast<TWork*>(Context))(); }, &Work);
}

}  // namespace vantor::tool
