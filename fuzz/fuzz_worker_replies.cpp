// SPDX-License-Identifier: Apache-2.0
// Fuzzes the isolated engine's side of a call against a hostile worker. The input
// (fuzz/worker_replies_input.h) picks the request under way, any of worker_requests.inc, and
// whether a memory limit is set; the rest is what the worker writes: the greeting, then the
// request's progress and folders, and its reply. It is cut into frames as the engine's link cuts it
// and read with the engine's own readers.
//
// Whatever the worker sends, reading ends within the input, and the only failures are the
// malformed-message ETesseractError for what cannot be read and, for a Failed reply, the
// exception of the error it carries (its own class and message when its class is known,
// ETesseractError for an unknown id). A Done reply read whole writes and reads again to the
// same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/isolated/worker_protocol.h"
#include "engine/isolated/worker_replies.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/worker_replies_input.h"
#include "vantor/ocr/errors.h"

namespace {

using namespace vantor::ocr;
using namespace vantor::ocr::isolated;
using vantor::fuzz::Check;
using vantor::fuzz::Fail;

constexpr std::uint64_t kSequence = vantor::fuzz::kReplySequence;
constexpr std::uint64_t kMemoryLimit = std::uint64_t{1} << 30;

#define VANTOR_OCR_EXCEPTION(name, base, id) id,
constexpr std::uint16_t kKnownIds[] = {
    0,
#include "vantor/ocr/exceptions.inc"
};
#undef VANTOR_OCR_EXCEPTION

bool IsKnownId(std::uint16_t Id) {
    return std::find(std::begin(kKnownIds), std::end(kKnownIds), Id) != std::end(kKnownIds);
}

// The worker's output, handed out as a pipe would: as much as is asked, until it ends.
class TWorkerOutput {
  public:
    explicit TWorkerOutput(std::span<const std::uint8_t> Bytes) : FRest(Bytes) {}
    std::size_t operator()(std::uint8_t* Buffer, std::size_t Size) {
        const std::size_t taken = std::min(Size, FRest.size());
        std::copy_n(FRest.begin(), taken, Buffer);
        FRest = FRest.subspan(taken);
        return taken;
    }

  private:
    std::span<const std::uint8_t> FRest;
};

template <class TReply>
std::vector<std::uint8_t> DoneFrame(const TReply& Reply) {
    TWriter writer(TKind::Done, kSequence);
    writer.Put(TEngineState{}).Put(Reply);
    return writer.Frame();
}

// A written frame as the engine reads it from the channel.
TFrame Received(std::span<const std::uint8_t> Written) {
    TWorkerOutput output(Written);
    TFrame frame;
    Check(ReadFrame(output, frame), "a written frame cannot be read");
    return frame;
}

// A Failed reply's exception is the error's: its class by id (ETesseractError for an unknown
// one, the limit's ETesseractError under a memory limit when it tells of a failed allocation).
void CheckFailure(const TError& Error, std::uint64_t MemoryLimit, bool Starting) {
    try {
        RaiseFailure(Error, MemoryLimit, {}, Starting);
    } catch (...) {
        const TError raised = CurrentError();
        const std::string what = "Failed {" + std::to_string(Error.Id) + ", \"" +
                                 vantor::fuzz::Escaped(Error.Message) + "\"} raised {" +
                                 std::to_string(raised.Id) + ", \"" +
                                 vantor::fuzz::Escaped(raised.Message) + "\"}";
        if (MemoryLimit > 0 && raised.Id == 1 &&
            raised.Message.starts_with("The OCR worker exceeded")) {
            return;
        }
        if (Error.Id == kBadAlloc) {
            Check(raised.Id == kBadAlloc, what);
        } else if (IsKnownId(Error.Id)) {
            Check(raised.Id == Error.Id && raised.Message == Error.Message, what);
        } else {
            Check(raised.Id == 1 && raised.Message == Error.Message, what);
        }
        return;
    }
    Fail("RaiseFailure returned");
}

// Reads frames until the reply of the request `TEntry` names, as the session does.
template <class TEntry>
void Call(TWorkerOutput& Output, std::uint64_t MemoryLimit) {
    using TReply = typename TEntry::TReply;
    constexpr bool starting = TEntry::Kind == TKind::Open || TEntry::Kind == TKind::Initialize;
    TFrame frame;
    while (ReadFrame(Output, frame)) {
        if (FolderOf(frame, kSequence) || ProgressOf(frame, kSequence)) {
            continue;
        }
        TEngineState state;
        TReader reply = OpenReply(frame, kSequence, state);
        if (reply.Kind() == TKind::Failed) {
            CheckFailure(ReadFailure(reply), MemoryLimit, starting);
            return;
        }
        const std::vector<std::uint8_t> again = DoneFrame(ReadDone<TReply>(reply));
        TFrame written = Received(again);
        TReader reread = OpenReply(written, kSequence, state);
        Check(DoneFrame(ReadDone<TReply>(reread)) == again,
              std::string("a reply changed in writing it again: ") + typeid(TReply).name());
        return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size < 2) {
        return 0;
    }
    const std::uint8_t pick = Data[0];
    const std::uint64_t memoryLimit =
        (Data[1] & vantor::fuzz::kWithMemoryLimit) != 0 ? kMemoryLimit : 0;
    TWorkerOutput output(std::span(Data + 2, Size - 2));
    try {
        TFrame hello;
        if (!ReadFrame(output, hello)) {
            return 0;
        }
        const std::string refusal = GreetingRefusal(hello);
        Check(refusal.empty() || refusal == "is not a vantor-ocr worker" ||
                  refusal.starts_with("speaks protocol version "),
              "unexpected refusal: " + refusal);
        if (!refusal.empty()) {
            return 0;
        }
        std::size_t requests = 0;
        ForEachRequest([&requests](auto) { ++requests; });
        std::size_t at = 0;
        ForEachRequest([&](auto Entry) {
            if (at++ == pick % requests) {
                Call<decltype(Entry)>(output, memoryLimit);
            }
        });
    } catch (const ETesseractError& error) {
        Check(typeid(error) == typeid(ETesseractError) && error.Message() == kMalformedMessage,
              std::string("unexpected ") + typeid(error).name() + ": " + error.what());
    } catch (const std::bad_alloc&) {
        // A frame this process cannot hold: the link ends such a worker.
    } catch (const std::exception& error) {
        Fail(std::string("a foreign exception escaped: ") + typeid(error).name() + ": " +
             error.what());
    }
    return 0;
}
