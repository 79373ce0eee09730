// SPDX-License-Identifier: Apache-2.0
#include "worker_link.h"

#include "vantor/ocr/errors.h"
#include "worker_protocol.h"

namespace vantor::ocr {

namespace {

// A starting worker loads nothing before it greets; under Wine starting a process alone can
// take seconds.
constexpr std::chrono::seconds kGreetingTimeout{60};
// How long a worker whose input has ended may take to exit before it is killed.
constexpr std::chrono::milliseconds kExitGrace{500};
constexpr std::size_t kDiagnosticsLimit = 64 * 1024;

}  // namespace

// Returns only once the worker has started and sent a valid greeting. The process is created on
// the reading thread, so a failure to start comes back through FStartError. Each failing path
// joins the thread before it throws: the destructor does not run for a constructor that throws,
// and destroying a joinable std::thread terminates the program.
TWorkerLink::TWorkerLink(const std::string& Program, std::uint64_t MemoryLimit) {
    FThread = std::thread([this, Program, MemoryLimit] { Run(Program, MemoryLimit); });
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [this] { return FStarted || FStartError; });
    if (FStartError) {
        lock.unlock();
        FThread.join();
        std::rethrow_exception(FStartError);
    }
    // Next takes FLock itself, so it must be free here.
    lock.unlock();
    TFrame hello;
    // Does not return: Kill waits until Run has recorded the end, so the join that follows is
    // short.
    const auto refuse = [&](const std::string& Why) {
        Kill();
        FThread.join();
        throw ETesseractLibraryError("The OCR worker " + Program + " " + Why);
    };
    switch (Next(TClock::now() + kGreetingTimeout, hello)) {
        case TNext::Timeout:
            refuse("did not answer");
            break;
        case TNext::Ended:
            refuse("ended before it answered (" + platform::DescribeWorkerExit(Exit()) + ")");
            break;
        case TNext::Frame:
            break;
    }
    try {
        protocol::TReader reader(hello);
        const auto greeting = reader.Get<protocol::THello>();
        if (reader.Kind() != protocol::TKind::Hello || greeting.Magic != protocol::kMagic) {
            refuse("is not a vantor-ocr worker");
        }
        if (greeting.Version != protocol::Version()) {
            refuse("speaks protocol version " + std::to_string(greeting.Version) +
                   ", this library version " + std::to_string(protocol::Version()));
        }
    } catch (const ETesseractLibraryError&) {
        // A refusal raised inside the block passes unchanged; the next handler would call refuse
        // again and join a thread already joined.
        throw;
    } catch (const Exception&) {
        // TReader throws when the frame is too short for the greeting, which also means that the
        // program is no worker.
        refuse("is not a vantor-ocr worker");
    }
}

TWorkerLink::~TWorkerLink() {
    if (FProcess) {
        FProcess->EndInput();
        // The lock is confined to this block: Run needs FLock to record the end, so holding it
        // during the join would deadlock.
        std::unique_lock lock(FLock);
        if (!FChanged.wait_for(lock, kExitGrace, [this] { return FEnded; })) {
            FProcess->Kill();
        }
    }
    FThread.join();
}

void TWorkerLink::Run(const std::string& Program, std::uint64_t MemoryLimit) {
    try {
        auto process = std::make_unique<platform::TWorkerProcess>(Program, MemoryLimit);
        const std::lock_guard lock(FLock);
        FProcess = std::move(process);
        FStarted = true;
    } catch (...) {
        const std::lock_guard lock(FLock);
        FStartError = std::current_exception();
        FChanged.notify_all();
        return;
    }
    FChanged.notify_all();
    // Reading happens outside the lock, so Next can hand out queued frames while this thread
    // blocks on the worker.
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
    // FExit is set before FEnded under the same lock, so whoever sees FEnded reads the final exit.
    FExit = exit;
    FEnded = true;
    FChanged.notify_all();
}

bool TWorkerLink::ReadFrame(TFrame& Frame) {
    const auto readAll = [this](void* Buffer, std::size_t Size) {
        auto* at = static_cast<std::uint8_t*>(Buffer);
        // A read may deliver less than asked: of 8 bytes, 3 may come first and 5 later. Zero bytes
        // mean the end, even in the middle of a frame.
        while (Size > 0) {
            const std::size_t got = FProcess->Read(at, Size);
            if (got == 0) {
                return false;
            }
            at += got;
            Size -= got;
        }
        return true;
    };
    std::uint64_t length = 0;
    // A frame has at least its kind byte, so length 0 is invalid. The upper bound is tested before
    // the resize, so a garbage length cannot cause a huge allocation.
    if (!readAll(&length, sizeof length) || length == 0 || length > protocol::kMaxFrame) {
        return false;
    }
    Frame.resize(static_cast<std::size_t>(length));
    return readAll(Frame.data(), Frame.size());
}

bool TWorkerLink::Send(std::vector<std::uint8_t>& Frame) noexcept {
    return FProcess->Write(Frame.data(), Frame.size());
}

TWorkerLink::TNext TWorkerLink::Next(TClock::time_point Until, TFrame& Frame) {
    std::unique_lock lock(FLock);
    FChanged.wait_until(lock, Until, [this] { return !FFrames.empty() || FEnded; });
    // Queued frames come before the end: what the worker sent before it exited is still delivered,
    // in order, and Ended is reported only once the queue is empty. On Ended and Timeout, Frame
    // stays untouched.
    if (!FFrames.empty()) {
        Frame = std::move(FFrames.front());
        FFrames.pop_front();
        return TNext::Frame;
    }
    return FEnded ? TNext::Ended : TNext::Timeout;
}

// Call without holding FLock and not from the reading thread, which is the one that sets FEnded.
void TWorkerLink::Kill() {
    FProcess->Kill();
    WaitEnded();
}

void TWorkerLink::WaitEnded() {
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [this] { return FEnded; });
}

// Meaningful only after Next returned Ended or after Kill; until then FExit has not been filled
// in.
platform::TWorkerExit TWorkerLink::Exit() const {
    const std::lock_guard lock(FLock);
    return FExit;
}

std::string TWorkerLink::TakeDiagnostics() {
    return FProcess->TakeDiagnostics(kDiagnosticsLimit);
}

}  // namespace vantor::ocr
