// SPDX-License-Identifier: Apache-2.0
// How many workers a pool has by default.
#include <algorithm>
#include <cstdint>

#include "os/machine.h"
#include "vantor/ocr/ocr_pool.h"

namespace vantor::ocr {

namespace {

// What one worker is given room for by default: Tesseract with two languages and a large page.
constexpr std::uint64_t kMemoryPerWorker = 400ULL << 20;

}  // namespace

unsigned DefaultPoolSize() noexcept {
    unsigned workers = platform::UsableProcessors();
    const std::uint64_t memory = platform::AvailableMemory();
    if (memory > 0) {
        workers = static_cast<unsigned>(std::min<std::uint64_t>(
            workers, std::max<std::uint64_t>(1, memory / kMemoryPerWorker)));
    }
    return std::max(1U, workers);
}

}  // namespace vantor::ocr
