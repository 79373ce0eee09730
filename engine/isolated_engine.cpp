// SPDX-License-Identifier: Apache-2.0
// TIsolatedEngine: this process's side of an engine whose work runs in a worker process.
// Every call becomes one request; the worker's engine does the work and its checks, and its
// reply carries its state (initialised, image size, pages) for the properties.
#include "vantor/ocr/isolated_engine.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "engine_internal.h"
#include "files.h"
#include "program_path.h"
#include "worker_link.h"
#include "worker_protocol.h"

namespace vantor::ocr {

namespace {

using TClock = std::chrono::steady_clock;
using protocol::TKind;
using protocol::TReader;
using protocol::TWriter;

// How often the token is asked while the worker recognises.
constexpr std::chrono::milliseconds kTokenPoll{5};
// How long a worker asked to stop, or past its deadline, may take to answer before it is
// killed: its monitor is asked between words, far more often than this.
constexpr std::chrono::milliseconds kStopGrace{50};

#ifdef _WIN32
constexpr char kWorkerFile[] = "vantor-ocr-worker.exe";
#else
constexpr char kWorkerFile[] = "vantor-ocr-worker";
#endif

std::filesystem::path Utf8Path(const std::string& Text) {
    return std::filesystem::path(std::u8string(Text.begin(), Text.end()));
}

bool IsFile(const std::filesystem::path& Path) {
    std::error_code failure;
    return std::filesystem::is_regular_file(Path, failure);
}

// The worker named in the settings, or the first one found beside this library.
std::string FindWorker(const std::string& Given) {
    if (!Given.empty()) {
        if (!IsFile(Utf8Path(Given))) {
            throw ETesseractLibraryError("The OCR worker was not found: " + Given);
        }
        return Given;
    }
    const std::string library = platform::LibraryPath();
    const std::filesystem::path folder = Utf8Path(library).parent_path();
    for (const std::filesystem::path& candidate :
         {folder / kWorkerFile, folder / VANTOR_OCR_LIBEXEC_FROM_LIBDIR / kWorkerFile,
          folder / ".." / "bin" / kWorkerFile}) {
        if (IsFile(candidate)) {
            const std::u8string found = candidate.lexically_normal().u8string();
            return std::string(found.begin(), found.end());
        }
    }
    throw ETesseractLibraryError(std::string("The OCR worker ") + kWorkerFile +
                                 " was not found beside " + library);
}

// The last line of `Text` that holds more than white space, without its line break.
std::string LastLine(std::string_view Text) {
    const std::size_t end = Text.find_last_not_of(" \t\r\n");
    if (end == std::string_view::npos) {
        return {};
    }
    Text = Text.substr(0, end + 1);
    const std::size_t start = Text.find_last_of("\r\n");
    return std::string(start == std::string_view::npos ? Text : Text.substr(start + 1));
}

struct TInitializeCall {
    std::string DataPath;
    std::string Languages;
    TTessEngineMode Mode;
};

[[noreturn]] void ThrowWorkerEnded(const platform::TWorkerExit& Exit,
                                   const std::string& Diagnostics, std::uint64_t MemoryLimit) {
    const std::string how = platform::DescribeWorkerExit(Exit);
    if (MemoryLimit > 0 && Diagnostics.find(protocol::kOutOfMemoryLine) != std::string::npos) {
        throw ETesseractError("The OCR worker exceeded its memory limit of " +
                              std::to_string(MemoryLimit) + " bytes (" + how + ")");
    }
    std::string message = "The OCR worker ended unexpectedly (" + how + ")";
    const std::string last = LastLine(Diagnostics);
    if (!last.empty()) {
        message += ": " + last;
    }
    throw ETesseractError(message);
}

// The wait of a call that nothing stops: as long as the worker takes.
struct TPatientWait {
    TClock::time_point Until() const { return TClock::time_point::max(); }
    void RegionStarted(TReader& /*Frame*/) {}
    bool MustKill(TWorkerLink& /*Link*/) { return false; }
    [[noreturn]] void RaiseStop() const { throw ETesseractCancelled(kCancelledMessage); }
    void RaiseTokenError() const {}
};

}  // namespace

// The worker, and what a new one must be told to stand where the last one stood.
struct TIsolatedEngine::TWorker {
    TWorker(TIsolatedEngine& AEngine, std::string ALibraryName, std::string ALeptonicaName,
            TIsolationSettings ASettings)
        : Engine(AEngine),
          LibraryName(std::move(ALibraryName)),
          LeptonicaName(std::move(ALeptonicaName)),
          Settings(std::move(ASettings)) {}

