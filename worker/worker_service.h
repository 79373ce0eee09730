// SPDX-License-Identifier: Apache-2.0
// The worker's serving of requests, apart from its channel: each request frame is read, served
// by a back end and answered with Done or Failed through the sender the worker gives, which
// sends a reply's large byte strings (documents) from where the back end left them. The
// back end is made by Open, by the opener the worker gives (the in-process back end in the
// worker program), and every call of it is checked first (worker/checked_back_end.h): a
// request the engine's front would refuse is refused here too.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/engine_back_end.h"
#include "engine/isolated/worker_protocol.h"
#include "os/shared_bytes.h"

namespace vantor::worker {

class TWorkerService final {
  public:
    using TFrame = ocr::isolated::TFrame;
    // Sends one frame to the engine (a reply, a recognition's progress or a folder), by its
    // parts, before it returns.
    using TSend = std::function<void(ocr::isolated::TWriter& Frame)>;
    // Makes the back end of an Open request for the two libraries it names.
    using TOpenBackEnd = std::function<std::unique_ptr<ocr::TEngineBackEnd>(
        std::string LibraryName, std::string LeptonicaName)>;

    // `Cancelled` is the sequence number of the recognition the engine asked to stop; it
    // must outlive the service.
    TWorkerService(TSend Send, TOpenBackEnd OpenBackEnd,
                   const std::atomic<std::uint64_t>& Cancelled);
    ~TWorkerService();
    TWorkerService(const TWorkerService&) = delete;
    TWorkerService& operator=(const TWorkerService&) = delete;

    // Serves one request, with the handle that came with its frame (none: an empty one); its
    // reply is Done with what it returns, or Failed with what it raised. The handle is taken by
    // the request it came with, or closed after it. False when an allocation failed: the reply
    // is sent and the worker must end (its libraries may be half-way through a change);
    // `OutOfMemory` runs before that reply.
    bool Serve(TFrame& Frame, platform::TReceivedHandle Received,
               const std::function<void()>& OutOfMemory);

    // Tells the engine, while a request is served, of the private folder the back end holds
    // from now on ("" for none), so that the engine can remove what this worker leaves if it
    // dies with one. A folder that goes as the worker ends, past the last request, is not
    // told: the engine reads no more.
    void ReportFolder(const std::string& Path);

  private:
    ocr::TEngineState State() const noexcept;
    void Fail(std::uint64_t Sequence, const ocr::isolated::TError& Error);
    ocr::TEngineBackEnd& BackEnd();
    void Handle(ocr::isolated::TReader& Request);

    template <class TEntry>
    void Answer(TEntry Entry, ocr::isolated::TReader& Request);

    ocr::isolated::TNothing ServeHere(ocr::isolated::TOpen& Open);
    ocr::isolated::TText ServeHere(const ocr::isolated::TInitialize& Initialize);
    ocr::isolated::TNothing ServeHere(const ocr::isolated::TLoadEncoded& Load);
    ocr::isolated::TNothing ServeHere(const ocr::isolated::TLoadSharedPage& Load);
    ocr::isolated::TNothing ServeHere(const ocr::isolated::TLoadKeptPage& Load);
    void Keep(std::span<const std::uint8_t> Bytes, const ocr::TBytesOwner& Owner, std::int32_t DPI,
              std::int32_t Page);
    ocr::TOcrResult ServeHere(const ocr::isolated::TRecognize& Recognize);
    std::shared_ptr<ocr::IOcrCancellation> Token(bool Wanted, std::uint64_t Sequence);

    const TSend FSend;
    const TOpenBackEnd FOpenBackEnd;
    const std::atomic<std::uint64_t>& FCancelled;
    std::unique_ptr<ocr::TEngineBackEnd> FBackEnd;
    // The request being served, while one is.
    std::uint64_t FSequence = 0;
    bool FServing = false;
    // A handle that came with the request being served.
    platform::TReceivedHandle FHandle;
    // The bytes of the last LoadEncoded with Keep or LoadSharedPage, for LoadKeptPage, while
    // the back end keeps them: it lets them go with its next load, ClearImage or Close, and so
    // they go then.
    std::weak_ptr<const void> FKept;
    std::span<const std::uint8_t> FKeptBytes;
};

}  // namespace vantor::worker
