// SPDX-License-Identifier: Apache-2.0
#include "engine/isolated/worker_waits.h"

#include <algorithm>
#include <string>

#include "engine/core/engine_internal.h"
#include "engine/isolated/worker_link.h"
#include "engine/isolated/worker_protocol.h"

namespace vantor::ocr::isolated {

namespace {

// How often the token is asked while the worker works.
constexpr std::chrono::milliseconds kTokenPoll{5};
// How long a worker asked to stop, or past its deadline, may take to answer before it is
// killed: its monitor is asked between words, far more often than this.
constexpr std::chrono::milliseconds kStopGrace{50};

}  // namespace

// The end is fixed once, here, so sending the request and waiting for its reply share one bound,
// and progress frames do not extend it. A bound of 0 or less never runs out.
TBoundedWait::TBoundedWait(std::int32_t BoundMS)
    : FBoundMS(BoundMS),
      FUntil(BoundMS > 0 ? TClock::now() + std::chrono::milliseconds(BoundMS)
                         : TClock::time_point::max()) {}

void TBoundedWait::RaiseStop() const {
    throw ETesseractTimeout("The OCR worker did not answer within " + std::to_string(FBoundMS) +
                            " ms");
}

TStoppableWait::TStoppableWait(const TStopConditions& Stop, std::uint64_t Sequence)
    : FStop(Stop), FSequence(Sequence) {}

// The earliest of the next token poll, the deadline plus grace and the kill time. With 2 ms left
// to the deadline the poll wins (5 against 52 ms); 48 ms past it, the grace ends the wait in 2 ms.
TReplyWait::TClock::time_point TStoppableWait::Until() const {
    TClock::time_point until = TClock::now() + kTokenPoll;
    if (FStop.Deadline) {
        until = std::min(until, *FStop.Deadline + kStopGrace);
    }
    if (FKillAt) {
        until = std::min(until, *FKillAt);
    }
    return until;
}

// The token is not asked during a send, so without a deadline nothing here bounds it.
TReplyWait::TClock::time_point TStoppableWait::SendUntil() const {
    return FStop.Deadline ? *FStop.Deadline + kStopGrace : TClock::time_point::max();
}

bool TStoppableWait::MustKill(TWorkerLink& Link) {
    const TClock::time_point now = TClock::now();
    // Once a kill time is set, the token is not asked again and no second Cancel goes out.
    if (!FKillAt) {
        bool stop = FProgressFailed || (FStop.StopRequested != nullptr && *FStop.StopRequested);
        if (!stop && FStop.Token != nullptr) {
            try {
                stop = FStop.Token->IsCancellationRequested();
            } catch (...) {
                // Kept, not thrown here: the worker must still get its Cancel, and Exchange
                // rethrows after the reply or the kill.
                FTokenError = std::current_exception();
                stop = true;
            }
            TokenReturned();
        }
        if (stop) {
            Link.Send(TWriter(TKind::Cancel, FSequence).Parts(), now + kStopGrace);
            FKillAt = now + kStopGrace;
        }
    }
    if (FStop.Deadline && now >= *FStop.Deadline + kStopGrace) {
        // A stop asked for before this point outranks the deadline: with the deadline at 100 ms
        // and a stop at 120, the kill at 150 raises ETesseractCancelled.
        FByDeadline = !FKillAt;
        return true;
    }
    return FKillAt && now >= *FKillAt;
}

void TStoppableWait::Progress(std::int32_t Percent) {
    // A call past its deadline reports nothing more.
    if (FStop.Token == nullptr || FTokenError || FLate) {
        return;
    }
    try {
        FStop.Token->ProgressChanged(Percent);
    } catch (...) {
        FTokenError = std::current_exception();
        // Makes the next MustKill send the Cancel without asking the token again.
        FProgressFailed = true;
    }
    TokenReturned();
}

void TStoppableWait::TokenReturned() noexcept {
    // Once set it stays set, so a Done reply read later still raises the timeout.
    FLate = FLate || (FStop.Deadline && TClock::now() >= *FStop.Deadline);
}

void TStoppableWait::RaiseIfLate() const {
    if (FLate) {
        throw ETesseractTimeout(kTimeoutMessage);
    }
}

void TStoppableWait::RaiseTokenError() const {
    if (FTokenError) {
        std::rethrow_exception(FTokenError);
    }
}

void TStoppableWait::RaiseStop() const {
    // The token's own exception comes before both timeout and cancellation.
    RaiseTokenError();
    // Killed while sending, or by MustKill at the deadline.
    if (FByDeadline || (!FKillAt && FStop.Deadline && TClock::now() >= *FStop.Deadline)) {
        throw ETesseractTimeout(kTimeoutMessage);
    }
    throw ETesseractCancelled(kCancelledMessage);
}

}  // namespace vantor::ocr::isolated
