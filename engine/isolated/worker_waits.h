// SPDX-License-Identifier: Apache-2.0
// How long the isolated engine waits for its worker's reply, and what it does when the wait
// runs out: a call without a deadline or a token waits as long as the settings' response
// bound; a call under a token or a deadline asks its token every few milliseconds, tells the
// worker to stop when the token or the engine asks, and has it killed when it has not
// answered within a grace period of that request or of the deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>

#include "engine/core/engine_back_end.h"

namespace vantor::ocr::isolated {

class TWorkerLink;

using TWaitClock = std::chrono::steady_clock;

class TReplyWait {
  public:
    using TClock = TWaitClock;

    virtual ~TReplyWait() = default;
    // How long to wait for the next frame before asking MustKill.
    virtual TClock::time_point Until() const = 0;
    // How long sending the request may take before the worker is killed (RaiseStop then).
    virtual TClock::time_point SendUntil() const = 0;
    // Asked whenever Until passed without a frame; may send the worker a Cancel. True: the
    // worker must be killed now.
    virtual bool MustKill(TWorkerLink& Link) = 0;
    // The exception of a call whose worker MustKill had killed.
    [[noreturn]] virtual void RaiseStop() const = 0;
    // Raises the token's own exception when asking it threw; it counted as a request to stop.
    virtual void RaiseTokenError() const = 0;
    // Raises ETesseractTimeout when the token returned only after the deadline: a result the
    // worker sent in time comes too late for the call.
    virtual void RaiseIfLate() const {}
    // The worker reported the call's progress.
    virtual void Progress(std::int32_t /*Percent*/) {}

  protected:
    TReplyWait() = default;
    TReplyWait(const TReplyWait&) = default;
    TReplyWait& operator=(const TReplyWait&) = default;
};

// As long as `BoundMS` (0: for good); then the worker is killed and the call raises
// ETesseractTimeout "The OCR worker did not answer within N ms".
class TBoundedWait final : public TReplyWait {
  public:
    explicit TBoundedWait(std::int32_t BoundMS);
    TClock::time_point Until() const override { return FUntil; }
    TClock::time_point SendUntil() const override { return FUntil; }
    bool MustKill(TWorkerLink& /*Link*/) override { return TClock::now() >= FUntil; }
    [[noreturn]] void RaiseStop() const override;
    void RaiseTokenError() const override {}

  private:
    std::int32_t FBoundMS;
    TClock::time_point FUntil;
};

// Under `Stop`; `Sequence` is the request a Cancel names.
class TStoppableWait final : public TReplyWait {
  public:
    TStoppableWait(const TStopConditions& Stop, std::uint64_t Sequence);

    TClock::time_point Until() const override;
    TClock::time_point SendUntil() const override;
    bool MustKill(TWorkerLink& Link) override;
    [[noreturn]] void RaiseStop() const override;
    void RaiseTokenError() const override;
    void RaiseIfLate() const override;
    // Tells the token; an exception it throws asks the worker to stop, as the token's own.
    void Progress(std::int32_t Percent) override;

  private:
    // Notes a token that returned after the deadline.
    void TokenReturned() noexcept;

    TStopConditions FStop;
    std::uint64_t FSequence;
    std::optional<TClock::time_point> FKillAt;
    bool FByDeadline = false;
    std::exception_ptr FTokenError;
    bool FProgressFailed = false;
    bool FLate = false;
};

}  // namespace vantor::ocr::isolated
