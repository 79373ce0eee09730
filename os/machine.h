// SPDX-License-Identifier: Apache-2.0
// What of the machine this process may use: processors and memory.
#pragma once

#include <cstdint>

namespace vantor::platform {

// The processors this process may run on at once: those of its affinity mask, fewer when a
// CPU quota (a Linux control group's cpu.max) allows less time. At least 1.
unsigned UsableProcessors() noexcept;

// The memory that can be taken without swapping (Linux's MemAvailable, lowered to what the
// process's control group still allows; Windows' available physical memory); 0 when unknown.
std::uint64_t AvailableMemory() noexcept;

}  // namespace vantor::platform