    TIsolatedEngine& Engine;
    const std::string LibraryName;
    const std::string LeptonicaName;
    const TIsolationSettings Settings;
    std::unique_ptr<TWorkerLink> Link;
    std::optional<TInitializeCall> Initialized;                  // the last successful Initialize
    std::vector<std::pair<std::string, std::string>> Variables;  // set since
    std::string Version;
    std::string Diagnostics;
    std::uint64_t Sequence = 0;

    // Starts a worker when none runs; repeats the last Initialize and its variables unless
    // the caller is about to initialise anew.
    void Ensure(bool Replay = true) {
        if (Link) {
            return;
        }
        // Taken first: the fresh worker's first reply says it is not initialised, which
        // clears the record.
        const std::optional<TInitializeCall> initialize = Replay ? Initialized : std::nullopt;
        const auto variables = Variables;
        Link = std::make_unique<TWorkerLink>(FindWorker(Settings.WorkerPath), Settings.MemoryLimit);
        Call(TWriter(TKind::Open).Put(LibraryName).Put(LeptonicaName).Frame());
        if (initialize) {
            Call(TWriter(TKind::Initialize)
                     .Put(initialize->DataPath)
                     .Put(initialize->Languages)
                     .Put(initialize->Mode)
                     .Frame());
            Initialized = initialize;
            for (const auto& [name, value] : variables) {
                Call(TWriter(TKind::SetVariable).Put(name).Put(value).Frame());
            }
            Variables = variables;
        }
    }

    // The worker is gone (killed or dead): so is the image; the next call starts another.
    void Lost() noexcept {
        Link.reset();
        Engine.FWidth = 0;
        Engine.FHeight = 0;
        Engine.FPageCount = 0;
        Engine.FInitialized = Initialized.has_value();
    }

    // A request whose reply carries nothing but the state.
    void Call(std::vector<std::uint8_t>& Request) {
        Ask(Request, [](TReader&) {});
    }

    // Sends `Request`, waits for its reply under `Wait`'s rule, applies the worker's state,
    // hands a Done reply's fields to `OnDone` and raises what a Failed reply carries.
    template <class TOnDone, class TWait = TPatientWait>
    void Ask(std::vector<std::uint8_t>& Request, TOnDone&& OnDone, TWait&& Wait = TWait{}) {
        Diagnostics.clear();
        Link->TakeDiagnostics();
        TWorkerLink::TFrame reply;
        if (Link->Send(Request)) {
            for (bool waiting = true; waiting;) {
                switch (Link->Next(Wait.Until(), reply)) {
                    case TWorkerLink::TNext::Frame: {
                        TReader frame(reply);
                        if (frame.Kind() == TKind::RegionStarted) {
                            Wait.RegionStarted(frame);
                            continue;
                        }
                        waiting = false;
                        break;
                    }
                    case TWorkerLink::TNext::Ended:
                        Ended();
                        break;
                    case TWorkerLink::TNext::Timeout:
                        if (Wait.MustKill(*Link)) {
                            Link->Kill();
                            Diagnostics = Link->TakeDiagnostics();
                            Lost();
                            Wait.RaiseStop();
                        }
                        break;
                }
            }
        } else {
            while (Link->Next(TClock::time_point::max(), reply) != TWorkerLink::TNext::Ended) {
            }
            Ended();
        }
        Diagnostics = Link->TakeDiagnostics();
        TReader frame(reply);
        const protocol::TState state = frame.State();
        Engine.FInitialized = state.Initialized;
        Engine.FWidth = state.Width;
        Engine.FHeight = state.Height;
        Engine.FPageCount = state.PageCount;
        if (!state.Initialized) {
            Initialized.reset();
            Variables.clear();
        }
        // A token that threw was taken as a request to stop; its exception is the answer.
        Wait.RaiseTokenError();
        if (frame.Kind() == TKind::Done) {
            OnDone(frame);
            return;
        }
        const auto kind = frame.Get<protocol::TErrorKind>();
        const std::string message = frame.Text();
        if (kind == protocol::kBadAlloc) {
            // The worker ends after a failed allocation: its libraries may be half-way.
            Link->Kill();
            Lost();
            if (Settings.MemoryLimit > 0) {
                throw ETesseractError("The OCR worker exceeded its memory limit of " +
                                      std::to_string(Settings.MemoryLimit) + " bytes");
            }
        }
        protocol::ThrowError(kind, message);
    }

