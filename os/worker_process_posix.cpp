// SPDX-License-Identifier: Apache-2.0
// The worker on POSIX: one Unix socket pair as the channel (both ends read and written by
// ReadChannel and WriteChannel; sent to with MSG_NOSIGNAL, so a peer that is gone gives
// EPIPE, never SIGPIPE), a memory file (memfd) as its standard
// error, fork and exec with the descriptors set up in between.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/descriptor_posix.h"
#include "os/retry_posix.h"
#include "os/worker_process.h"

namespace vantor::platform {

namespace {

// The kernel's pidfd calls, made directly: the C library's wrappers are newer than some of
// the systems this runs on (and lack C linkage in some headers).
int OpenProcess(pid_t Pid) noexcept {
    return static_cast<int>(::syscall(SYS_pidfd_open, Pid, 0));
}
int SignalProcess(int Process, int Signal) noexcept {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, Process, Signal, nullptr, 0));
}

// Ends the child after a failed step, reporting errno through `Report`.
[[noreturn]] void FailChild(int Report) {
    const int code = errno;
    [[maybe_unused]] const ssize_t written = ::write(Report, &code, sizeof code);
    ::_exit(127);
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void RunChild(const char* Program, char* const* Environment, int Channel,
                           int Diagnostics, int Report, pid_t Parent, std::uint64_t MemoryLimit) {
    // Above 2, where the standard streams set up below cannot overwrite it.
    if (Report < 3) {
        Report = ::fcntl(Report, F_DUPFD_CLOEXEC, 3);
    }
    const auto fail = [Report] { FailChild(Report); };
    // Killed with its starter's thread; if the starter is gone already, end now.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != Parent) {
        fail();
    }
    // Its own process group: a terminal's Ctrl-C reaches the starter, which decides.
    ::setpgid(0, 0);
    // Every signal at its default and none blocked, whatever the starter (or a thread of it
    // running system()) had set.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        ::sigaction(signal, &standard, nullptr);  // fails harmlessly for SIGKILL and SIGSTOP
    }
    // The worker's one file is its diagnostics buffer: past a file-size limit it inherited,
    // what the libraries print is cut short instead of killing it.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, nullptr);
    if (MemoryLimit > 0) {
        const rlimit limit{MemoryLimit, MemoryLimit};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) {
            fail();
        }
    }
    // Moved above 2 first, so that no dup2 below overwrites the other's source.
    const int channel = ::fcntl(Channel, F_DUPFD, 3);
    const int diagnostics = ::fcntl(Diagnostics, F_DUPFD, 3);
    if (channel < 0 || diagnostics < 0 || ::dup2(channel, 0) < 0 || ::dup2(channel, 1) < 0 ||
        ::dup2(diagnostics, 2) < 0) {
        fail();
    }
    // Everything above 2 goes now but the report pipe, which is close-on-exec: one call where
    // the kernel has close_range, one per descriptor of the limit where it has not.
    const auto report = static_cast<unsigned>(Report);
    if ((report > 3 && ::close_range(3, report - 1, 0) != 0) ||
        ::close_range(report + 1, UINT_MAX, 0) != 0) {
        rlimit open{};
        ::getrlimit(RLIMIT_NOFILE, &open);
        const int last = open.rlim_cur == RLIM_INFINITY || open.rlim_cur > 65536
                             ? 65536
                             : static_cast<int>(open.rlim_cur);
        for (int descriptor = 3; descriptor < last; ++descriptor) {
            if (descriptor != Report) {
                ::close(descriptor);
            }
        }
    }
    char* const arguments[] = {const_cast<char*>(Program), nullptr};
    ::execve(Program, arguments, Environment);
    FailChild(Report);
}

// The name part of a NAME=value variable, with its '='.
std::string_view NamePart(std::string_view Variable) {
    return Variable.substr(0, Variable.find('=') + 1);
}

