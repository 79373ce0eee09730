// SPDX-License-Identifier: Apache-2.0
// Helper programs on POSIX: fork and exec with the child's state set up in between (only
// async-signal-safe calls there), a pidfd to follow the child, poll with the deadline on its
// output pipe and its pidfd, and the process group killed at the end, so that nothing it
// started outlives the run.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/descriptor_posix.h"
#include "os/program_run.h"
#include "os/retry_posix.h"

namespace vantor::platform {

namespace {

// Returns -1 where the kernel has no pidfd_open; RunProgram then notices the child's end by asking
// waitid in short intervals.
int OpenProcess(pid_t Pid) noexcept {
    return static_cast<int>(::syscall(SYS_pidfd_open, Pid, 0));
}

// Filled in before the fork, so that the child allocates nothing: after a fork in a program with
// threads, another thread may have held the heap's lock.
struct TChildSetup {
    const char* Program;
    char* const* Arguments;
    const char* WorkingFolder;  // null: unchanged
    int Input;                  // read end of an empty pipe
    int Output;                 // write end of the output pipe
    int Report;                 // close-on-exec pipe for errno when a step fails
    pid_t Parent;
    std::uint64_t MemoryLimit;
};

// Reads errno before another call can change it. Ends with _exit, so that the starter's exit
// handlers and unflushed stdio buffers do not run a second time in the child.
[[noreturn]] void FailChild(int Report) {
    const int code = errno;
    [[maybe_unused]] const ssize_t written = ::write(Report, &code, sizeof code);
    ::_exit(127);
}

// In the child between fork and exec.
[[noreturn]] void RunChild(TChildSetup Setup) {
    // A number below 3 would be overwritten by the dup2 calls further down, and a later failure
    // could not be reported.
    if (Setup.Report < 3) {
        Setup.Report = ::fcntl(Setup.Report, F_DUPFD_CLOEXEC, 3);
    }
    const int report = Setup.Report;
    // The death signal covers only a parent that ends after the prctl; comparing the parent's id
    // catches one that ended between fork and prctl.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != Setup.Parent) {
        FailChild(report);
    }
    ::setpgid(0, 0);
    // A signal mask outlives exec, so signals blocked in the starting thread would stay blocked in
    // the program.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    // Ignored signals stay ignored across exec, hence the reset. The calls for SIGKILL and SIGSTOP
    // fail, which does no harm: those two cannot be changed from their default.
    for (int signal = 1; signal < NSIG; ++signal) {
        ::sigaction(signal, &standard, nullptr);
    }
    if (Setup.MemoryLimit > 0) {
        const rlimit limit{Setup.MemoryLimit, Setup.MemoryLimit};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) {
            FailChild(report);
        }
    }
    if (Setup.WorkingFolder != nullptr && ::chdir(Setup.WorkingFolder) != 0) {
        FailChild(report);
    }
    // Copies at 3 or above keep the dup2 calls from destroying their own sources: if the output
    // pipe had got number 0 because the starter runs with standard input closed, dup2(input, 0)
    // would close it.
    const int input = ::fcntl(Setup.Input, F_DUPFD, 3);
    const int output = ::fcntl(Setup.Output, F_DUPFD, 3);
    if (input < 0 || output < 0 || ::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 ||
        ::dup2(output, 2) < 0) {
        FailChild(report);
    }
    // Closes all but the report pipe, which execve still needs. With report at 7 the ranges are 3
    // to 6 and 8 upwards; with report at 3 the lower range is empty and is skipped, as close_range
    // rejects it. If close_range fails, the loop closes one by one.
    const auto kept = static_cast<unsigned>(report);
    if ((kept > 3 && ::close_range(3, kept - 1, 0) != 0) ||
        ::close_range(kept + 1, UINT_MAX, 0) != 0) {
        for (int descriptor = 3; descriptor < 65536; ++descriptor) {
            if (descriptor != report) {
                ::close(descriptor);
            }
        }
    }
    ::execve(Setup.Program, Setup.Arguments, environ);
    // Reached only when execve failed; on success the report pipe closes by itself, which the
    // starter reads as end of file.
    FailChild(report);
}

// Keeps the last `Limit` bytes of what arrives.
void KeepTail(std::string& Tail, const char* Data, std::size_t Size, std::size_t Limit) {
    Tail.append(Data, Size);
    // With a limit of 4096, 4000 bytes kept and 200 arriving, the first 104 are dropped.
    if (Tail.size() > Limit) {
        Tail.erase(0, Tail.size() - Limit);
    }
}

// The timeout for poll: -1 waits without end. Rounding up turns 0.3 ms into 1, where 0 would make
// the loop spin; 5 s becomes 1000, after which the loop looks at the clock again.
int MillisecondsUntil(std::chrono::steady_clock::time_point Deadline) {
    if (Deadline == std::chrono::steady_clock::time_point::max()) {
        return -1;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1000));
}

}  // namespace

