// SPDX-License-Identifier: Apache-2.0
// A worker process as the operating system runs it, seen from the program that starts it.
//
// The worker's standard input and output are one duplex channel to its starter; its standard
// error goes to a diagnostics buffer the starter reads. It inherits no other descriptor or
// handle, dies with its starter (Linux: the parent-death signal; Windows: a job object that
// kills on close), and may be limited in memory. Nothing here changes a process-wide setting
// of the starter: writes to a worker that is gone fail instead of raising SIGPIPE.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "os/shared_bytes.h"

namespace vantor::platform {

// How a worker ended.
struct TWorkerExit {
    // False when another part of the program collected the status first (a handler that
    // reaps every child, SIGCHLD ignored): nothing below was observed then.
    bool Known = true;
    bool Signalled = false;  // POSIX: killed by signal `Code`
    std::uint32_t Code = 0;  // the exit code or the signal number
};

// "signal SIGSEGV (Segmentation fault)", "exit code 3", on Windows "exit code 0xC0000005";
// "its exit status was collected elsewhere in this program" when it is not known.
std::string DescribeWorkerExit(const TWorkerExit& Exit);
// The platform's words for a status that was observed.
std::string DescribeObservedExit(const TWorkerExit& Exit);

// How long a starting worker may take to greet before it is refused.
extern const std::chrono::milliseconds kWorkerStartBound;

// This process's id, to tell a forked child from the process that made an engine.
std::uint64_t CurrentProcessId() noexcept;

class TWorkerProcess final {
  public:
    // Starts `Program`. `MemoryLimit` > 0 caps the worker's memory in bytes (its address
    // space on POSIX, its committed memory on Windows). `Environment` holds NAME=value
    // variables the worker gets beyond this process's environment, each in place of one of
    // the same name. On Linux the worker is killed when the thread that started it ends, so
    // start it from a thread that lives as long as the worker. Raises ETesseractLibraryError
    // with the system's text when it cannot start.
    TWorkerProcess(const std::string& Program, std::uint64_t MemoryLimit,
                   const std::vector<std::string>& Environment = {});
    // Kills the worker if it still runs and reaps it.
    ~TWorkerProcess();
    TWorkerProcess(const TWorkerProcess&) = delete;
    TWorkerProcess& operator=(const TWorkerProcess&) = delete;

    // Blocks until some bytes arrive; 0 once the worker's end is closed or broken, or once the
    // worker has ended and nothing is left to read (a process it started may hold the channel
    // open: the worker's process group is killed then).
    std::size_t Read(void* Buffer, std::size_t Size) noexcept;
    // Writes all of `Size` bytes, waiting for the worker to read no longer than `Until` (on
    // POSIX; Windows waits as long as the pipe takes). `Attached`, when given, reaches the
    // worker with the first of the bytes (the platform made it: TSharedBytes::Create).
    enum class TWritten { All, Gone, TimedOut };
    TWritten Write(const void* Data, std::size_t Size, std::chrono::steady_clock::time_point Until,
                   const TSharedBytes* Attached = nullptr) noexcept;
    // Closes the channel's direction to the worker: it reads the end of its input.
    void EndInput() noexcept;
    // Whether the worker has ended, without waiting or reaping.
    bool HasEnded() const noexcept;
    // Ends the worker and every process of its group at once; safe from any thread, also
    // after it ended. Never signals a process that merely reuses the worker's id.
    void Kill() noexcept;
    // Blocks until the worker has ended, reaps it and tells how it ended, as far as this
    // process observed it (another reaper in the program may have taken the status).
    TWorkerExit Wait() noexcept;
    // What the worker printed to its standard error since the last call, and empties the
    // buffer; at most the last `Limit` bytes. Only while the worker is idle or gone.
    std::string TakeDiagnostics(std::size_t Limit);

  private:
    struct TState;
    std::unique_ptr<TState> F;
};

// The worker's side: moves its channel off standard input and output to descriptors of its
// own, then points standard output where standard error goes and standard input at an empty
// source, so that nothing a library prints or reads can touch the channel.
struct TWorkerChannel {
    int In = -1;
    int Out = -1;
};
TWorkerChannel TakeWorkerChannel();
// Reading and writing the channel at the worker's end (and, on POSIX, where both ends are
// one Unix socket pair, at the starter's too). Blocks until some bytes arrive; 0 at the end
// of the channel or on error. A handle that came with the bytes read goes to `Received` when
// given (in place of the one it held), and is closed otherwise.
std::size_t ReadChannel(int Descriptor, void* Buffer, std::size_t Size,
                        TReceivedHandle* Received = nullptr) noexcept;
// Writes all of `Size` bytes; false on error, also when the other end is gone (never SIGPIPE).
bool WriteChannel(int Descriptor, const void* Data, std::size_t Size) noexcept;
// Writes all of `Parts`, one after the other, gathered into as few writes as the system
// takes; false as WriteChannel.
bool WriteChannelParts(int Descriptor,
                       std::span<const std::span<const std::uint8_t>> Parts) noexcept;

// For the platform files: raises ETesseractLibraryError "Cannot start the OCR worker
// <Program>: <the system's text for Code>".
[[noreturn]] void ThrowCannotStartWorker(const std::string& Program, int Code);

}  // namespace vantor::platform