// This process's environment for the worker, with `Added` in place of any variable of the same
// name. Unless the user tuned glibc's allocator, the worker's allocator asks for transparent
// huge pages where the system offers them on request: the libraries' large buffers (images,
// Tesseract's own) then fault in 2 MiB at a time instead of 4 KiB, a tenth of a short page's
// time on a virtual machine. Elsewhere the setting does nothing.
std::vector<char*> WorkerEnvironment(const std::vector<std::string>& Added) {
    static char tunables[] = "GLIBC_TUNABLES=glibc.malloc.hugetlb=1";
    std::vector<char*> environment;
    bool tuned = false;
    for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
        const std::string_view name = NamePart(*variable);
        if (std::any_of(Added.begin(), Added.end(),
                        [name](const std::string& Each) { return NamePart(Each) == name; })) {
            continue;
        }
        tuned = tuned || name == "GLIBC_TUNABLES=";
        environment.push_back(*variable);
    }
    if (!tuned) {
        environment.push_back(tunables);
    }
    for (const std::string& variable : Added) {
        environment.push_back(const_cast<char*>(variable.c_str()));
    }
    environment.push_back(nullptr);
    return environment;
}

// Sends what of `Size` bytes the socket takes now, with `Attached` as their ancillary data.
ssize_t SendWithDescriptor(int Descriptor, const char* Data, std::size_t Size,
                           int Attached) noexcept {
    iovec part{const_cast<char*>(Data), Size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* const header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &Attached, sizeof(int));
    return ::sendmsg(Descriptor, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Writes all of `Size` bytes to the channel's socket: sent with MSG_NOSIGNAL, so that a peer
// that is gone gives EPIPE, never SIGPIPE, and without blocking, so that a peer that stops
// reading (a stopped process, a full buffer) holds the writer no longer than `Until`. The
// descriptor `Attached` (when not -1) goes with the first byte that leaves.
TWorkerProcess::TWritten SendAll(int Descriptor, const void* Data, std::size_t Size,
                                 std::chrono::steady_clock::time_point Until,
                                 int Attached = -1) noexcept {
    const auto* at = static_cast<const char*>(Data);
    while (Size > 0) {
        const ssize_t sent = RetryOnInterrupt([&] {
            return Attached >= 0 ? SendWithDescriptor(Descriptor, at, Size, Attached)
                                 : ::send(Descriptor, at, Size, MSG_NOSIGNAL | MSG_DONTWAIT);
        });
        if (sent > 0) {
            Attached = -1;
        }
        if (sent >= 0) {
            at += sent;
            Size -= static_cast<std::size_t>(sent);
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return TWorkerProcess::TWritten::Gone;
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(Until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return TWorkerProcess::TWritten::TimedOut;
        }
        pollfd room{Descriptor, POLLOUT, 0};
        const int wait = static_cast<int>(std::min<std::int64_t>(left.count(), 1000));
        RetryOnInterrupt([&] { return ::poll(&room, 1, wait); });
    }
    return TWorkerProcess::TWritten::All;
}

}  // namespace

// A pidfd follows the worker itself: signals sent through it never reach a process that reuses
// its id, and it becomes readable when the worker ends, whoever collects its status.
struct TWorkerProcess::TState {
    pid_t Pid = -1;
    TDescriptor Process;  // the pidfd; none where the kernel lacks pidfd_open
    TDescriptor Channel;
    TDescriptor Diagnostics;
    std::mutex Lock;  // guards Reaped against Kill racing Wait
    bool Reaped = false;
    TWorkerExit Exit;
};

TWorkerProcess::TWorkerProcess(const std::string& Program, std::uint64_t MemoryLimit,
                               const std::vector<std::string>& Environment)
    : F(std::make_unique<TState>()) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        ThrowCannotStartWorker(Program, errno);
    }
    F->Channel.Reset(pair[0]);
    const TDescriptor childChannel(pair[1]);
    F->Diagnostics.Reset(::memfd_create("vantor-ocr-worker-diagnostics", MFD_CLOEXEC));
    if (F->Diagnostics.Get() < 0 ||
        ::fcntl(F->Diagnostics.Get(), F_SETFL, O_APPEND | O_RDWR) != 0) {
        ThrowCannotStartWorker(Program, errno);
    }
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        ThrowCannotStartWorker(Program, errno);
    }
    const TDescriptor reportRead(report[0]);
    TDescriptor reportWrite(report[1]);
    const std::vector<char*> environment = WorkerEnvironment(Environment);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ThrowCannotStartWorker(Program, errno);
    }
    if (pid == 0) {
        RunChild(Program.c_str(), environment.data(), childChannel.Get(), F->Diagnostics.Get(),
                 reportWrite.Get(), parent, MemoryLimit);
    }
    F->Pid = pid;
    F->Process.Reset(OpenProcess(pid));
    reportWrite.Reset();
    int code = 0;
    const ssize_t got =
        RetryOnInterrupt([&] { return ::read(reportRead.Get(), &code, sizeof code); });
    if (got > 0) {
        Wait();
        ThrowCannotStartWorker(Program, code);
    }
}

