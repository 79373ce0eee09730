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
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/engine_back_end.h"
#include "engine/core/engine_internal.h"
#include "engine/core/in_process_back_end.h"
#include "engine/isolated/worker_protocol.h"
#include "os/shared_bytes.h"
#include "os/worker_process.h"

namespace vantor::worker {

namespace {

using namespace vantor::ocr;
using isolated::TKind;
using isolated::TReader;
using isolated::TWriter;
using TFrame = std::vector<std::uint8_t>;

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
    std::uint64_t CancelledSequence() const noexcept { return FCancelled.load(); }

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

// The token of one recognition: asks to stop once the library sent Cancel for it.
class TCancelToken final : public IOcrCancellation {
  public:
    TCancelToken(const TChannelReader& Reader, std::uint64_t Sequence,
                 std::function<void(std::int32_t)> Report)
        : FReader(Reader), FSequence(Sequence), FReport(std::move(Report)) {}
    bool IsCancellationRequested() override { return FReader.CancelledSequence() == FSequence; }
    // The back end's progress goes to the caller's token, in a frame of its own.
    void ProgressChanged(std::int32_t Percent) override { FReport(Percent); }

  private:
    const TChannelReader& FReader;
    std::uint64_t FSequence;
    std::function<void(std::int32_t)> FReport;
};

// Serves the requests with the in-process back end. The caller's front took the lock and
// checked every argument before the request left; here each request goes straight to its
// back-end method, as worker_requests.inc names it, or to the worker's own handling of it.
class TWorker final {
  public:
    explicit TWorker(int Out, TChannelReader& Reader) : FOut(Out), FReader(Reader) {}

    void Send(std::vector<std::uint8_t>& Frame) {
        if (!platform::WriteChannel(FOut, Frame.data(), Frame.size())) {
            std::_Exit(kExitChannelLost);
        }
    }

    // Serves one request; its reply is Done with what it returns, or Failed with what it
    // raised.
    void Serve(TIncoming& Incoming) {
        std::uint64_t sequence = 0;
        std::optional<TWriter> reply;
        // Taken by the request it came with, or closed after it.
        FHandle = std::move(Incoming.Handle);
        try {
            TReader request(Incoming.Frame);
            sequence = request.Sequence();
            reply = Handle(request);
        } catch (const std::bad_alloc&) {
            SayOutOfMemory();
            Fail(sequence, isolated::CurrentError());
            std::_Exit(kExitOutOfMemory);
        } catch (...) {
            Fail(sequence, isolated::CurrentError());
            FHandle = {};
            return;
        }
        FHandle = {};
        Send(reply->Frame());
    }

  private:
    TEngineState State() const noexcept { return FBackEnd ? FBackEnd->State() : TEngineState{}; }

    void Fail(std::uint64_t Sequence, const isolated::TError& Error) {
        Send(TWriter(TKind::Failed, Sequence).Put(State()).Put(Error).Frame());
    }

    TEngineBackEnd& BackEnd() {
        if (!FBackEnd) {
            throw ETesseractError("The OCR worker was not opened");
        }
        return *FBackEnd;
    }

    TWriter Handle(TReader& Request) {
        std::optional<TWriter> done;
        isolated::ForEachRequest([&](auto Entry) {
            if (Request.Kind() == decltype(Entry)::Kind) {
                done.emplace(Answer(Entry, Request));
            }
        });
        if (!done) {
            throw ETesseractError("The OCR worker received an unknown request");
        }
        return std::move(*done);
    }

    // Reads the request whole, serves it and builds its Done reply from what it returns.
    template <class TEntry>
    TWriter Answer(TEntry /*Entry*/, TReader& Request) {
        using TReply = typename TEntry::TReply;
        auto request = isolated::ReadRequest<typename TEntry::TRequest>(Request);
        FSequence = Request.Sequence();
        TReply reply{};
        if constexpr (std::is_null_pointer_v<decltype(TEntry::Method)>) {
            reply = ServeHere(request);
        } else {
            reply = std::apply(
                [this](auto&... Field) -> TReply {
                    using TResult = decltype((BackEnd().*TEntry::Method)(Field...));
                    if constexpr (std::is_void_v<TResult>) {
                        (BackEnd().*TEntry::Method)(Field...);
                        return TReply{};
                    } else if constexpr (std::is_same_v<TResult, TReply>) {
                        return (BackEnd().*TEntry::Method)(Field...);
                    } else {
                        return TReply{(BackEnd().*TEntry::Method)(Field...)};
                    }
                },
                isolated::Fields(request));
        }
        TWriter done(TKind::Done, Request.Sequence());
        done.Put(State()).Put(reply);
        return done;
    }

    // ---- The requests the worker serves itself ----

