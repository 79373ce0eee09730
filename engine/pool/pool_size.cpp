// SPDX-License-Identifier: Apache-2.0
// How many workers a pool has by default.
#include "engine/pool/pool_size.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include "engine/core/kept_tiff_pages.h"
#include "os/machine.h"
#include "os/shared_bytes.h"
#include "vantor/ocr/ocr_pool.h"

namespace vantor::ocr {

// Sizes a pool as the smaller of a worker count, asked for or taken from the processors, and the
// number of workers that memory holds. Both sizing functions hand the available memory to
// WorkersMemoryHolds, which does only the arithmetic; a reading of 0 leaves memory out.
unsigned WorkersMemoryHolds(std::uint64_t Available, std::uint64_t FileBytes,
                            std::uint64_t PagePixels, bool Shared) noexcept {
    // The cap keeps the product by 6 from wrapping round to a small page cost.
    const std::uint64_t page =
        std::min<std::uint64_t>(PagePixels, std::numeric_limits<std::uint64_t>::max() / 16) *
        kBytesPerPagePixel;
    const std::uint64_t once = Shared ? FileBytes : 0;
    // With 2048 MiB, a 100 MiB file and no pixels: shared gives 1948 / 400 = 4 workers, unshared
    // 2048 / 600 = 3.
    const std::uint64_t each = kMemoryPerWorker + page + (Shared ? 0 : 2 * FileBytes);
    const std::uint64_t left = Available > once ? Available - once : 0;
    return static_cast<unsigned>(
        std::clamp<std::uint64_t>(left / each, 1, std::numeric_limits<unsigned>::max()));
}

unsigned DefaultPoolSize() noexcept {
    unsigned workers = platform::UsableProcessors();
    const std::uint64_t memory = platform::AvailableMemory();
    if (memory > 0) {
        workers = std::min(workers, WorkersMemoryHolds(memory, 0, 0, true));
    }
    return std::max(1U, workers);
}

// Even a count the caller `Wanted` is lowered to what memory holds, though never below 1.
unsigned PoolSizeFor(const TKeptBytes& Bytes, unsigned Wanted) noexcept {
    const unsigned workers = Wanted > 0 ? Wanted : DefaultPoolSize();
    const std::uint64_t memory = platform::AvailableMemory();
    if (memory == 0 || !Bytes) {
        return workers;
    }
    std::uint64_t pixels = 0;
    try {
        for (const TImageHeader& page : KeptTiffPages(*Bytes, Bytes)->Pages) {
            if (page.Width > 0 && page.Height > 0) {
                // The largest page counts, as each worker may hold it; widening first avoids
                // 32-bit overflow.
                pixels = std::max(pixels, static_cast<std::uint64_t>(page.Width) *
                                              static_cast<std::uint64_t>(page.Height));
            }
        }
    } catch (...) {
        // No memory for the walk: the file alone counts.
    }
    return std::min(workers, WorkersMemoryHolds(memory, Bytes->size(), pixels,
                                                platform::TSharedBytes::Supported()));
}

}  // namespace vantor::ocr
