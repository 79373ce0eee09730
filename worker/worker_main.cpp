// SPDX-License-Identifier: Apache-2.0
// vantor-ocr-worker: runs one engine for a TIsolatedEngine in another process. Started by
// the library, never by hand: its standard input and output are the channel to the library
// (engine/worker_protocol.h), its standard error is where the libraries' diagnostics go.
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
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine_internal.h"
#include "vantor/ocr/engine.h"
#include "worker_process.h"
#include "worker_protocol.h"

namespace vantor::worker {

namespace {

using namespace vantor::ocr;
using protocol::TKind;
using protocol::TReader;
using protocol::TWriter;
using TFrame = std::vector<std::uint8_t>;

constexpr int kExitChannelLost = 2;
constexpr int kExitOutOfMemory = 3;
void SayOutOfMemory() noexcept {
    std::fwrite(protocol::kOutOfMemoryLine.data(), 1, protocol::kOutOfMemoryLine.size(), stderr);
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

    TFrame Next() {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [this] { return !FFrames.empty(); });
        TFrame frame = std::move(FFrames.front());
        FFrames.pop_front();
        return frame;
    }

    // The sequence number of the recognition the library asked to stop.
    std::uint64_t CancelledSequence() const noexcept { return FCancelled.load(); }

  private:
    bool ReadAll(void* Buffer, std::size_t Size) {
        auto* at = static_cast<std::uint8_t*>(Buffer);
        while (Size > 0) {
            const std::size_t got = platform::ReadChannel(FDescriptor, at, Size);
            if (got == 0) {
                return false;
            }
            at += got;
            Size -= got;
        }
        return true;
    }

