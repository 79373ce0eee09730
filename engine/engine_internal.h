// SPDX-License-Identifier: Apache-2.0
// Pieces of the engine shared by its source files; not part of the public interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "floating_point.h"
#include "vantor/ocr/types.h"

namespace vantor::ocr {

// Masks all six floating-point exceptions for its lifetime and restores the caller's mask
// when it ends, on success and on exception alike. Tesseract's numerics rely on masked
// exceptions; a host that unmasks them must not see a trap from inside the library.
class TFloatingPointMask final {
  public:
    TFloatingPointMask() noexcept : FSaved(platform::FloatingPointExceptionMask()) {
        platform::SetFloatingPointExceptionMask(platform::AllFloatingPointExceptionsMasked());
    }
    ~TFloatingPointMask() { platform::SetFloatingPointExceptionMask(FSaved); }

    TFloatingPointMask(const TFloatingPointMask&) = delete;
    TFloatingPointMask& operator=(const TFloatingPointMask&) = delete;

  private:
    std::uint32_t FSaved;
};

// A monotonic stopwatch read in whole (truncated) milliseconds.
class TStopwatch final {
  public:
    TStopwatch() noexcept : FStart(std::chrono::steady_clock::now()) {}
    std::int64_t ElapsedMilliseconds() const noexcept {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - FStart)
            .count();
    }

  private:
    std::chrono::steady_clock::time_point FStart;
};

// Carries the caller's token to CancelCallback during one recognition, and the engine's flag
// that a Close or ClearImage from inside the recognition asked it to stop.
struct TCancelContext {
    std::shared_ptr<IOcrCancellation> Token;
    const bool* StopRequested = nullptr;
};

// The monitor's cancel function: stops when the engine was asked to, otherwise asks the
// context's token. A token that throws counts as a request to stop; no exception ever leaves
// into the library.
bool CancelCallback(void* Context, int Words) noexcept;

}  // namespace vantor::ocr