TProgramOutcome RunProgram(const TProgramRun& Run, int& StartError) {
    StartError = 0;
    std::vector<std::string> words{Run.Program};
    words.insert(words.end(), Run.Arguments.begin(), Run.Arguments.end());
    std::vector<char*> arguments;
    // Pointers are taken only once `words` is complete: growing the vector would move the strings
    // and leave them dangling.
    for (std::string& word : words) {
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);

    int input[2];
    int output[2];
    int report[2];
    if (::pipe2(input, O_CLOEXEC) != 0) {
        StartError = errno;
        return {};
    }
    const TDescriptor inputRead(input[0]);
    TDescriptor inputWrite(input[1]);
    if (::pipe2(output, O_CLOEXEC) != 0) {
        StartError = errno;
        return {};
    }
    const TDescriptor outputRead(output[0]);
    TDescriptor outputWrite(output[1]);
    if (::pipe2(report, O_CLOEXEC) != 0) {
        StartError = errno;
        return {};
    }
    const TDescriptor reportRead(report[0]);
    TDescriptor reportWrite(report[1]);

    const TChildSetup setup{Run.Program.c_str(),
                            arguments.data(),
                            Run.WorkingFolder.empty() ? nullptr : Run.WorkingFolder.c_str(),
                            inputRead.Get(),
                            outputWrite.Get(),
                            reportWrite.Get(),
                            ::getpid(),
                            Run.MemoryLimit};
    const pid_t pid = ::fork();
    if (pid < 0) {
        StartError = errno;
        return {};
    }
    if (pid == 0) {
        RunChild(setup);
    }
    const TDescriptor process(OpenProcess(pid));
    // The starter's write ends must go before the read below: an open one would keep the report
    // pipe from reaching its end, and an open input pipe would leave the child waiting for input.
    inputWrite.Reset();
    outputWrite.Reset();
    reportWrite.Reset();
    // The negative id addresses the group the child founded with setpgid, including what it
    // started there.
    const auto killGroup = [&] {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);  // the child is not reaped yet: its id is still its own
    };
    const auto reap = [&] {
        int status = 0;
        RetryOnInterrupt([&] { return ::waitpid(pid, &status, 0); });
        return status;
    };

    int code = 0;
    // Blocks until the child has called execve or given up: nothing to read means the program
    // started, an int is the errno of the step that failed.
    if (RetryOnInterrupt([&] { return ::read(reportRead.Get(), &code, sizeof code); }) > 0) {
        reap();
        StartError = code;
        return {};
    }

    TProgramOutcome outcome;
    char buffer[4096];
    bool outputOpen = true;
    bool ended = false;
    while (!ended) {
        if (std::chrono::steady_clock::now() >= Run.Deadline) {
            outcome.TimedOut = true;
            break;
        }
        // poll skips a negative descriptor. Without that, a pipe at its end would report a hang-up
        // on each round and the loop would spin.
        pollfd watch[2] = {{outputOpen ? outputRead.Get() : -1, POLLIN, 0},
                           {process.Get(), POLLIN, 0}};
        const int nwatch = process ? 2 : 1;
        int wait = MillisecondsUntil(Run.Deadline);
        // Without a pidfd nothing wakes poll when the child ends, so it sleeps 50 ms at most.
        if (!process) {
            wait = wait < 0 ? 50 : std::min(wait, 50);
        }
        if (RetryOnInterrupt([&] { return ::poll(watch, static_cast<nfds_t>(nwatch), wait); }) <
            0) {
            break;
        }
        // A hang-up without POLLIN counts too; the read then returns 0 and closes the watch on the
        // output. The run goes on, since a child may close its output and keep working.
        if (outputOpen && watch[0].revents != 0) {
            const ssize_t got =
                RetryOnInterrupt([&] { return ::read(outputRead.Get(), buffer, sizeof buffer); });
            if (got > 0) {
                KeepTail(outcome.Output, buffer, static_cast<std::size_t>(got), Run.OutputLimit);
            } else {
                outputOpen = false;
            }
        }
        if (process) {
            ended = watch[1].revents != 0;
        } else {
            // WNOWAIT leaves the child unreaped, so its id stays valid for the kill and the reap
            // below. WNOHANG also returns 0 while the child still runs; `si_pid` then stays 0.
            siginfo_t info{};
            ended =
                ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid != 0;
        }
    }
    if (ended) {
        // What is left in the pipe, without waiting for a process the child left behind.
        pollfd rest{outputRead.Get(), POLLIN, 0};
        while (outputOpen && RetryOnInterrupt([&] { return ::poll(&rest, 1, 0); }) > 0) {
            const ssize_t got =
                RetryOnInterrupt([&] { return ::read(outputRead.Get(), buffer, sizeof buffer); });
            if (got <= 0) {
                break;
            }
            KeepTail(outcome.Output, buffer, static_cast<std::size_t>(got), Run.OutputLimit);
        }
    }
    // Killing comes before reaping, which frees the id for reuse; it also lets the blocking wait
    // return after a timeout.
    killGroup();
    const int status = reap();
    // After a timeout the status only shows the SIGKILL sent here, so `Signalled` and `Code` keep
    // their defaults.
    if (!outcome.TimedOut) {
        if (WIFSIGNALED(status)) {
            outcome.Signalled = true;
            outcome.Code = WTERMSIG(status);
        } else if (WIFEXITED(status)) {
            outcome.Code = WEXITSTATUS(status);
        }
    }
    return outcome;
}

std::string FindProgram(const std::string& Name, const std::string& Folders) {
    // PATH counts only when `Folders` is empty, and the fixed list only when PATH is not set; a
    // PATH set to nothing finds nothing.
    const char* path = std::getenv("PATH");
    const std::string folders = !Folders.empty()  ? Folders
                                : path != nullptr ? path
                                                  : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        // The last entry has no colon, so its end is the size: "/usr/bin:/bin" gives 0 to 8, then
        // 9 to 13, and start 14 ends the loop.
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        std::string folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder[0] != '/') {
            continue;  // a relative entry would depend on the working folder
        }
        const std::string candidate = folder + "/" + Name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

}  // namespace vantor::platform
