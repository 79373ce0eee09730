// SPDX-License-Identifier: Apache-2.0
#include "worker_ending.h"

#include "vantor/ocr/errors.h"
#include "worker_protocol.h"

namespace vantor::ocr {

// Turns the end of a worker process into the ETesseractError its caller sees. ThrowWorkerEnded
// looks for the out-of-memory line in the worker's diagnostics and names the memory limit if it is
// there; otherwise it quotes their last non-blank line, which LastLine cuts out: "a\nb \r\n" gives
// "b".
std::string LastLine(std::string_view Text) {
    const std::size_t end = Text.find_last_not_of(" \t\r\n");
    if (end == std::string_view::npos) {
        return {};
    }
    Text = Text.substr(0, end + 1);
    const std::size_t start = Text.find_last_of("\r\n");
    return std::string(start == std::string_view::npos ? Text : Text.substr(start + 1));
}

std::string MemoryLimitMessage(std::uint64_t MemoryLimit) {
    return "The OCR worker exceeded its memory limit of " + std::to_string(MemoryLimit) + " bytes";
}

void ThrowWorkerEnded(const platform::TWorkerExit& Exit, const std::string& Diagnostics,
                      std::uint64_t MemoryLimit) {
    const std::string how = platform::DescribeWorkerExit(Exit);
    // A limit of 0 counts as none, so a worker that ran out of memory without one gets the general
    // message below.
    if (MemoryLimit > 0 && Diagnostics.find(protocol::kOutOfMemoryLine) != std::string::npos) {
        throw ETesseractError(MemoryLimitMessage(MemoryLimit) + " (" + how + ")");
    }
    std::string message = "The OCR worker ended unexpectedly (" + how + ")";
    const std::string last = LastLine(Diagnostics);
    if (!last.empty()) {
        message += ": " + last;
    }
    throw ETesseractError(message);
}

}  // namespace vantor::ocr
