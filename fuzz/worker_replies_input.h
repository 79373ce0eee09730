// SPDX-License-Identifier: Apache-2.0
// The input of fuzz_worker_replies, which fuzz_seeds writes too: a byte that picks the request
// under way by its place in worker_requests.inc, a byte whose lowest bit sets a memory limit,
// then the worker's output (each frame after its 8-byte length: the greeting, then frames under
// kReplySequence).
#pragma once

#include <cstdint>

namespace vantor::fuzz {

// The request's number: the session's second request, after Open.
inline constexpr std::uint64_t kReplySequence = 2;
inline constexpr std::uint8_t kWithMemoryLimit = 1;

}  // namespace vantor::fuzz