    [[noreturn]] void Ended() {
        const platform::TWorkerExit exit = Link->Exit();
        Diagnostics = Link->TakeDiagnostics();
        Lost();
        ThrowWorkerEnded(exit, Diagnostics, Settings.MemoryLimit);
    }
};

namespace {

// The wait of a recognition: asks the token every few milliseconds, tells the worker to stop
// when it asks (or the engine was closed from inside the token), and kills the worker when it
// has not answered within kStopGrace of that request or of the deadline.
class TRecognitionWait final {
  public:
    TRecognitionWait(IOcrCancellation* Token, const bool& StopRequested, std::uint64_t Sequence,
                     std::int32_t TimeoutMS, std::int64_t WaitedMS,
                     const std::vector<TOcrRegion>* Regions = nullptr)
        : FToken(Token), FStopRequested(StopRequested), FSequence(Sequence), FRegions(Regions) {
        if (TimeoutMS > 0) {
            FDeadline = TClock::now() + std::chrono::milliseconds(TimeoutMS - WaitedMS);
        }
    }

    TClock::time_point Until() const {
        TClock::time_point until = TClock::now() + kTokenPoll;
        if (FDeadline) {
            until = std::min(until, *FDeadline + kStopGrace);
        }
        if (FKillAt) {
            until = std::min(until, *FKillAt);
        }
        return until;
    }

    void RegionStarted(TReader& Frame) {
        const auto index = Frame.Get<std::uint32_t>();
        if (index == 0 || FRegions == nullptr || index >= FRegions->size()) {
            return;
        }
        const std::int32_t timeout = (*FRegions)[index].Options.TimeoutMS;
        FDeadline.reset();
        if (timeout > 0) {
            FDeadline = TClock::now() + std::chrono::milliseconds(timeout);
        }
    }

    bool MustKill(TWorkerLink& Link) {
        const TClock::time_point now = TClock::now();
        if (!FKillAt) {
            bool stop = FStopRequested;
            if (!stop && FToken != nullptr) {
                try {
                    stop = FToken->IsCancellationRequested();
                } catch (...) {
                    FTokenError = std::current_exception();
                    stop = true;
                }
            }
            if (stop) {
                Link.Send(TWriter(TKind::Cancel).Put(FSequence).Frame());
                FKillAt = now + kStopGrace;
            }
        }
        if (FDeadline && now >= *FDeadline + kStopGrace) {
            FByDeadline = !FKillAt;
            return true;
        }
        return FKillAt && now >= *FKillAt;
    }

    void RaiseTokenError() const {
        if (FTokenError) {
            std::rethrow_exception(FTokenError);
        }
    }

    [[noreturn]] void RaiseStop() const {
        if (FTokenError) {
            std::rethrow_exception(FTokenError);
        }
        if (FByDeadline) {
            throw ETesseractTimeout(kTimeoutMessage);
        }
        throw ETesseractCancelled(kCancelledMessage);
    }