    void Run() {
        for (;;) {
            std::uint64_t length = 0;
            TFrame frame;
            if (!ReadAll(&length, sizeof length) || length == 0 || length > protocol::kMaxFrame) {
                break;
            }
            try {
                frame.resize(static_cast<std::size_t>(length));
            } catch (const std::bad_alloc&) {
                SayOutOfMemory();
                std::_Exit(kExitOutOfMemory);
            }
            if (!ReadAll(frame.data(), frame.size())) {
                break;
            }
            if (TReader(frame).Kind() == TKind::Cancel) {
                TReader cancel(frame);
                FCancelled = cancel.Get<std::uint64_t>();
                continue;
            }
            const std::lock_guard lock(FLock);
            FFrames.push_back(std::move(frame));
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
    std::deque<TFrame> FFrames;
    std::thread FThread;
};

// The token of one recognition: asks to stop once the library sent Cancel for it.
class TCancelToken final : public IOcrCancellation {
  public:
    TCancelToken(const TChannelReader& Reader, std::uint64_t Sequence)
        : FReader(Reader), FSequence(Sequence) {}
    bool IsCancellationRequested() override { return FReader.CancelledSequence() == FSequence; }

  private:
    const TChannelReader& FReader;
    std::uint64_t FSequence;
};

class TWorker final {
  public:
    explicit TWorker(int Out, TChannelReader& Reader) : FOut(Out), FReader(Reader) {}

    void Send(std::vector<std::uint8_t>& Frame) {
        if (!platform::WriteChannel(FOut, Frame.data(), Frame.size())) {
            std::_Exit(kExitChannelLost);
        }
    }

    protocol::TState State() const {
        protocol::TState state;
        if (FEngine) {
            state.Initialized = FEngine->Initialized();
            state.Width = FEngine->ImageWidth();
            state.Height = FEngine->ImageHeight();
            state.PageCount = FEngine->PageCount();
        }
        return state;
    }

    // Serves one request; its reply is Done with what it returns, or Failed with what it
    // raised.
    void Serve(const TFrame& Frame) {
        std::optional<TWriter> reply;
        try {
            reply = Handle(Frame);
        } catch (const std::bad_alloc&) {
            SayOutOfMemory();
            Fail(protocol::kBadAlloc, "Out of memory");
            std::_Exit(kExitOutOfMemory);
        } catch (const std::exception& error) {
            Fail(protocol::CurrentErrorKind(), error.what());
            return;
        } catch (...) {
            Fail(protocol::CurrentErrorKind(), "Unexpected error");
            return;
        }
        Send(reply->Frame());
    }

  private:
    void Fail(protocol::TErrorKind Kind, const std::string& Message) {
        Send(TWriter(TKind::Failed).Put(State()).Put(Kind).Put(Message).Frame());
    }

    TTesseractEngine& Engine() {
        if (!FEngine) {
            throw ETesseractError("The OCR worker was not opened");
        }
        return *FEngine;
    }

    std::shared_ptr<IOcrCancellation> Token(bool Wanted, std::uint64_t Sequence) const {
        return Wanted ? std::make_shared<TCancelToken>(FReader, Sequence) : nullptr;
    }

    // The request's options with what the wait for the engine took off the deadline: the
    // worker's engine starts counting when the request arrives. A deadline already spent
    // stays 1 ms, so that the engine's own checks still come first.
    static TOcrOptions Remaining(TOcrOptions Options, std::int64_t WaitedMS) {
        if (Options.TimeoutMS > 0) {
            Options.TimeoutMS =
                static_cast<std::int32_t>(std::max<std::int64_t>(1, Options.TimeoutMS - WaitedMS));
        }
        return Options;
    }

    TWriter Handle(const TFrame& Frame) {
        TReader request(Frame);
        TWriter done(TKind::Done);
        switch (request.Kind()) {
            case TKind::Open: {
                std::string library = request.Text();
                std::string leptonica = request.Text();
                FEngine =
                    std::make_unique<TTesseractEngine>(std::move(library), std::move(leptonica));
                break;
            }
            case TKind::Initialize: {
                const std::string dataPath = request.Text();
                const std::string languages = request.Text();
                Engine().Initialize(dataPath, languages, request.Get<TTessEngineMode>());
                break;
            }
            case TKind::SetVariable: {
                const std::string name = request.Text();
                Engine().SetVariable(name, request.Text());
                break;
            }
            case TKind::Close:
                Engine().Close();
                break;
            case TKind::ClearImage:
                Engine().ClearImage();
                break;
            case TKind::Version: {
                const std::string version = Engine().Version();
                return std::move(done.Put(State()).Put(version));
            }
            case TKind::LoadPixels: {
                const auto pixels = request.Bytes();
                const auto width = request.Get<std::int32_t>();
                const auto height = request.Get<std::int32_t>();
                const auto bytesPerPixel = request.Get<std::int32_t>();
                const auto stride = request.Get<std::int32_t>();
                Engine().LoadPixels(pixels, width, height, bytesPerPixel, stride,
                                    request.Get<std::int32_t>());
                break;
            }
            case TKind::LoadEncoded: {
                const auto bytes = request.Bytes();
                const auto dpi = request.Get<std::int32_t>();
                Engine().LoadEncodedImage(bytes, dpi, request.Get<std::int32_t>());
                break;
            }
            case TKind::Recognize: {
                const auto sequence = request.Get<std::uint64_t>();
                const bool token = request.Get<std::uint8_t>() != 0;
                const auto waited = request.Get<std::int64_t>();
                const TRect region = request.Rect();
                const TOcrOptions options = Remaining(request.Options(), waited);
                const TOcrResult result =
                    Engine().RecognizeRegion(region, options, Token(token, sequence));
                return std::move(done.Put(State()).Put(result));
            }
            case TKind::RecognizeRegions:
                return RecognizeRegions(request);
            default:
                throw ETesseractError("The OCR worker received an unknown request");
        }
        return std::move(done.Put(State()));
    }

    // Region by region, so that the library learns when each begins and can hold each to its
    // own deadline. Every region is checked first, as the engine's own batch does.
    TWriter RecognizeRegions(TReader& Request) {
        const auto sequence = Request.Get<std::uint64_t>();
        const std::shared_ptr<IOcrCancellation> token =
            Token(Request.Get<std::uint8_t>() != 0, sequence);
        const auto waited = Request.Get<std::int64_t>();
        std::vector<TOcrRegion> regions(static_cast<std::size_t>(Request.Get<std::uint64_t>()));
        for (TOcrRegion& region : regions) {
            region.Name = Request.Text();
            region.Bounds = Request.Rect();
            region.Options = Request.Options();
        }
        TTesseractEngine& engine = Engine();
        if (engine.Initialized() && engine.ImageWidth() > 0) {
            for (const TOcrRegion& region : regions) {
                CheckRecognitionRequest(region.Bounds, region.Options, engine.ImageWidth(),
                                        engine.ImageHeight());
            }
        }
        std::vector<TOcrResult> results;
        for (std::uint32_t i = 0; i < regions.size(); ++i) {
            Send(TWriter(TKind::RegionStarted).Put(i).Frame());
            const TOcrOptions options =
                i == 0 ? Remaining(regions[i].Options, waited) : regions[i].Options;
            results.push_back(engine.RecognizeRegion(regions[i].Bounds, options, token));
            results.back().Name = regions[i].Name;
        }
        TWriter done(TKind::Done);
        done.Put(State()).Put(static_cast<std::uint64_t>(results.size()));
        for (const TOcrResult& result : results) {
            done.Put(result);
        }
        return done;
    }

    const int FOut;
    TChannelReader& FReader;
    std::unique_ptr<TTesseractEngine> FEngine;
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
    TWorker worker(channel.Out, reader);
    worker.Send(TWriter(TKind::Hello).Put(protocol::kMagic).Put(protocol::kVersion).Frame());
    for (;;) {
        const TFrame frame = reader.Next();
        if (frame.empty()) {
            return 0;
        }
        worker.Serve(frame);
    }
}

}  // namespace vantor::worker

int main() {
    return vantor::worker::Run();
}
