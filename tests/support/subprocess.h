// SPDX-License-Identifier: Apache-2.0
// Runs a program as a child process and hands back what it wrote and how it ended.
//
// For tests that drive a command-line program: standard output and standard error are
// captured byte for byte, standard input is a pipe without data or writer (reading it ends at
// once; no device is opened), and the child may get its own working directory, environment
// additions, file-size limit and user.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vantor::test {

struct TProcessOptions {
    // The child's working directory; empty keeps the caller's.
    std::string WorkingDirectory;
    // A file-size limit in bytes for the child (RLIMIT_FSIZE), as "ulimit -f" sets it: SIGXFSZ
    // at its default, so a child that does not ignore it is killed by a write past the limit.
    // Negative: no limit set.
    // Windows has no such limit: RunProcess raises std::system_error there for any limit.
    std::int64_t FileSizeLimit = -1;
    // Variables set in the child on top of the caller's environment, replacing any of the
    // same name.
    std::vector<std::pair<std::string, std::string>> Environment;
    // The user and group the child runs as, dropping every supplementary group; negative:
    // the caller's. Only root may give them; Windows has no such change: RunProcess raises
    // std::system_error there for either.
    int UserId = -1;
    int GroupId = -1;
};

struct TProcessResult {
    int ExitCode = -1;  // the child's exit status; -1 when a signal ended it
    int Signal = 0;     // the signal that ended the child; 0 when it exited
    std::string Stdout;
    std::string Stderr;
};

// Runs `Program` (a path; no search along PATH) with `Arguments` as argv[1...] and waits for
// it. Raises std::system_error when the child cannot be started: pipes or fork fail, or the
// working directory, the limit or execve fail in the child (on Windows: CreateProcessW fails).
TProcessResult RunProcess(const std::string& Program, const std::vector<std::string>& Arguments,
                          const TProcessOptions& Options = {});

}  // namespace vantor::test
