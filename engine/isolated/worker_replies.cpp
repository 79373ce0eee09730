// SPDX-License-Identifier: Apache-2.0
#include "engine/isolated/worker_replies.h"

#include <utility>

#include "engine/isolated/worker_ending.h"
#include "vantor/ocr/errors.h"

namespace vantor::ocr::isolated {

std::string GreetingRefusal(TFrame& Frame) {
    const std::string notAWorker = "is not a vantor-ocr worker";
    THello greeting;
    try {
        TReader reader(Frame);
        greeting = reader.Get<THello>();
        if (reader.Kind() != TKind::Hello) {
            return notAWorker;
        }
    } catch (const Exception&) {
        return notAWorker;
    }
    if (greeting.Magic != kMagic) {
        return notAWorker;
    }
    if (greeting.Version != Version()) {
        return "speaks protocol version " + std::to_string(greeting.Version) +
               ", this library version " + std::to_string(Version());
    }
    return {};
}

std::optional<std::int32_t> ProgressOf(TFrame& Frame, std::uint64_t Sequence) {
    TReader frame(Frame);
    if (frame.Kind() != TKind::Progress || frame.Sequence() != Sequence) {
        return std::nullopt;
    }
    const auto progress = frame.Get<TProgress>();
    frame.CheckEnd();
    return progress.Percent;
}

std::optional<std::string> FolderOf(TFrame& Frame, std::uint64_t Sequence) {
    TReader frame(Frame);
    if (frame.Kind() != TKind::Folder || frame.Sequence() != Sequence) {
        return std::nullopt;
    }
    auto folder = frame.Get<TText>();
    frame.CheckEnd();
    // A folder's full name, no more: anything longer is no folder of the worker's.
    if (folder.Text.size() > kMaxFolderPath) {
        throw ETesseractError(kMalformedMessage);
    }
    return std::move(folder.Text);
}

TReader OpenReply(TFrame& Frame, std::uint64_t Sequence, TEngineState& State) {
    TReader reader(Frame);
    // Only one request is under way: a reply of another is a worker gone wrong.
    const TKind kind = reader.Kind();
    if (reader.Sequence() != Sequence || (kind != TKind::Done && kind != TKind::Failed)) {
        throw ETesseractError(kMalformedMessage);
    }
    reader.Get(State);
    return reader;
}

TError ReadFailure(TReader& Reply) {
    TError error;
    Reply.Get(error);
    Reply.CheckEnd();
    return error;
}

void RaiseFailure(const TError& Error, std::uint64_t MemoryLimit, const std::string& Diagnostics,
                  bool Starting) {
    // The libraries report most failed allocations by what they print, and fail on (the
    // loader by its message): under a limit, that failure is the limit's.
    if (MemoryLimit > 0 && (Error.Id == kBadAlloc || ShowsAllocationFailure(Diagnostics) ||
                            ShowsAllocationFailure(Error.Message))) {
        throw ETesseractError(MemoryLimitMessage(MemoryLimit, Starting));
    }
    ThrowError(Error);
}

}  // namespace vantor::ocr::isolated