TWorkerProcess::~TWorkerProcess() {
    Kill();
    Wait();
}

std::size_t TWorkerProcess::Read(void* Buffer, std::size_t Size) noexcept {
    if (!F->Process) {
        return ReadChannel(F->Channel.Get(), Buffer, Size);
    }
    pollfd watch[] = {{F->Channel.Get(), POLLIN, 0}, {F->Process.Get(), POLLIN, 0}};
    for (;;) {
        if (RetryOnInterrupt([&] { return ::poll(watch, 2, -1); }) < 0) {
            return 0;
        }
        if (watch[0].revents != 0) {
            return ReadChannel(F->Channel.Get(), Buffer, Size);
        }
        if (watch[1].revents != 0) {
            // The worker is gone with nothing left to read: what it started must not keep the
            // channel open.
            Kill();
            pollfd rest{F->Channel.Get(), POLLIN, 0};
            return RetryOnInterrupt([&] { return ::poll(&rest, 1, 0); }) > 0
                       ? ReadChannel(F->Channel.Get(), Buffer, Size)
                       : 0;
        }
    }
}

TWorkerProcess::TWritten TWorkerProcess::Write(const void* Data, std::size_t Size,
                                               std::chrono::steady_clock::time_point Until,
                                               const TSharedBytes* Attached) noexcept {
    return SendAll(F->Channel.Get(), Data, Size, Until,
                   Attached != nullptr ? Attached->Handle() : -1);
}

void TWorkerProcess::EndInput() noexcept {
    ::shutdown(F->Channel.Get(), SHUT_WR);
}

bool TWorkerProcess::HasEnded() const noexcept {
    if (!F->Process) {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(F->Pid), &info, WEXITED | WNOHANG | WNOWAIT) ==
                   0 &&
               info.si_pid != 0;
    }
    pollfd ended{F->Process.Get(), POLLIN, 0};
    return RetryOnInterrupt([&] { return ::poll(&ended, 1, 0); }) > 0;
}

void TWorkerProcess::Kill() noexcept {
    const std::lock_guard lock(F->Lock);
    if (F->Pid <= 0 || F->Reaped) {
        return;
    }
    // The group goes first: while the worker is not reaped its id names it and its group.
    ::kill(-F->Pid, SIGKILL);
    if (F->Process) {
        SignalProcess(F->Process.Get(), SIGKILL);
    } else {
        ::kill(F->Pid, SIGKILL);
    }
}

TWorkerExit TWorkerProcess::Wait() noexcept {
    if (F->Pid <= 0) {
        return TWorkerExit{};
    }
    if (F->Process) {
        pollfd ended{F->Process.Get(), POLLIN, 0};
        RetryOnInterrupt([&] { return ::poll(&ended, 1, -1); });
    } else {
        // Waits without reaping, so that Kill never signals a process id already reused.
        siginfo_t info{};
        RetryOnInterrupt(
            [&] { return ::waitid(P_PID, static_cast<id_t>(F->Pid), &info, WEXITED | WNOWAIT); });
    }
    const std::lock_guard lock(F->Lock);
    if (F->Reaped) {
        return F->Exit;
    }
    siginfo_t info{};
    const int reaped =
        F->Process ? RetryOnInterrupt([&] {
            return ::waitid(P_PIDFD, static_cast<id_t>(F->Process.Get()), &info, WEXITED);
        })
                   : RetryOnInterrupt([&] {
                         return ::waitid(P_PID, static_cast<id_t>(F->Pid), &info, WEXITED);
                     });
    F->Reaped = true;
    if (reaped != 0 || info.si_pid == 0) {
        F->Exit.Known = false;  // someone else in this program collected it
    } else if (info.si_code == CLD_EXITED) {
        F->Exit.Code = static_cast<std::uint32_t>(info.si_status);
    } else {
        F->Exit.Signalled = true;
        F->Exit.Code = static_cast<std::uint32_t>(info.si_status);
    }
    return F->Exit;
}

