// SPDX-License-Identifier: Apache-2.0
// vantor-ocr-worker: runs the in-process back end for a TIsolatedEngine in another process.
// Started by the library, never by hand: its standard input and output are the channel to
// the library (engine/isolated/worker_protocol.h), its standard error is where the libraries'
// diagnostics go.
//
// One thread reads the channel: a Cancel is noted at once for the recognition under way,
// every other request is handed to the main thread, which serves one at a time. The worker
// ends when its input ends, and after a failed allocation (the libraries may be half-way
// through a change then), saying so on standard error first.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/in_process_back_end.h"
#include "engine/isolated/worker_protocol.h"
#include "os/shared_bytes.h"
#include "os/worker_process.h"
#include "worker/worker_service.h"

namespace vantor::worker {

namespace {

using namespace vantor::ocr;
using isolated::TFrame;
using isolated::TKind;
using isolated::TReader;
using isolated::TWriter;

// A frame as it came, with the handle that came with it, if any.
struct TIncoming {
    TFrame Frame;
    platform::TReceivedHandle Handle;
};

constexpr int kExitChannelLost = 2;
constexpr int kExitOutOfMemory = 3;
void SayOutOfMemory() noexcept {
    std::fwrite(isolated::kOutOfMemoryLine.data(), 1, isolated::kOutOfMemoryLine.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Reads frames from the channel; an empty frame stands for the end of the input.
class TChannelReader final {
  public:
    explicit TChannelReader(int Descriptor) : FDescriptor(Descriptor) {
        FThread = std::thread([this] { Run(); });
        FThread.detach();  // blocked in read until the process ends
    }

    TIncoming Next() {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [this] { return !FFrames.empty(); });
        TIncoming frame = std::move(FFrames.front());
        FFrames.pop_front();
        return frame;
    }

    // The sequence number of the recognition the library asked to stop.
    const std::atomic<std::uint64_t>& Cancelled() const noexcept { return FCancelled; }

  private:
    void Run() {
        for (;;) {
            TIncoming incoming;
            TFrame& frame = incoming.Frame;
            try {
                const auto readSome = [this, &incoming](std::uint8_t* Buffer, std::size_t Size) {
                    return platform::ReadChannel(FDescriptor, Buffer, Size, &incoming.Handle);
                };
                if (!isolated::ReadFrame(readSome, frame)) {
                    break;
                }
            } catch (const std::bad_alloc&) {
                SayOutOfMemory();
                std::_Exit(kExitOutOfMemory);
            }
            try {
                const TReader header(frame);
                if (header.Kind() == TKind::Cancel) {
                    FCancelled = header.Sequence();
                    continue;
                }
            } catch (const Exception&) {
                // Too short for a header: the request's reply says so.
            }
            const std::lock_guard lock(FLock);
            FFrames.push_back(std::move(incoming));
            FChanged.notify_one();
        }
        const std::lock_guard lock(FLock);
        FFrames.emplace_back();
        FChanged.notify_one();
    }

    const int FDescriptor;
    std::atomic<std::uint64_t> FCancelled{0};
    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<TIncoming> FFrames;
    std::thread FThread;
};

}  // namespace

int Run() {
    const platform::TWorkerChannel channel = platform::TakeWorkerChannel();
    if (channel.In < 0) {
        return kExitChannelLost;
    }
    // An allocation that fails where nothing catches it (inside the libraries' threads, or
    // through a noexcept boundary) still leaves the line the library recognises.
    std::set_terminate([] {
        try {
            if (std::current_exception()) {
                std::rethrow_exception(std::current_exception());
            }
        } catch (const std::bad_alloc&) {
            SayOutOfMemory();
        } catch (...) {
        }
        std::abort();
    });
    TChannelReader reader(channel.In);
    // Each frame goes by its parts, in one gathered write.
    const auto send = [out = channel.Out](TWriter& Frame) {
        if (!platform::WriteChannelParts(out, Frame.Parts())) {
            std::_Exit(kExitChannelLost);
        }
    };
    // The engine is told of every private folder while it is there, so that it can remove
    // what this worker leaves if it dies with one.
    TWorkerService service(
        send,
        [&service](std::string LibraryName, std::string LeptonicaName) {
            auto backEnd = std::make_unique<TInProcessBackEnd>(std::move(LibraryName),
                                                               std::move(LeptonicaName));
            backEnd->ReportFolders(
                [&service](const std::string& Path) { service.ReportFolder(Path); });
            return backEnd;
        },
        reader.Cancelled());
    TWriter hello(TKind::Hello, 0);
    hello.Put(isolated::THello{isolated::kMagic, isolated::Version()});
    send(hello);
    for (;;) {
        TIncoming incoming = reader.Next();
        if (incoming.Frame.Fields.empty()) {
            return 0;
        }
        if (!service.Serve(incoming.Frame, std::move(incoming.Handle), SayOutOfMemory)) {
            std::_Exit(kExitOutOfMemory);
        }
    }
}

}  // namespace vantor::worker

int main() {
    return vantor::worker::Run();
}
