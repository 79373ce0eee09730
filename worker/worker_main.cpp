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
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/engine_back_end.h"
#include "engine/isolated/worker_protocol.h"
#include "os/worker_process.h"
#include "vantor/ocr/engine.h"

namespace vantor::worker {

namespace {

using namespace vantor::ocr;
using isolated::TKind;
using isolated::TReader;
using isolated::TWriter;
using TFrame = std::vector<std::uint8_t>;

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
    void Run() {
        for (;;) {
            TFrame frame;
            try {
                const auto readSome = [this](std::uint8_t* Buffer, std::size_t Size) {
                    return platform::ReadChannel(FDescriptor, Buffer, Size);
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
    TCancelToken(const TChannelReader& Reader, std::uint64_t Sequence,
                 std::function<void(std::int32_t)> Report)
        : FReader(Reader), FSequence(Sequence), FReport(std::move(Report)) {}
    bool IsCancellationRequested() override { return FReader.CancelledSequence() == FSequence; }
    // The engine's progress goes to the caller's token, in a frame of its own.
    void ProgressChanged(std::int32_t Percent) override { FReport(Percent); }

  private:
    const TChannelReader& FReader;
    std::uint64_t FSequence;
    std::function<void(std::int32_t)> FReport;
};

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
    void Serve(const TFrame& Frame) {
        std::uint64_t sequence = 0;
        std::optional<TWriter> reply;
        try {
            TReader request(Frame);
            sequence = request.Sequence();
            reply = Handle(request);
        } catch (const std::bad_alloc&) {
            SayOutOfMemory();
            Fail(sequence, isolated::CurrentError());
            std::_Exit(kExitOutOfMemory);
        } catch (...) {
            Fail(sequence, isolated::CurrentError());
            return;
        }
        Send(reply->Frame());
    }

  private:
    TEngineState State() const {
        TEngineState state;
        if (FEngine) {
            state.Initialized = FEngine->Initialized();
            state.Width = FEngine->ImageWidth();
            state.Height = FEngine->ImageHeight();
            state.PageCount = FEngine->PageCount();
        }
        return state;
    }

    void Fail(std::uint64_t Sequence, const isolated::TError& Error) {
        Send(TWriter(TKind::Failed, Sequence).Put(State()).Put(Error).Frame());
    }

    TTesseractEngine& Engine() {
        if (!FEngine) {
            throw ETesseractError("The OCR worker was not opened");
        }
        return *FEngine;
    }

    // Reads the request whole, runs it and builds its Done reply from what `Run` returns.
    template <class TRequest, class TRun>
    TWriter Answer(TReader& Request, TRun&& Run) {
        TRequest request{};
        Request.Get(request);
        Request.CheckEnd();
        auto result = Run(request);
        TWriter done(TKind::Done, Request.Sequence());
        done.Put(State()).Put(result);
        return done;
    }

    TWriter Handle(TReader& Request) {
        using namespace isolated;
        const TNothing nothing;
        switch (Request.Kind()) {
            case TKind::Open:
                return Answer<TOpen>(Request, [&](TOpen& Open) {
                    FEngine = std::make_unique<TTesseractEngine>(std::move(Open.LibraryName),
                                                                 std::move(Open.LeptonicaName));
                    return nothing;
                });
            case TKind::Initialize:
                return Answer<TInitialize>(Request, [&](const TInitialize& Initialize) {
                    Engine().Initialize(Initialize.DataPath, Initialize.Languages, Initialize.Mode);
                    return TText{Engine().Version()};
                });
            case TKind::SetVariable:
                return Answer<TSetVariable>(Request, [&](const TSetVariable& Variable) {
                    Engine().SetVariable(Variable.Name, Variable.Value);
                    return nothing;
                });
            case TKind::Close:
                return Answer<TClose>(Request, [&](const TClose&) {
                    FKept.reset();
                    Engine().Close();
                    return nothing;
                });
            case TKind::ClearImage:
                return Answer<TClearImage>(Request, [&](const TClearImage&) {
                    FKept.reset();
                    Engine().ClearImage();
                    return nothing;
                });
            case TKind::Version:
                return Answer<TVersion>(Request,
                                        [&](const TVersion&) { return TText{Engine().Version()}; });
            case TKind::LoadPixels:
                return Answer<TLoadPixels>(Request, [&](const TLoadPixels& Load) {
                    const TPixelImage& image = Load.Image;
                    Engine().LoadPixels(image.Pixels, image.Width, image.Height,
                                        image.BytesPerPixel, image.Stride, image.DPI);
                    FKept.reset();
                    return nothing;
                });
            case TKind::LoadEncoded:
                return Answer<TLoadEncoded>(Request, [&](const TLoadEncoded& Load) {
                    if (!Load.Keep) {
                        Engine().LoadEncodedImage(Load.Bytes, Load.DPI, Load.Page);
                        FKept.reset();
                        return nothing;
                    }
                    // Replaces what was kept also when the page does not load; the engine
                    // counts the bytes kept only after a load that succeeded.
                    FKept.reset();
                    FKept = std::make_shared<const std::vector<std::uint8_t>>(Load.Bytes.begin(),
                                                                              Load.Bytes.end());
                    Engine().LoadEncodedImage(FKept, Load.DPI, Load.Page);
                    return nothing;
                });
            case TKind::LoadKeptPage:
                return Answer<TLoadKeptPage>(Request, [&](const TLoadKeptPage& Load) {
                    if (!FKept) {
                        throw ETesseractError("The OCR worker holds no kept image");
                    }
                    Engine().LoadEncodedImage(FKept, Load.DPI, Load.Page);
                    return nothing;
                });
            case TKind::Recognize:
                return Answer<TRecognize>(Request, [&](const TRecognize& Recognize) {
                    return Engine().RecognizeRegion(Recognize.Rect, Recognize.Options,
                                                    Token(Recognize.Token, Request.Sequence()));
                });
            case TKind::BeginDocument:
                return Answer<TBeginDocument>(Request, [&](const TBeginDocument& Begin) {
                    Engine().BeginDocument(Begin.Formats, Begin.ImageName);
                    return nothing;
                });
            case TKind::EndDocument:
                return Answer<TEndDocument>(Request, [&](const TEndDocument&) {
                    return TDocuments{Engine().EndDocument()};
                });
            case TKind::DetectOrientation:
                return Answer<TDetectOrientation>(Request, [&](const TDetectOrientation&) {
                    return Engine().DetectOrientation();
                });
            case TKind::LoadedLanguages:
                return Answer<TLoadedLanguages>(Request, [&](const TLoadedLanguages&) {
                    return TLanguages{Engine().LoadedLanguages()};
                });
            case TKind::RotateImage:
                return Answer<TRotateImage>(Request, [&](const TRotateImage& Rotate) {
                    Engine().RotateImage(Rotate.Degrees);
                    return nothing;
                });
            default:
                throw ETesseractError("The OCR worker received an unknown request");
        }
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
    std::unique_ptr<TTesseractEngine> FEngine;
    // The bytes of the last LoadEncoded with Keep, until the next load, ClearImage or Close.
    TKeptBytes FKept;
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