std::string TWorkerProcess::TakeDiagnostics(std::size_t Limit) {
    const int descriptor = F->Diagnostics.Get();
    const off_t size = ::lseek(descriptor, 0, SEEK_END);
    std::string text;
    if (size > 0) {
        const auto keep = std::min(static_cast<std::size_t>(size), Limit);
        text.resize(keep);
        const ssize_t got = ::pread(descriptor, text.data(), keep, size - static_cast<off_t>(keep));
        text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    [[maybe_unused]] const int truncated = ::ftruncate(descriptor, 0);
    return text;
}

const std::chrono::milliseconds kWorkerStartBound{10000};

std::uint64_t CurrentProcessId() noexcept {
    return static_cast<std::uint64_t>(::getpid());
}

std::string DescribeObservedExit(const TWorkerExit& Exit) {
    if (!Exit.Signalled) {
        return "exit code " + std::to_string(Exit.Code);
    }
    const int signal = static_cast<int>(Exit.Code);
    const char* abbreviation = ::sigabbrev_np(signal);
    const char* description = ::sigdescr_np(signal);
    return "signal " +
           (abbreviation != nullptr ? "SIG" + std::string(abbreviation) : std::to_string(signal)) +
           (description != nullptr ? " (" + std::string(description) + ")" : std::string());
}

TWorkerChannel TakeWorkerChannel() {
    TWorkerChannel channel;
    channel.In = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    channel.Out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    int empty[2];
    if (channel.In < 0 || channel.Out < 0 || ::pipe(empty) != 0) {
        return TWorkerChannel{};
    }
    ::close(empty[1]);
    ::dup2(empty[0], 0);
    ::close(empty[0]);
    ::dup2(2, 1);
    return channel;
}

// A descriptor that comes along is close-on-exec from its arrival; any beyond the one taken is
// closed by the kernel (the room below holds one).
std::size_t ReadChannel(int Descriptor, void* Buffer, std::size_t Size,
                        TReceivedHandle* Received) noexcept {
    iovec part{Buffer, Size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got =
        RetryOnInterrupt([&] { return ::recvmsg(Descriptor, &message, MSG_CMSG_CLOEXEC); });
    if (got < 0) {
        // Not a socket (a worker started by hand on a pipe): the bytes alone.
        const ssize_t read = RetryOnInterrupt([&] { return ::read(Descriptor, Buffer, Size); });
        return read > 0 ? static_cast<std::size_t>(read) : 0;
    }
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
            header->cmsg_len >= CMSG_LEN(sizeof(int))) {
            int handle = -1;
            std::memcpy(&handle, CMSG_DATA(header), sizeof handle);
            TReceivedHandle taken(handle);
            if (Received != nullptr) {
                *Received = std::move(taken);
            }
        }
    }
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

// The channel is a Unix socket at both ends: sent to with MSG_NOSIGNAL, a peer that is gone
// gives EPIPE instead of SIGPIPE.
bool WriteChannel(int Descriptor, const void* Data, std::size_t Size) noexcept {
    return SendAll(Descriptor, Data, Size, std::chrono::steady_clock::time_point::max()) ==
           TWorkerProcess::TWritten::All;
}

bool WriteChannelParts(int Descriptor,
                       std::span<const std::span<const std::uint8_t>> Parts) noexcept {
    constexpr std::size_t kMostParts = 64;
    std::size_t next = 0;    // the first part not sent whole
    std::size_t sentOf = 0;  // what of it has been sent
    while (next < Parts.size()) {
        iovec vectors[kMostParts];
        std::size_t count = 0;
        for (std::size_t i = next; i < Parts.size() && count < kMostParts; ++i) {
            const std::size_t from = i == next ? sentOf : 0;
            vectors[count++] = {const_cast<std::uint8_t*>(Parts[i].data()) + from,
                                Parts[i].size() - from};
        }
        msghdr message{};
        message.msg_iov = vectors;
        message.msg_iovlen = count;
        const ssize_t sent = RetryOnInterrupt(
            [&] { return ::sendmsg(Descriptor, &message, MSG_NOSIGNAL | MSG_DONTWAIT); });
        if (sent < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                return false;
            }
            pollfd room{Descriptor, POLLOUT, 0};
            RetryOnInterrupt([&] { return ::poll(&room, 1, -1); });
            continue;
        }
        auto left = static_cast<std::size_t>(sent);
        while (next < Parts.size() && left >= Parts[next].size() - sentOf) {
            left -= Parts[next].size() - sentOf;
            ++next;
            sentOf = 0;
        }
        sentOf += left;
    }
    return true;
}

}  // namespace vantor::platform
