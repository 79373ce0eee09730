// SPDX-License-Identifier: Apache-2.0
// How long the isolated engine waits for its worker's reply, and what it does when the wait
// runs out: a call that nothing stops waits as long as the worker takes; a recognition asks
// its token every few milliseconds, tells the worker to stop when the token or the engine
// asks, and has it killed when it has not answered within a grace period of that request or
// of the deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>

#include "engine_back_end.h"

namespace vantor::ocr {

class TWorkerLink;

class TReplyWait {
  public:
    using TClock = std::chrono::steady_clock;

    virtual ~TReplyWait() = default;
    // How long to wait for the next frame before asking MustKill.
    virtual TClock::time_point Until() const = 0;
    // Asked whenever Until passed without a frame; may send the worker a Cancel. True: the
    // worker must be killed now.
    virtual bool MustKill(TWorkerLink& Link) = 0;
    // The exception of a call whose worker MustKill had killed.
    [[noreturn]] virtual void RaiseStop() const = 0;
    // Raises the token's own exception when asking it threw; it counted as a request to stop.
    virtual void RaiseTokenError() const = 0;

  protected:
    TReplyWait() = default;
    TReplyWait(const TReplyWait&) = default;
    TReplyWait& operator=(const TReplyWait&) = default;
};

// As long as the worker takes.
class TPatientWait final : public TReplyWait {
  public:
    TClock::time_point Until() const override { return TClock::time_point::max(); }
    bool MustKill(TWorkerLink& /*Link*/) override { return false; }
    [[noreturn]] void RaiseStop() const override;
    void RaiseTokenError() const override {}
};

// Under a token, the engine's own request to stop and a deadline; `Sequence` is the request
// a Cancel names.
class TStoppableWait final : public TReplyWait {
  public:
    TStoppableWait(const TStopConditions& Stop, std::uint64_t Sequence);

    TClock::time_point Until() const override;
    bool MustKill(TWorkerLink& Link) override;
    [[noreturn]] void RaiseStop() const override;
    void RaiseTokenError() const override;

  private:
    IOcrCancellation* FToken;
    const bool* FStopRequested;
    std::uint64_t FSequence;
    std::optional<TClock::time_point> FDeadline;
    std::optional<TClock::time_point> FKillAt;
    bool FByDeadline = false;
    std::exception_ptr FTokenError;
};

}  // namespace vantor::ocr
