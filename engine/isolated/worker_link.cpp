// SPDX-License-Identifier: Apache-2.0
#include "engine/isolated/worker_link.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "engine/core/engine_internal.h"
#include "engine/isolated/worker_ending.h"
#include "engine/isolated/worker_protocol.h"
#include "engine/isolated/worker_replies.h"
#include "vantor/ocr/errors.h"

namespace vantor::ocr::isolated {

namespace {

// How long a worker whose input has ended may take to exit before it is killed.
constexpr std::chrono::milliseconds kExitGrace{500};
constexpr std::size_t kDiagnosticsLimit = 64 * 1024;

}  // namespace

TWorkerLink::TWorkerLink(const std::string& Program, std::uint64_t MemoryLimit,
                         std::optional<TClock::time_point> Deadline) {
    // Program is captured by copy because the thread runs on after the constructor has returned,
    // when the caller's string may be gone.
    FThread = std::thread([this, Program, MemoryLimit] { Run(Program, MemoryLimit); });
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [this] { return FStarted || FStartError; });
    if (FStartError) {
        lock.unlock();
        // A constructor that throws never reaches the destructor, so each failing path here joins
        // the thread itself; destroying a joinable std::thread would terminate the process.
        FThread.join();
        std::rethrow_exception(FStartError);
    }
    lock.unlock();
    TFrame hello;
    // The reason, and the last line the program printed (`Printed`, when it was taken).
    const auto refuse = [&](const std::string& Why, const std::string* Printed = nullptr) {
        Kill();
        const std::string last = LastLine(Printed != nullptr ? *Printed : TakeDiagnostics());
        FThread.join();
        throw ETesseractLibraryError("The OCR worker " + Program + " " + Why +
                                     (last.empty() ? "" : ": " + last));
    };
    // A starting worker loads nothing before it greets.
    const TClock::time_point bound = TClock::now() + platform::kWorkerStartBound;
    switch (Next(Deadline ? std::min(*Deadline, bound) : bound, hello)) {
        case TNext::Timeout:
            // The caller's deadline is to blame only when it came before the start bound and has
            // passed; otherwise the worker was too slow and is refused as such.
            if (Deadline && TClock::now() >= *Deadline && *Deadline < bound) {
                Kill();
                FThread.join();
                throw ETesseractTimeout(kTimeoutMessage);
            }
            refuse("did not answer within " +
                   std::to_string(platform::kWorkerStartBound.count() / 1000) + " s");
            break;
        case TNext::Ended: {
            // Taking the diagnostics uses them up, so they are taken once and handed on to refuse,
            // which would otherwise find only what was printed since.
            const std::string printed = TakeDiagnostics();
            if (MemoryLimit > 0 && ShowsAllocationFailure(printed)) {
                // A limit too small for the program's own code ends it in the loader.
                Kill();
                FThread.join();
                throw ETesseractError("The OCR worker cannot start within its memory limit of " +
                                      std::to_string(MemoryLimit) + " bytes: " + LastLine(printed));
            }
            refuse("ended before it answered (" + platform::DescribeWorkerExit(Exit()) + ")",
                   &printed);
            break;
        }
        case TNext::Frame:
            break;
    }
    const std::string refusal = GreetingRefusal(hello);
    if (!refusal.empty()) {
        refuse(refusal);
    }
}

TWorkerLink::~TWorkerLink() {
    if (FProcess) {
        FProcess->EndInput();
        std::unique_lock lock(FLock);
        // Run sets FEnded once the worker's output has ended and the worker is reaped. The kill
        // goes straight to the process: this class's own Kill would lock FLock a second time. The
        // lock's scope closes before the join, since Run needs FLock to finish.
        if (!FChanged.wait_for(lock, kExitGrace, [this] { return FEnded; })) {
            FProcess->Kill();
        }
    }
    FThread.join();
}

