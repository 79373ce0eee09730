// SPDX-License-Identifier: Apache-2.0
#include "os/text_win32.h"  // <windows.h> as the library's Win32 files include it

#include <bit>
#include <cstdint>

#include "os/machine.h"

namespace vantor::platform {

unsigned UsableProcessors() noexcept {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    // The mask is 0 when the process has threads in several processor groups; the processors of
    // all groups are counted then. Otherwise its set bits are: 0x0F gives 4.
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) != 0 && process != 0) {
        return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
    }
    const DWORD count = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

std::uint64_t AvailableMemory() noexcept {
    MEMORYSTATUSEX status{};
    // The call fails unless the structure's size is set first.
    status.dwLength = sizeof status;
    return ::GlobalMemoryStatusEx(&status) != 0 ? status.ullAvailPhys : 0;
}

}  // namespace vantor::platform
