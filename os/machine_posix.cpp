// SPDX-License-Identifier: Apache-2.0
#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "os/machine.h"

namespace vantor::platform {

namespace {

// The first line of a small system file; empty when it cannot be read.
std::string FirstLine(const char* Path) {
    std::ifstream file(Path);
    std::string line;
    std::getline(file, line);
    return line;
}

// This process's control group (version 2) folder, as /proc/self/cgroup names it.
std::string ControlGroupFolder() {
    const std::string line = FirstLine("/proc/self/cgroup");
    // Version 2 writes its line as "0::<path>": "0::/a/b" gives /sys/fs/cgroup/a/b. Where the
    // first line is another one, the result is empty and both callers take that as no limit.
    if (!line.starts_with("0::")) {
        return {};
    }
    return "/sys/fs/cgroup" + line.substr(3);
}

// The processors a CPU quota allows ("max" or none: no limit, 0).
unsigned QuotaProcessors() {
    const std::string folder = ControlGroupFolder();
    if (folder.empty()) {
        return 0;
    }
    std::istringstream limit(FirstLine((folder + "/cpu.max").c_str()));
    std::string quota;
    std::uint64_t period = 0;
    // An unreadable file gives an empty line, which fails the extraction; a period of 0 must not
    // reach the division below.
    if (!(limit >> quota >> period) || quota == "max" || period == 0) {
        return 0;
    }
    try {
        const std::uint64_t allowed = std::stoull(quota);
        // Rounded up, and at least 1 even for a quota of 0: 150000 in a period of 100000 is
        // (150000 + 99999) / 100000 = 2.
        return static_cast<unsigned>(std::max<std::uint64_t>(1, (allowed + period - 1) / period));
    } catch (...) {
        return 0;
    }
}

}  // namespace

unsigned UsableProcessors() noexcept {
    try {
        unsigned count = 1;
        cpu_set_t set;
        CPU_ZERO(&set);
        // If the call fails, the count stays 1.
        if (::sched_getaffinity(0, sizeof set, &set) == 0) {
            count = static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
        }
        const unsigned quota = QuotaProcessors();
        return quota > 0 ? std::min(count, quota) : count;
    } catch (...) {
        return 1;
    }
}

std::uint64_t AvailableMemory() noexcept {
    try {
        std::uint64_t available = 0;
        std::ifstream info("/proc/meminfo");
        for (std::string name; info >> name;) {
            std::uint64_t kilobytes = 0;
            info >> kilobytes;
            if (name == "MemAvailable:") {
                available = kilobytes * 1024;
                break;
            }
            // Skips the rest of the line, the unit after the number, so that the next read starts
            // at a name.
            info.ignore(256, '\n');
        }
        const std::string folder = ControlGroupFolder();
        if (!folder.empty()) {
            const std::string limit = FirstLine((folder + "/memory.max").c_str());
            const std::string used = FirstLine((folder + "/memory.current").c_str());
            if (!limit.empty() && limit != "max" && !used.empty()) {
                const std::uint64_t max = std::stoull(limit);
                const std::uint64_t current = std::stoull(used);
                // Usage can stand above the limit; the unsigned difference would then wrap to a
                // huge number.
                const std::uint64_t left = max > current ? max - current : 0;
                // An available of 0 means meminfo gave no figure, so the group's remainder stands
                // alone instead of losing to 0 in the minimum.
                available = available == 0 ? left : std::min(available, left);
            }
        }
        return available;
    } catch (...) {
        return 0;
    }
}

}  // namespace vantor::platform
