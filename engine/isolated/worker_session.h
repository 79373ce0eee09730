// SPDX-License-Identifier: Apache-2.0
// One isolated engine's worker, and what a new worker must be told to stand where the last
// one stood. The worker starts on the first call that needs it; after a kill or a death the
// next such call starts another and repeats the last successful Initialize and the
// SetVariable calls since. Each request gets a sequence number that its reply must carry; a
// reply that does not, or that cannot be read, ends the worker.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/engine_back_end.h"
#include "engine/isolated/worker_link.h"
#include "engine/isolated/worker_protocol.h"
#include "engine/isolated/worker_replies.h"
#include "engine/isolated/worker_waits.h"
#include "vantor/ocr/isolated_engine.h"

namespace vantor::ocr::isolated {

class TWorkerSession final {
  public:
    TWorkerSession(std::string LibraryName, std::string LeptonicaName, TIsolationSettings Settings);
    ~TWorkerSession();
    TWorkerSession(const TWorkerSession&) = delete;
    TWorkerSession& operator=(const TWorkerSession&) = delete;

    // The worker's engine as its last reply showed it; nothing after a kill or a death but
    // whether a replay will initialise the next worker.
    TEngineState State() const noexcept { return FState; }
    // A worker runs for this process (none in a forked child).
    bool Running() const noexcept;
    // How many workers the session has started: a worker's number while it lives.
    std::uint64_t Starts() const noexcept { return FStarts; }
    // Inside a call, waiting for the worker (a token asked then runs on this thread).
    bool Busy() const noexcept { return FBusy; }
    // What the libraries printed during the last call that reached the worker.
    const std::string& Diagnostics() const noexcept { return FDiagnostics; }

    // Starts a worker when none runs (or the last one died since the last call), and repeats
    // the last Initialize and its variables unless `Replay` is false (the caller is about to
    // initialise anew). Under `Stop` when given: the start and the replay count against the
    // caller's deadline. Raises ETesseractError in a forked child.
    void Ensure(bool Replay = true, const TStopConditions* Stop = nullptr);

    // Sends `Request` and waits for its reply: under `Stop` when it can stop it,
    // otherwise as long as the settings' response bound. Raises what a failed request
    // raised, the worker's end, or the stop's exception after a kill. `Attached` goes with the
    // request's frame.
    template <class TRequest>
    TReplyOf<TRequest> Call(const TRequest& Request, const TStopConditions* Stop = nullptr,
                            const platform::TSharedBytes* Attached = nullptr) {
        CheckOwner();
        const std::uint64_t sequence = ++FSequence;
        TLinkFrame frame;
        TWriter request = RequestWriter(Request, sequence);
        constexpr bool starting =
            kKindOf<TRequest> == TKind::Open || kKindOf<TRequest> == TKind::Initialize;
        TReader reply = Exchange(request, sequence, Stop, frame, starting, Attached);
        return Guarded([&] { return ReadDone<TReplyOf<TRequest>>(reply); });
    }

    // Forgets the last Initialize and its variables: nothing is replayed from now on.
    void ForgetSettings() noexcept;
    // Remembers a successful Initialize or SetVariable for the next worker.
    void RememberInitialize(TInitialize Initialize);
    void RememberVariable(TSetVariable Variable);
    // Forgets the image (the worker was told to clear it).
    void ForgetImage() noexcept;

  private:
    using TLinkFrame = TWorkerLink::TFrame;

    // `Starting`: the request loads the libraries or the languages.
    TReader Exchange(TWriter& Request, std::uint64_t Sequence, const TStopConditions* Stop,
                     TLinkFrame& Reply, bool Starting, const platform::TSharedBytes* Attached);
    // Raises ETesseractError in a process other than the one that made the session.
    void CheckOwner() const;
    // Reads (part of) a reply with `Read`: a reply that cannot be read ends the worker.
    template <class TRead>
    auto Guarded(TRead&& Read) {
        try {
            return Read();
        } catch (const Exception&) {
            Drop();
            throw;
        }
    }
    // The worker is gone (killed or dead): so is the image; the next call starts another.
    // Removes what it left of a private folder it held.
    void Lost() noexcept;
    // Once the worker has ended: removes the private folder it held, if it left one.
    void RemoveLeftFolder() noexcept;
    // Kills the worker and forgets it.
    void Drop() noexcept;
    [[noreturn]] void Ended();

    const std::string FLibraryName;
    const std::string FLeptonicaName;
    const TIsolationSettings FSettings;
    std::unique_ptr<TWorkerLink> FLink;
    std::optional<TInitialize> FInitialized;  // the last successful Initialize
    std::vector<TSetVariable> FVariables;     // set since
    TEngineState FState;
    std::string FDiagnostics;
    // The private folder the worker last said it holds; "" for none.
    std::string FWorkerFolder;
    std::uint64_t FSequence = 0;
    std::uint64_t FStarts = 0;
    bool FBusy = false;
    const std::uint64_t FOwner;  // the process that made the session
};

}  // namespace vantor::ocr::isolated
