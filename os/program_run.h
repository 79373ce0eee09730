// SPDX-License-Identifier: Apache-2.0
// Running another program to its end, as a helper of the library runs a converter: started
// without a shell, its arguments a vector, bounded in time and memory, always reaped. The
// child inherits no descriptor of its starter; its standard input is empty and its standard
// output and error go to one buffer the starter reads (at most the last `OutputLimit` bytes
// are kept). It runs in its own process group, with every signal at its default, and dies
// with the thread that started it (Linux); on Windows it runs in a job object of its own,
// which ends whatever it started with it and dies with the starting process. Nothing
// process-wide of the starter changes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantor::platform {

struct TProgramRun {
    std::string Program;                 // a full path (see FindProgram)
    std::vector<std::string> Arguments;  // after the program's own name
    std::string WorkingFolder;           // empty: the starter's
    std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max();
    std::uint64_t MemoryLimit = 0;  // > 0: the child's address space (Windows: committed
                                    // memory) in bytes
    std::size_t OutputLimit = 4096;
};

struct TProgramOutcome {
    bool TimedOut = false;   // killed at the deadline (with its whole process group)
    bool Signalled = false;  // ended by signal `Code` (never on Windows)
    int Code = 0;            // the exit code or the signal number
    std::string Output;      // the tail of what it printed
};

// Runs the program to its end or its deadline. Returns the system's error code through
// `StartError` (0 when it started) instead of an outcome when it cannot be started; never
// throws for the child's own failures.
TProgramOutcome RunProgram(const TProgramRun& Run, int& StartError);

// The full path of `Name` found in `Folders` (separated as in PATH; empty: PATH itself), or
// empty when none has it. Relative folders are skipped. On Windows `Name` gets ".exe" and a
// folder may be quoted.
std::string FindProgram(const std::string& Name, const std::string& Folders = {});

}  // namespace vantor::platform
