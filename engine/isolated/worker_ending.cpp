// SPDX-License-Identifier: Apache-2.0
#include "engine/isolated/worker_ending.h"

#include <algorithm>
#include <cctype>

#include "engine/isolated/worker_protocol.h"
#include "vantor/ocr/errors.h"

namespace vantor::ocr::isolated {

// Trailing white space goes first, so blank lines at the end never count as the last line.
// "start\r\nfailed \n" is cut to "start\r\nfailed", and what follows its last break, "failed", is
// returned. Text with nothing but white space gives an empty string.
std::string LastLine(std::string_view Text) {
    const std::size_t end = Text.find_last_not_of(" \t\r\n");
    if (end == std::string_view::npos) {
        return {};
    }
    Text = Text.substr(0, end + 1);
    const std::size_t start = Text.find_last_of("\r\n");
    return std::string(start == std::string_view::npos ? Text : Text.substr(start + 1));
}

bool ShowsAllocationFailure(std::string_view Diagnostics) {
    std::string lower(Diagnostics);
    // The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
    // char can hold, and a worker may print any bytes.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    // Each marker is sought in lower-cased text, so a marker added here must be lower case or it
    // never matches. "malloc fail" thus finds "Malloc failed" too.
    for (const std::string_view marker :
         {std::string_view(kOutOfMemoryLine), std::string_view("malloc fail"),
          std::string_view("calloc fail"), std::string_view("realloc fail"),
          std::string_view("failed to map segment"), std::string_view("cannot allocate memory"),
          std::string_view("bad_alloc")}) {
        if (lower.find(marker) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string MemoryLimitMessage(std::uint64_t MemoryLimit, bool Starting) {
    return "The OCR worker exceeded its memory limit of " + std::to_string(MemoryLimit) + " bytes" +
           (Starting ? " while loading Tesseract and its languages (deu+eng needs 180 MB and more "
                       "on Linux x86-64)"
                     : "");
}

void ThrowWorkerEnded(const platform::TWorkerExit& Exit, const std::string& Diagnostics,
                      std::uint64_t MemoryLimit) {
    const std::string how = platform::DescribeWorkerExit(Exit);
    // With a limit of 0 even a printed allocation failure gets the general message below, since
    // there is no limit to name.
    if (MemoryLimit > 0 && ShowsAllocationFailure(Diagnostics)) {
        throw ETesseractError(MemoryLimitMessage(MemoryLimit) + " (" + how + ")");
    }
    std::string message = "The OCR worker ended unexpectedly (" + how + ")";
    const std::string last = LastLine(Diagnostics);
    if (!last.empty()) {
        message += ": " + last;
    }
    throw ETesseractError(message);
}

}  // namespace vantor::ocr::isolated
