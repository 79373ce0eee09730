// SPDX-License-Identifier: Apache-2.0
// How the isolated engine reads what its worker sends: the greeting, a request's progress, the
// folders it reports and its reply. Every function only reads the frame it is given, as
// ReadFrame delivers it; what the engine does about a frame it refuses (ending the worker) is
// the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "engine/isolated/worker_protocol.h"

namespace vantor::ocr::isolated {

// Why the worker's first frame is not the greeting of a worker of this protocol ("is not a
// vantor-ocr worker", "speaks protocol version N, this library version M"); empty when it is.
std::string GreetingRefusal(TFrame& Frame);

// The percentage a Progress frame of request `Sequence` carries; nothing for any other frame,
// which ends the wait as the request's reply. Raises ETesseractError kMalformedMessage for a
// frame too short for its header and for a Progress frame of `Sequence` that holds more or less
// than its percentage.
std::optional<std::int32_t> ProgressOf(TFrame& Frame, std::uint64_t Sequence);

// The longest folder name a worker may report: far more than any temporary folder's path.
inline constexpr std::size_t kMaxFolderPath = 32 * 1024;

// The private folder a Folder frame of request `Sequence` reports (its full path, "" for none);
// nothing for any other frame. Raises ETesseractError kMalformedMessage for a frame too short
// for its header, and for a Folder frame of `Sequence` that holds more or less than one text
// or a name longer than kMaxFolderPath.
std::optional<std::string> FolderOf(TFrame& Frame, std::uint64_t Sequence);

// Reads the reply to request `Sequence` up to the worker's state, which it stores in `State`;
// the reader that it answers stands at what Done carries or at Failed's error. Raises
// ETesseractError kMalformedMessage for a frame that is not Done or Failed of `Sequence` or
// ends within the state.
TReader OpenReply(TFrame& Frame, std::uint64_t Sequence, TEngineState& State);

// What a Done reply carries after the state, read to the frame's end; raises ETesseractError
// kMalformedMessage for anything else.
template <class TReply>
TReply ReadDone(TReader& Reply) {
    TReply result{};
    Reply.Get(result);
    Reply.CheckEnd();
    return result;
}

// A Failed reply's error after the state, read to the frame's end; raises ETesseractError
// kMalformedMessage for anything else.
TError ReadFailure(TReader& Reply);

// Raises what a failed request raises in the engine: under a memory limit (`MemoryLimit` > 0),
// ETesseractError MemoryLimitMessage for a failed allocation, and for an error whose message or
// the worker's `Diagnostics` tell of one; otherwise ThrowError's exception (std::bad_alloc for
// kBadAlloc). `Starting`: the request loaded the libraries or the languages.
[[noreturn]] void RaiseFailure(const TError& Error, std::uint64_t MemoryLimit,
                               const std::string& Diagnostics, bool Starting);

}  // namespace vantor::ocr::isolated
