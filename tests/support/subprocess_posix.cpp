// SPDX-License-Identifier: Apache-2.0
#include "tests/support/subprocess.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "tests/support/pipe_posix.h"

extern char** environ;

namespace vantor::test {

namespace {

// What failed in the child before execve replaced it; sent to the parent with errno.
enum class TChildStage : int { Redirect, Directory, Limit, Signal, User, Exec };

const char* StageText(TChildStage Stage) {
    switch (Stage) {
        case TChildStage::Redirect:
            return "dup2 in child";
        case TChildStage::Directory:
            return "chdir in child";
        case TChildStage::Limit:
            return "setrlimit in child";
        case TChildStage::Signal:
            return "resetting SIGXFSZ in child";
        case TChildStage::User:
            return "changing user in child";
        case TChildStage::Exec:
            return "execve";
    }
    return "child";
}

[[noreturn]] void ThrowErrno(int Error, const std::string& What) {
    throw std::system_error(Error, std::generic_category(), What);
}

// The caller's environment with `Overrides` set on top, as "NAME=value" strings.
std::vector<std::string> ChildEnvironment(
    const std::vector<std::pair<std::string, std::string>>& Overrides) {
    std::vector<std::string> result;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text(*entry);
        bool replaced = false;
        for (const auto& [name, value] : Overrides) {
            replaced = replaced || text.starts_with(name + "=");
        }
        if (!replaced) {
            result.push_back(text);
        }
    }
    for (const auto& [name, value] : Overrides) {
        result.push_back(name + "=" + value);
    }
    return result;
}

std::vector<char*> PointerArray(std::vector<std::string>& Texts) {
    std::vector<char*> pointers;
    pointers.reserve(Texts.size() + 1);
    for (std::string& text : Texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Runs in the child between fork and execve: async-signal-safe calls only, since the parent
// may have had other threads. Reports a failure through `Report` and exits.
[[noreturn]] void ChildFail(int Report, TChildStage Stage) noexcept {
    const std::array<int, 2> message{static_cast<int>(Stage), errno};
    [[maybe_unused]] const ssize_t written = ::write(Report, message.data(), sizeof message);
    ::_exit(127);
}

[[noreturn]] void RunChild(const char* Program, char* const* Argv, char* const* Envp,
                           const char* Directory, const TProcessOptions& Options, int In, int Out,
                           int Err, int Report) noexcept {
    const std::int64_t Limit = Options.FileSizeLimit;
    if (::dup2(In, STDIN_FILENO) < 0 || ::dup2(Out, STDOUT_FILENO) < 0 ||
        ::dup2(Err, STDERR_FILENO) < 0) {
        ChildFail(Report, TChildStage::Redirect);
    }
    if (Directory != nullptr && ::chdir(Directory) != 0) {
        ChildFail(Report, TChildStage::Directory);
    }
    if (Limit >= 0) {
        // As a shell's "ulimit -f" leaves it: the signal at its default, whatever the caller's.
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        if (::sigaction(SIGXFSZ, &standard, nullptr) != 0) {
            ChildFail(Report, TChildStage::Signal);
        }
        const rlimit limit{static_cast<rlim_t>(Limit), static_cast<rlim_t>(Limit)};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            ChildFail(Report, TChildStage::Limit);
        }
    }
    // The group first: without root's rights it could no longer be changed.
    if ((Options.GroupId >= 0 &&
         (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(Options.GroupId)) != 0)) ||
        (Options.UserId >= 0 && ::setuid(static_cast<uid_t>(Options.UserId)) != 0)) {
        ChildFail(Report, TChildStage::User);
    }
    // A test killed by its timeout takes the child along (set last: a change of user clears
    // it). The calling thread waits for the child, so it lives as long.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        ChildFail(Report, TChildStage::Signal);
    }
    ::execve(Program, Argv, Envp);
    ChildFail(Report, TChildStage::Exec);
}

// Reads both pipes until each reaches its end, whichever the child fills first, so that a
// child writing much to one of them never blocks on the other.
void Drain(int Out, int Err, std::string& StdoutText, std::string& StderrText) {
    std::array<pollfd, 2> fds{pollfd{Out, POLLIN, 0}, pollfd{Err, POLLIN, 0}};
    std::array<std::string*, 2> sinks{&StdoutText, &StderrText};
    std::array<char, 65536> buffer{};
    int open = 2;
    while (open > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowErrno(errno, "poll");
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                ThrowErrno(errno, "read from child");
            }
            if (n == 0) {
                fds[i].fd = -1;  // poll skips negative descriptors
                --open;
                continue;
            }
            sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
        }
    }
}

}  // namespace

TProcessResult RunProcess(const std::string& Program, const std::vector<std::string>& Arguments,
                          const TProcessOptions& Options) {
    // Everything the child needs is built before fork: it may not allocate afterwards.
    std::vector<std::string> argvTexts;
    argvTexts.push_back(Program);
    argvTexts.insert(argvTexts.end(), Arguments.begin(), Arguments.end());
    std::vector<std::string> envTexts = ChildEnvironment(Options.Environment);
    const std::vector<char*> argv = PointerArray(argvTexts);
    const std::vector<char*> envp = PointerArray(envTexts);
    const char* directory =
        Options.WorkingDirectory.empty() ? nullptr : Options.WorkingDirectory.c_str();

    TPipe in;  // the child reads its end; ours closes at once, so the child reads no input
    in.CloseWrite();
    TPipe out;
    TPipe err;
    TPipe report;  // close-on-exec: reaches its end without data when execve succeeds
    const pid_t pid = ::fork();
    if (pid < 0) {
        ThrowErrno(errno, "fork");
    }
    if (pid == 0) {
        RunChild(Program.c_str(), argv.data(), envp.data(), directory, Options, in.Read(),
                 out.Write(), err.Write(), report.Write());
    }
    in.CloseRead();
    out.CloseWrite();
    err.CloseWrite();
    report.CloseWrite();

    TProcessResult result;
    Drain(out.Read(), err.Read(), result.Stdout, result.Stderr);

    std::array<int, 2> failure{};
    ssize_t reported = 0;
    do {
        reported = ::read(report.Read(), failure.data(), sizeof failure);
    } while (reported < 0 && errno == EINTR);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            ThrowErrno(errno, "waitpid");
        }
    }
    if (reported == static_cast<ssize_t>(sizeof failure)) {
        ThrowErrno(failure[1], std::string(StageText(static_cast<TChildStage>(failure[0]))) +
                                   " for " + Program);
    }
    if (WIFEXITED(status)) {
        result.ExitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.Signal = WTERMSIG(status);
    }
    return result;
}

}  // namespace vantor::test
