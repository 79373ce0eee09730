// SPDX-License-Identifier: Apache-2.0
#include "engine/isolated/worker_session.h"

#include <utility>

#include "engine/core/engine_internal.h"
#include "engine/isolated/worker_ending.h"
#include "engine/isolated/worker_replies.h"
#include "engine/isolated/worker_waits.h"
#include "os/private_folder.h"
#include "os/worker_location.h"
#include "os/worker_process.h"

namespace vantor::ocr::isolated {

namespace {

// Marks the session waiting for its worker for the scope.
class TBusyScope final {
  public:
    explicit TBusyScope(bool& Busy) noexcept : FBusy(Busy) { FBusy = true; }
    ~TBusyScope() { FBusy = false; }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

  private:
    bool& FBusy;
};

}  // namespace

TWorkerSession::TWorkerSession(std::string LibraryName, std::string LeptonicaName,
                               TIsolationSettings Settings)
    : FLibraryName(std::move(LibraryName)),
      FLeptonicaName(std::move(LeptonicaName)),
      FSettings(std::move(Settings)),
      FOwner(platform::CurrentProcessId()) {}

// In a forked child the link is a copy of the parent's: its thread does not exist here, and
// ending it would end the parent's worker. It is left as it is, for the process's end.
TWorkerSession::~TWorkerSession() {
    if (platform::CurrentProcessId() != FOwner) {
        static_cast<void>(FLink.release());
        return;
    }
    // A worker that does not end in its grace is killed holding what it held.
    FLink.reset();
    RemoveLeftFolder();
}

bool TWorkerSession::Running() const noexcept {
    return platform::CurrentProcessId() == FOwner && FLink && !FLink->HasEnded();
}

void TWorkerSession::CheckOwner() const {
    if (platform::CurrentProcessId() != FOwner) {
        throw ETesseractError(
            "This isolated engine was created in another process: a forked child must create "
            "an engine of its own");
    }
}

void TWorkerSession::Ensure(bool Replay, const TStopConditions* Stop) {
    CheckOwner();
    if (FLink && FLink->HasEnded()) {
        // It died between calls: what it printed and how it ended concern no call of ours.
        FLink.reset();
        RemoveLeftFolder();
    }
    if (FLink) {
        return;
    }
    // Taken first: the fresh worker's first reply says it is not initialised, which clears
    // the record.
    const std::optional<TInitialize> initialize = Replay ? FInitialized : std::nullopt;
    const std::vector<TSetVariable> variables = FVariables;
    FLink = std::make_unique<TWorkerLink>(platform::FindWorker(FSettings.WorkerPath),
                                          FSettings.MemoryLimit,
                                          Stop != nullptr ? Stop->Deadline : std::nullopt);
    ++FStarts;
    try {
        Call(TOpen{FLibraryName, FLeptonicaName}, Stop);
        if (initialize) {
            Call(*initialize, Stop);
            FInitialized = initialize;
            for (const TSetVariable& variable : variables) {
                Call(variable, Stop);
            }
            FVariables = variables;
        }
    } catch (...) {
        // A worker lost on the way (a deadline, a token, a death) leaves the settings to the
        // next one; a replay the worker refused leaves the engine as the refusal left it.
        if (!FLink && initialize) {
            FInitialized = initialize;
            FVariables = variables;
            FState.Initialized = true;
        }
        throw;
    }
}

void TWorkerSession::ForgetSettings() noexcept {
    FInitialized.reset();
    FVariables.clear();
}

void TWorkerSession::RememberInitialize(TInitialize Initialize) {
    FInitialized = std::move(Initialize);
    FVariables.clear();
}

void TWorkerSession::RememberVariable(TSetVariable Variable) {
    FVariables.push_back(std::move(Variable));
}

void TWorkerSession::ForgetImage() noexcept {
    FState.Width = 0;
    FState.Height = 0;
    FState.PageCount = 0;
}

TReader TWorkerSession::Exchange(TWriter& Request, std::uint64_t Sequence,
                                 const TStopConditions* Stop, TLinkFrame& Reply, bool Starting,
                                 const platform::TSharedBytes* Attached) {
    TBoundedWait bounded(FSettings.ResponseTimeoutMS);
    std::optional<TStoppableWait> stoppable;
    TReplyWait& wait = Stop != nullptr && Stop->Stoppable() ? stoppable.emplace(*Stop, Sequence)
                                                            : static_cast<TReplyWait&>(bounded);
    const TBusyScope busy(FBusy);
    FDiagnostics.clear();
    FLink->TakeDiagnostics();
    switch (FLink->Send(Request.Parts(), wait.SendUntil(), Attached)) {
        case TWorkerLink::TSent::All:
            break;
        case TWorkerLink::TSent::Gone:
            while (FLink->Next(TWorkerLink::TClock::time_point::max(), Reply) !=
                   TWorkerLink::TNext::Ended) {
            }
            Ended();
        case TWorkerLink::TSent::TimedOut:
            FLink->Kill();
            FDiagnostics = FLink->TakeDiagnostics();
            Lost();
            wait.RaiseStop();
    }
    for (bool waiting = true; waiting;) {
        switch (FLink->Next(wait.Until(), Reply)) {
            case TWorkerLink::TNext::Frame: {
                // Progress of this request comes before its reply; the wait goes on. So do
                // the worker's folders, which the worker may die holding.
                if (std::optional<std::string> folder =
                        Guarded([&] { return FolderOf(Reply, Sequence); })) {
                    FWorkerFolder = std::move(*folder);
                    break;
                }
                const std::optional<std::int32_t> percent =
                    Guarded([&] { return ProgressOf(Reply, Sequence); });
                if (percent) {
                    wait.Progress(*percent);
                    break;
                }
                waiting = false;
                break;
            }
            case TWorkerLink::TNext::Ended:
                Ended();
            case TWorkerLink::TNext::Timeout:
                if (wait.MustKill(*FLink)) {
                    FLink->Kill();
                    FDiagnostics = FLink->TakeDiagnostics();
                    Lost();
                    wait.RaiseStop();
                }
                break;
        }
    }
    FDiagnostics = FLink->TakeDiagnostics();
    TReader reader = Guarded([&] { return OpenReply(Reply, Sequence, FState); });
    if (!FState.Initialized) {
        ForgetSettings();
    }
    // A token that threw was taken as a request to stop; its exception is the answer.
    wait.RaiseTokenError();
    if (reader.Kind() == TKind::Done) {
        wait.RaiseIfLate();
        return reader;
    }
    const TError error = Guarded([&] { return ReadFailure(reader); });
    if (error.Id == kBadAlloc) {
        // The worker ends after a failed allocation: its libraries may be half-way.
        Drop();
    }
    RaiseFailure(error, FSettings.MemoryLimit, FDiagnostics, Starting);
}

void TWorkerSession::Lost() noexcept {
    FLink.reset();
    RemoveLeftFolder();
    FState = TEngineState{};
    FState.Initialized = FInitialized.has_value();
}

void TWorkerSession::RemoveLeftFolder() noexcept {
    platform::RemoveLeftFolder(FWorkerFolder);
    FWorkerFolder.clear();
}

void TWorkerSession::Drop() noexcept {
    if (FLink) {
        FLink->Kill();
    }
    Lost();
}

void TWorkerSession::Ended() {
    const platform::TWorkerExit exit = FLink->Exit();
    FDiagnostics = FLink->TakeDiagnostics();
    Lost();
    ThrowWorkerEnded(exit, FDiagnostics, FSettings.MemoryLimit);
}

}  // namespace vantor::ocr::isolated