  private:
    IOcrCancellation* FToken;
    const bool& FStopRequested;
    std::uint64_t FSequence;
    const std::vector<TOcrRegion>* FRegions;
    std::optional<TClock::time_point> FDeadline;
    std::optional<TClock::time_point> FKillAt;
    bool FByDeadline = false;
    std::exception_ptr FTokenError;
};

}  // namespace

// Marks a recognition running on the thread that holds the lock; a Close or ClearImage that
// its token asked for is applied once the worker has answered or been killed.
class TIsolatedEngine::TRecognitionScope final {
  public:
    explicit TRecognitionScope(TIsolatedEngine& Engine) noexcept : FEngine(Engine) {
        FEngine.FRecognizing = true;
    }
    ~TRecognitionScope() {
        FEngine.FRecognizing = false;
        if (FEngine.FStopRequested) {
            FEngine.FStopRequested = false;
            if (FEngine.FCloseRequested) {
                FEngine.FCloseRequested = false;
                FEngine.Close();
            } else {
                FEngine.ClearImage();
            }
        }
    }
    TRecognitionScope(const TRecognitionScope&) = delete;
    TRecognitionScope& operator=(const TRecognitionScope&) = delete;

  private:
    TIsolatedEngine& FEngine;
};

TIsolatedEngine::TIsolatedEngine(std::string LibraryName, std::string LeptonicaName,
                                 TIsolationSettings Settings)
    : FWorker(std::make_unique<TWorker>(*this, std::move(LibraryName), std::move(LeptonicaName),
                                        std::move(Settings))) {}

TIsolatedEngine::~TIsolatedEngine() = default;

void TIsolatedEngine::lock() {
    FLock.lock();
}

bool TIsolatedEngine::try_lock() {
    return FLock.try_lock();
}

void TIsolatedEngine::unlock() {
    FLock.unlock();
}

TIsolatedEngine::TLock TIsolatedEngine::LockIdle() {
    TLock lock(FLock);
    CheckNotRecognising();
    return lock;
}

TIsolatedEngine::TLock TIsolatedEngine::LockForRecognition(std::int32_t TimeoutMS,
                                                           IOcrCancellation* Cancellation,
                                                           std::int64_t& WaitedMS) {
    TLock lock(FLock, std::defer_lock);
    WaitedMS = LockForRecognitionWithin(lock, TimeoutMS, Cancellation);
    CheckNotRecognising();
    return lock;
}

void TIsolatedEngine::CheckNotRecognising() const {
    if (FRecognizing) {
        throw ETesseractError(kBusyMessage);
    }
}

void TIsolatedEngine::CheckNotCancelled(IOcrCancellation* Cancellation) const {
    if (Cancellation != nullptr && (Cancellation->IsCancellationRequested() || FStopRequested)) {
        throw ETesseractCancelled(kCancelledMessage);
    }
}

void TIsolatedEngine::CheckInitialized() const {
    if (!FInitialized) {
        throw ETesseractError(kNotInitializedMessage);
    }
}

void TIsolatedEngine::CheckReadyToRecognise(IOcrCancellation* Cancellation) const {
    CheckInitialized();
    if (FWidth == 0 || FHeight == 0) {
        throw ETesseractError(kNoImageMessage);
    }
    CheckNotCancelled(Cancellation);
}

// ---- Lifecycle and settings ----

void TIsolatedEngine::Initialize(const std::string& DataPath, const std::string& Languages,
                                 TTessEngineMode Mode) {
    CheckInitializeArguments(DataPath, Languages, Mode);
    const TLock lock = LockIdle();
    TWorker& worker = *FWorker;
    worker.Ensure(false);
    worker.Call(TWriter(TKind::Initialize).Put(DataPath).Put(Languages).Put(Mode).Frame());
    worker.Initialized = TInitializeCall{DataPath, Languages, Mode};
    worker.Variables.clear();
    // What Initialize printed stays the call's diagnostics.
    std::string printed = std::move(worker.Diagnostics);
    worker.Ask(TWriter(TKind::Version).Frame(),
               [&](TReader& Reply) { worker.Version = Reply.Text(); });
    worker.Diagnostics = std::move(printed);
}

void TIsolatedEngine::Close() noexcept {
    const std::lock_guard lock(FLock);
    if (FRecognizing) {
        FStopRequested = true;
        FCloseRequested = true;
        return;
    }
    TWorker& worker = *FWorker;
    worker.Initialized.reset();
    worker.Variables.clear();
    try {
        if (worker.Link) {
            worker.Call(TWriter(TKind::Close).Frame());
        }
    } catch (...) {
        // A worker that died meanwhile has closed as well.
    }
    FInitialized = false;
    FWidth = 0;
    FHeight = 0;
    FPageCount = 0;
}

void TIsolatedEngine::ClearImage() noexcept {
    const std::lock_guard lock(FLock);
    if (FRecognizing) {
        FStopRequested = true;
        return;
    }
    try {
        if (FWorker->Link) {
            FWorker->Call(TWriter(TKind::ClearImage).Frame());
        }
    } catch (...) {
        // A worker that died meanwhile holds no image either.
    }
    FWidth = 0;
    FHeight = 0;
    FPageCount = 0;
}

void TIsolatedEngine::SetVariable(const std::string& Name, const std::string& Value) {
    const TLock lock = LockIdle();
    CheckInitialized();
    TWorker& worker = *FWorker;
    worker.Ensure();
    worker.Call(TWriter(TKind::SetVariable).Put(Name).Put(Value).Frame());
    worker.Variables.emplace_back(Name, Value);
}

std::string TIsolatedEngine::Version() {
    const std::lock_guard lock(FLock);
    TWorker& worker = *FWorker;
    if (worker.Version.empty()) {
        if (!worker.Link || FRecognizing) {
            throw ETesseractError(kNoVersionMessage);
        }
        worker.Ask(TWriter(TKind::Version).Frame(),
                   [&](TReader& Reply) { worker.Version = Reply.Text(); });
    }
    return worker.Version;
}

std::string TIsolatedEngine::LastDiagnostics() const {
    const std::lock_guard lock(FLock);
    return FWorker->Diagnostics;
}

// ---- Images ----

void TIsolatedEngine::LoadPixels(std::span<const std::uint8_t> Pixels, std::int32_t Width,
                                 std::int32_t Height, std::int32_t BytesPerPixel,
                                 std::int32_t Stride, std::int32_t DPI) {
    const TLock lock = LockIdle();
    CheckInitialized();
    // Checked here, so that only an image the worker takes travels, and only its bytes.
    Pixels =
        Pixels.first(CheckPixelArguments(Pixels.size(), Width, Height, BytesPerPixel, Stride, DPI));
    FWorker->Ensure();
    FWorker->Call(TWriter(TKind::LoadPixels)
                      .Put(Pixels)
                      .Put(Width)
                      .Put(Height)
                      .Put(BytesPerPixel)
                      .Put(Stride)
                      .Put(DPI)
                      .Frame());
}

void TIsolatedEngine::LoadEncodedImage(std::span<const std::uint8_t> Bytes, std::int32_t DPI,
                                       std::int32_t Page) {
    const TLock lock = LockIdle();
    CheckInitialized();
    FWorker->Ensure();
    FWorker->Call(TWriter(TKind::LoadEncoded).Put(Bytes).Put(DPI).Put(Page).Frame());
}

void TIsolatedEngine::LoadFile(const std::string& FileName, std::int32_t DPI, std::int32_t Page) {
    const std::vector<std::uint8_t> bytes = platform::ReadWholeFile(FileName);
    LoadEncodedImage(bytes, DPI, Page);
}

void TIsolatedEngine::LoadStream(std::istream* Stream, std::int32_t DPI, std::int32_t Page) {
    if (Stream == nullptr) {
        throw EArgumentNilException("Stream");
    }
    const std::vector<std::uint8_t> bytes = ReadRestOfStream(*Stream);
    LoadEncodedImage(bytes, DPI, Page);
}

// ---- Recognition ----

TOcrResult TIsolatedEngine::Recognize(const TOcrOptions& Options,
                                      std::shared_ptr<IOcrCancellation> Cancellation) {
    return RecognizeRegion(TRect{}, Options, std::move(Cancellation));
}

TOcrResult TIsolatedEngine::RecognizeRegion(const TRect& Region, const TOcrOptions& Options,
                                            std::shared_ptr<IOcrCancellation> Cancellation) {
    std::int64_t waited = 0;
    const TLock lock = LockForRecognition(Options.TimeoutMS, Cancellation.get(), waited);
    const TRecognitionScope recognizing(*this);
    return RunRecognition(Region, Options, Cancellation.get(), waited);
}

TOcrResult TIsolatedEngine::RunRecognition(const TRect& Region, const TOcrOptions& Options,
                                           IOcrCancellation* Cancellation, std::int64_t WaitedMS) {
    CheckReadyToRecognise(Cancellation);
    TWorker& worker = *FWorker;
    worker.Ensure();
    const std::uint64_t sequence = ++worker.Sequence;
    TOcrResult result;
    worker.Ask(
        TWriter(TKind::Recognize)
            .Put(sequence)
            .Put(static_cast<std::uint8_t>(Cancellation != nullptr))
            .Put(WaitedMS)
            .Put(Region)
            .Put(Options)
            .Frame(),
        [&](TReader& Reply) { result = Reply.Result(); },
        TRecognitionWait(Cancellation, FStopRequested, sequence, Options.TimeoutMS, WaitedMS));
    CheckNotCancelled(Cancellation);
    return result;
}

std::vector<TOcrResult> TIsolatedEngine::RecognizeRegions(
    const std::vector<TOcrRegion>& Regions, std::shared_ptr<IOcrCancellation> Cancellation) {
    std::vector<TOcrResult> results;
    if (Regions.empty()) {
        return results;
    }
    std::int64_t waited = 0;
    const TLock lock =
        LockForRecognition(Regions.front().Options.TimeoutMS, Cancellation.get(), waited);
    const TRecognitionScope recognizing(*this);
    CheckReadyToRecognise(Cancellation.get());
    TWorker& worker = *FWorker;
    worker.Ensure();
    const std::uint64_t sequence = ++worker.Sequence;
    TWriter request(TKind::RecognizeRegions);
    request.Put(sequence)
        .Put(static_cast<std::uint8_t>(Cancellation != nullptr))
        .Put(waited)
        .Put(static_cast<std::uint64_t>(Regions.size()));
    for (const TOcrRegion& region : Regions) {
        request.Put(region.Name).Put(region.Bounds).Put(region.Options);
    }
    worker.Ask(
        request.Frame(),
        [&](TReader& Reply) {
            const auto count = Reply.Get<std::uint64_t>();
            for (std::uint64_t i = 0; i < count; ++i) {
                results.push_back(Reply.Result());
            }
        },
        TRecognitionWait(Cancellation.get(), FStopRequested, sequence,
                         Regions.front().Options.TimeoutMS, waited, &Regions));
    CheckNotCancelled(Cancellation.get());
    return results;
}

TOcrResult TIsolatedEngine::RecognizeFile(const std::string& FileName, const TOcrOptions& Options,
                                          std::int32_t DPI,
                                          std::shared_ptr<IOcrCancellation> Cancellation) {
    const std::vector<std::uint8_t> bytes = platform::ReadWholeFile(FileName);
    std::int64_t waited = 0;
    const TLock lock = LockForRecognition(Options.TimeoutMS, Cancellation.get(), waited);
    const TRecognitionScope recognizing(*this);
    CheckInitialized();
    TWorker& worker = *FWorker;
    worker.Ensure();
    // Decoding does not count against the deadline, as in the in-process engine; but one that
    // outlasts the whole deadline, or the token's request, ends with the worker.
    const std::uint64_t sequence = ++worker.Sequence;
    worker.Ask(
        TWriter(TKind::LoadEncoded).Put(bytes).Put(DPI).Put(std::int32_t{0}).Frame(),
        [](TReader&) {},
        TRecognitionWait(Cancellation.get(), FStopRequested, sequence, Options.TimeoutMS, waited));
    return RunRecognition(TRect{}, Options, Cancellation.get(), waited);
}

}  // namespace vantor::ocr
