// SPDX-License-Identifier: Apache-2.0
#include "worker/worker_service.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/core/engine_internal.h"
#include "worker/checked_back_end.h"

namespace vantor::worker {

namespace {

using namespace vantor::ocr;
using isolated::TKind;
using isolated::TReader;
using isolated::TWriter;

// The token of one recognition: asks to stop once the library sent Cancel for it.
class TCancelToken final : public IOcrCancellation {
  public:
    TCancelToken(const std::atomic<std::uint64_t>& Cancelled, std::uint64_t Sequence,
                 std::function<void(std::int32_t)> Report)
        : FCancelled(Cancelled), FSequence(Sequence), FReport(std::move(Report)) {}
    bool IsCancellationRequested() override { return FCancelled.load() == FSequence; }
    // The back end's progress goes to the caller's token, in a frame of its own.
    void ProgressChanged(std::int32_t Percent) override { FReport(Percent); }

  private:
    const std::atomic<std::uint64_t>& FCancelled;
    std::uint64_t FSequence;
    std::function<void(std::int32_t)> FReport;
};

}  // namespace

// The caller's front took the lock and checked every argument before the request left; here
// each request goes to its back-end method, as worker_requests.inc names it, or to the
// worker's own handling of it, through the checks of a back end made by Open.
TWorkerService::TWorkerService(TSend Send, TOpenBackEnd OpenBackEnd,
                               const std::atomic<std::uint64_t>& Cancelled)
    : FSend(std::move(Send)), FOpenBackEnd(std::move(OpenBackEnd)), FCancelled(Cancelled) {}

TWorkerService::~TWorkerService() = default;

bool TWorkerService::Serve(TFrame& Frame, platform::TReceivedHandle Received,
                           const std::function<void()>& OutOfMemory) {
    std::uint64_t sequence = 0;
    FHandle = std::move(Received);
    FServing = true;
    try {
        TReader request(Frame);
        sequence = request.Sequence();
        Handle(request);
    } catch (const std::bad_alloc&) {
        FServing = false;
        OutOfMemory();
        Fail(sequence, isolated::CurrentError());
        FHandle = {};
        return false;
    } catch (...) {
        FServing = false;
        Fail(sequence, isolated::CurrentError());
        FHandle = {};
        return true;
    }
    FServing = false;
    FHandle = {};
    return true;
}

void TWorkerService::ReportFolder(const std::string& Path) {
    if (FServing) {
        TWriter folder(TKind::Folder, FSequence);
        folder.Put(isolated::TText{Path});
        FSend(folder);
    }
}

TEngineState TWorkerService::State() const noexcept {
    return FBackEnd ? FBackEnd->State() : TEngineState{};
}

void TWorkerService::Fail(std::uint64_t Sequence, const isolated::TError& Error) {
    TWriter failed(TKind::Failed, Sequence);
    failed.Put(State()).Put(Error);
    FSend(failed);
}

TEngineBackEnd& TWorkerService::BackEnd() {
    if (!FBackEnd) {
        throw ETesseractError("The OCR worker was not opened");
    }
    return *FBackEnd;
}

void TWorkerService::Handle(TReader& Request) {
    bool known = false;
    isolated::ForEachRequest([&](auto Entry) {
        if (Request.Kind() == decltype(Entry)::Kind) {
            known = true;
            Answer(Entry, Request);
        }
    });
    if (!known) {
        throw ETesseractError("The OCR worker received an unknown request");
    }
}

// Reads the request whole, serves it and sends its Done reply with what it returns. The
// reply's large byte strings (documents) are sent from where the back end left them.
template <class TEntry>
void TWorkerService::Answer(TEntry /*Entry*/, TReader& Request) {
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
    TWriter done(TKind::Done, Request.Sequence(), true);
    done.Put(State()).Put(reply);
    FSend(done);
}

// ---- The requests the worker serves itself ----

isolated::TNothing TWorkerService::ServeHere(isolated::TOpen& Open) {
    FBackEnd =
        CheckedBackEnd(FOpenBackEnd(std::move(Open.LibraryName), std::move(Open.LeptonicaName)));
    return {};
}

// Answers Tesseract's version, which the engine keeps to answer Version from inside a token,
// while the worker is busy.
isolated::TText TWorkerService::ServeHere(const isolated::TInitialize& Initialize) {
    BackEnd().Initialize(Initialize.Settings);
    return {BackEnd().Version()};
}

// Decoding is not bounded here: the engine kills a worker whose decoding outlasts the caller's
// deadline.
isolated::TNothing TWorkerService::ServeHere(const isolated::TLoadEncoded& Load) {
    if (!Load.Keep) {
        BackEnd().LoadEncodedImage(Load.Bytes, Load.DPI, Load.Page, TStopConditions{}, nullptr);
        return {};
    }
    const auto kept =
        std::make_shared<const std::vector<std::uint8_t>>(Load.Bytes.begin(), Load.Bytes.end());
    Keep(*kept, kept, Load.DPI, Load.Page);
    return {};
}

// The shared copy is mapped, never copied; a mapping that fails is memory this process cannot
// have.
isolated::TNothing TWorkerService::ServeHere(const isolated::TLoadSharedPage& Load) {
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

isolated::TNothing TWorkerService::ServeHere(const isolated::TLoadKeptPage& Load) {
    const TBytesOwner kept = FKept.lock();
    if (!kept) {
        throw ETesseractError("The OCR worker holds no kept image");
    }
    BackEnd().LoadEncodedImage(FKeptBytes, Load.DPI, Load.Page, TStopConditions{}, kept);
    return {};
}

// Loads a page of bytes the back end keeps, and remembers them for LoadKeptPage.
void TWorkerService::Keep(std::span<const std::uint8_t> Bytes, const TBytesOwner& Owner,
                          std::int32_t DPI, std::int32_t Page) {
    FKept.reset();
    BackEnd().LoadEncodedImage(Bytes, DPI, Page, TStopConditions{}, Owner);
    FKept = Owner;
    FKeptBytes = Bytes;
}

// The caller checked the rectangle and the options, and sent what is left of its deadline as
// the timeout, which the back end's monitor counts from here. A Cancel that arrived before the
// recognition starts stops it before Tesseract runs, as the caller's own token would. Nothing
// in the worker closes or clears the back end from inside the token.
TOcrResult TWorkerService::ServeHere(const isolated::TRecognize& Recognize) {
    const std::shared_ptr<IOcrCancellation> token = Token(Recognize.Token, FSequence);
    ThrowIfCancelled(token.get());
    const bool stopRequested = false;
    return BackEnd().Recognize(
        TRecognitionCall{Recognize.Rect, Recognize.Options, token,
                         std::max<std::int64_t>(0, Recognize.Options.TimeoutMS), stopRequested});
}

std::shared_ptr<IOcrCancellation> TWorkerService::Token(bool Wanted, std::uint64_t Sequence) {
    if (!Wanted) {
        return nullptr;
    }
    return std::make_shared<TCancelToken>(FCancelled, Sequence,
                                          [this, Sequence](std::int32_t Percent) {
                                              TWriter progress(TKind::Progress, Sequence);
                                              progress.Put(isolated::TProgress{Percent});
                                              FSend(progress);
                                          });
}

}  // namespace vantor::worker
