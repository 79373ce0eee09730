// SPDX-License-Identifier: Apache-2.0
#include "worker_waits.h"

#include <algorithm>

#include "engine_internal.h"
#include "worker_link.h"
#include "worker_protocol.h"

namespace vantor::ocr {

namespace {

// How often the token is asked while the worker works.
constexpr std::chrono::milliseconds kTokenPoll{5};
// How long a worker asked to stop, or past its deadline, may take to answer before it is
// killed: its monitor is asked between words, far more often than this.
constexpr std::chrono::milliseconds kStopGrace{50};

}  // namespace

void TPatientWait::RaiseStop() const {
    throw ETesseractCancelled(kCancelledMessage);
}

TStoppableWait::TStoppableWait(const TStopConditions& Stop, std::uint64_t Sequence)
    : FToken(Stop.Token), FStopRequested(Stop.StopRequested), FSequence(Sequence) {
    if (Stop.DeadlineMS > 0) {
        FDeadline = TClock::now() + std::chrono::milliseconds(Stop.DeadlineMS);
    }
}

TReplyWait::TClock::time_point TStoppableWait::Until() const {
    TClock::time_point until = TClock::now() + kTokenPoll;
    if (FDeadline) {
        until = std::min(until, *FDeadline + kStopGrace);
    }
    if (FKillAt) {
        until = std::min(until, *FKillAt);
    }
    return until;
}

bool TStoppableWait::MustKill(TWorkerLink& Link) {
    const TClock::time_point now = TClock::now();
    if (!FKillAt) {
        bool stop = FStopRequested != nullptr && *FStopRequested;
        if (!stop && FToken != nullptr) {
            try {
                stop = FToken->IsCancellationRequested();
            } catch (...) {
                FTokenError = std::current_exception();
                stop = true;
            }
        }
        if (stop) {
            Link.Send(protocol::TWriter(protocol::TKind::Cancel, FSequence).Frame());
            FKillAt = now + kStopGrace;
        }
    }
    if (FDeadline && now >= *FDeadline + kStopGrace) {
        FByDeadline = !FKillAt;
        return true;
    }
    return FKillAt && now >= *FKillAt;
}

void TStoppableWait::RaiseTokenError() const {
    if (FTokenError) {
        std::rethrow_exception(FTokenError);
    }
}

void TStoppableWait::RaiseStop() const {
    RaiseTokenError();
    if (FByDeadline) {
        throw ETesseractTimeout(kTimeoutMessage);
    }
    throw ETesseractCancelled(kCancelledMessage);
}

}  // namespace vantor::ocr