// The thread's whole life: start the process, queue its frames until reading fails, then reap it.
// Starting, reading and waiting happen outside FLock, so callers of Next and HasEnded are not held
// up by them.
void TWorkerLink::Run(const std::string& Program, std::uint64_t MemoryLimit) {
    try {
        auto process = std::make_unique<platform::TWorkerProcess>(Program, MemoryLimit,
                                                                  WorkerThreadEnvironment());
        const std::lock_guard lock(FLock);
        // Set once, before FStarted, and never replaced: after the constructor has seen FStarted,
        // other methods use the pointer without FLock.
        FProcess = std::move(process);
        FStarted = true;
    } catch (...) {
        const std::lock_guard lock(FLock);
        FStartError = std::current_exception();
        FChanged.notify_all();
        return;
    }
    FChanged.notify_all();
    for (;;) {
        TFrame frame;
        if (!ReadFrame(frame)) {
            break;
        }
        const std::lock_guard lock(FLock);
        FFrames.push_back(std::move(frame));
        FChanged.notify_all();
    }
    // A worker that sent garbage or closed its end is ended for good.
    FProcess->Kill();
    const platform::TWorkerExit exit = FProcess->Wait();
    const std::lock_guard lock(FLock);
    // Stored under the same lock as FEnded, so whoever sees FEnded also finds the real exit in
    // FExit.
    FExit = exit;
    FEnded = true;
    FChanged.notify_all();
}

bool TWorkerLink::ReadFrame(TFrame& Frame) {
    try {
        return isolated::ReadFrame(
            [this](std::uint8_t* Buffer, std::size_t Size) { return FProcess->Read(Buffer, Size); },
            Frame);
    } catch (const std::bad_alloc&) {
        return false;  // a frame this process cannot hold ends the worker like garbage
    }
}

// Stops at the first part that is not fully written. If the second of three parts times out, the
// first has already gone out and the third is never tried, so the worker is left with an
// incomplete frame.
TWorkerLink::TSent TWorkerLink::Send(std::span<const std::span<const std::uint8_t>> Parts,
                                     TClock::time_point Until,
                                     const platform::TSharedBytes* Attached) noexcept {
    for (const std::span<const std::uint8_t> part : Parts) {
        const TSent sent = FProcess->Write(part.data(), part.size(), Until, Attached);
        Attached = nullptr;
        if (sent != TSent::All) {
            return sent;
        }
    }
    return TSent::All;
}

// Queued frames come before the end: a reply the worker sent just before it died is still
// delivered, and only the call that finds the queue empty answers Ended. After a Timeout, a late
// frame stays queued and the following call gets it.
TWorkerLink::TNext TWorkerLink::Next(TClock::time_point Until, TFrame& Frame) {
    std::unique_lock lock(FLock);
    FChanged.wait_until(lock, Until, [this] { return !FFrames.empty() || FEnded; });
    if (!FFrames.empty()) {
        Frame = std::move(FFrames.front());
        FFrames.pop_front();
        return TNext::Frame;
    }
    return FEnded ? TNext::Ended : TNext::Timeout;
}

// Waits for Run to set FEnded, so it must not be called with FLock held or from the thread itself.
void TWorkerLink::Kill() {
    FProcess->Kill();
    WaitEnded();
}

void TWorkerLink::WaitEnded() {
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [this] { return FEnded; });
}

bool TWorkerLink::HasEnded() const {
    const std::lock_guard lock(FLock);
    // FEnded comes only after Run has read to the end and reaped the worker; asking the process as
    // well shows a death before that.
    return FEnded || (FProcess && FProcess->HasEnded());
}

platform::TWorkerExit TWorkerLink::Exit() const {
    const std::lock_guard lock(FLock);
    return FExit;
}

std::string TWorkerLink::TakeDiagnostics() {
    return FProcess->TakeDiagnostics(kDiagnosticsLimit);
}

}  // namespace vantor::ocr::isolated
