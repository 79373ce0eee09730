// SPDX-License-Identifier: Apache-2.0
// How the isolated engine words a worker's end: what the caller reads when the worker died,
// ran out of memory or was killed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "os/worker_process.h"

namespace vantor::ocr::isolated {

// The last line of `Text` that holds more than white space, without its line break.
std::string LastLine(std::string_view Text);

// Whether what a worker printed tells of an allocation that failed: its own out-of-memory
// line, Leptonica's "... malloc fail ...", the loader's "failed to map segment", "Cannot
// allocate memory", std::bad_alloc.
bool ShowsAllocationFailure(std::string_view Diagnostics);

// Raises ETesseractError for a worker that ended by itself: "The OCR worker exceeded its
// memory limit of N bytes (<how>)" when what it printed shows an allocation that failed under
// a limit, otherwise "The OCR worker ended unexpectedly (<how>)" with ": <the last line it
// printed>".
[[noreturn]] void ThrowWorkerEnded(const platform::TWorkerExit& Exit,
                                   const std::string& Diagnostics, std::uint64_t MemoryLimit);

// "The OCR worker exceeded its memory limit of N bytes"; while `Starting` (loading the
// libraries or the languages), with what Tesseract needed in our measurements.
std::string MemoryLimitMessage(std::uint64_t MemoryLimit, bool Starting = false);

}  // namespace vantor::ocr::isolated