    isolated::TNothing ServeHere(isolated::TOpen& Open) {
        FBackEnd = std::make_unique<TInProcessBackEnd>(std::move(Open.LibraryName),
                                                       std::move(Open.LeptonicaName));
        return {};
    }

    // Answers Tesseract's version, which the engine keeps to answer Version from inside a
    // token, while the worker is busy.
    isolated::TText ServeHere(const isolated::TInitialize& Initialize) {
        BackEnd().Initialize(Initialize.Settings);
        return {BackEnd().Version()};
    }

    // Decoding is not bounded here: the engine kills a worker whose decoding outlasts the
    // caller's deadline.
    isolated::TNothing ServeHere(const isolated::TLoadEncoded& Load) {
        if (!Load.Keep) {
            BackEnd().LoadEncodedImage(Load.Bytes, Load.DPI, Load.Page, TStopConditions{}, nullptr);
            return {};
        }
        const auto kept =
            std::make_shared<const std::vector<std::uint8_t>>(Load.Bytes.begin(), Load.Bytes.end());
        Keep(*kept, kept, Load.DPI, Load.Page);
        return {};
    }

    // The shared copy is mapped, never copied; a mapping that fails is memory this process
    // cannot have.
    isolated::TNothing ServeHere(const isolated::TLoadSharedPage& Load) {
        if (!FHandle) {
            throw ETesseractError("The OCR worker received no shared image");
        }
        const std::shared_ptr<const platform::TMappedBytes> mapped =
            platform::TMappedBytes::Map(FHandle, Load.Size);
        if (!mapped) {
            throw std::bad_alloc();
        }
        FHandle = {};
        Keep(mapped->Bytes(), mapped, Load.DPI, Load.Page);
        return {};
    }

    isolated::TNothing ServeHere(const isolated::TLoadKeptPage& Load) {
        const TBytesOwner kept = FKept.lock();
        if (!kept) {
            throw ETesseractError("The OCR worker holds no kept image");
        }
        BackEnd().LoadEncodedImage(FKeptBytes, Load.DPI, Load.Page, TStopConditions{}, kept);
        return {};
    }

    // Loads a page of bytes the back end keeps, and remembers them for LoadKeptPage.
    void Keep(std::span<const std::uint8_t> Bytes, const TBytesOwner& Owner, std::int32_t DPI,
              std::int32_t Page) {
        FKept.reset();
        BackEnd().LoadEncodedImage(Bytes, DPI, Page, TStopConditions{}, Owner);
        FKept = Owner;
        FKeptBytes = Bytes;
    }

    // The caller checked the rectangle and the options, and sent what is left of its deadline
    // as the timeout, which the back end's monitor counts from here. A Cancel that arrived
    // before the recognition starts stops it before Tesseract runs, as the caller's own token
    // would. Nothing in the worker closes or clears the back end from inside the token.
    TOcrResult ServeHere(const isolated::TRecognize& Recognize) {
        const std::shared_ptr<IOcrCancellation> token = Token(Recognize.Token, FSequence);
        ThrowIfCancelled(token.get());
        const bool stopRequested = false;
        return BackEnd().Recognize(TRecognitionCall{
            Recognize.Rect, Recognize.Options, token,
            std::max<std::int64_t>(0, Recognize.Options.TimeoutMS), stopRequested});
    }

    std::shared_ptr<IOcrCancellation> Token(bool Wanted, std::uint64_t Sequence) {
        if (!Wanted) {
            return nullptr;
        }
        return std::make_shared<TCancelToken>(
            FReader, Sequence, [this, Sequence](std::int32_t Percent) {
                Send(TWriter(TKind::Progress, Sequence).Put(isolated::TProgress{Percent}).Frame());
            });
    }

    const int FOut;
    TChannelReader& FReader;
    std::unique_ptr<TEngineBackEnd> FBackEnd;
    // The request being served.
    std::uint64_t FSequence = 0;
    // A handle that came with the request being served.
    platform::TReceivedHandle FHandle;
    // The bytes of the last LoadEncoded with Keep or LoadSharedPage, for LoadKeptPage, while
    // the back end keeps them: it lets them go with its next load, ClearImage or Close, and so
    // they go then.
    std::weak_ptr<const void> FKept;
    std::span<const std::uint8_t> FKeptBytes;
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
    worker.Send(TWriter(TKind::Hello, 0)
                    .Put(isolated::THello{isolated::kMagic, isolated::Version()})
                    .Frame());
    for (;;) {
        TIncoming incoming = reader.Next();
        if (incoming.Frame.empty()) {
            return 0;
        }
        worker.Serve(incoming);
    }
}

}  // namespace vantor::worker

int main() {
    return vantor::worker::Run();
}
