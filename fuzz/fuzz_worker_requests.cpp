// SPDX-License-Identifier: Apache-2.0
// Fuzzes the worker's side of the channel against a hostile engine. The input is what the
// engine writes: frames, each after its 8-byte length, cut as the worker's channel reader cuts
// them. Each request frame is read as the worker reads it, and then served by the worker's
// own service, whose Open takes an in-process back end over the fake Tesseract and Leptonica
// (the paths of an Initialize are replaced by some inside this run's folder); a Cancel frame
// marks its recognition cancelled, as the channel reader does, and a LoadSharedPage frame comes
// with the handle of a shared copy of a small image in the fake Leptonica's format, made once,
// as the engine's frames do (its size field may say more or fewer bytes than the copy holds).
//
// Reading stays within the frame and fails with the malformed-message ETesseractError alone,
// and a request read whole writes and reads again to the same bytes. Whatever the requests,
// the worker answers each with exactly one reply of its sequence number (Done or Failed, after
// any progress and folders of it) that the engine's own readers take whole.
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/core/engine_back_end.h"
#include "engine/core/in_process_back_end.h"
#include "engine/isolated/worker_protocol.h"
#include "engine/isolated/worker_replies.h"
#include "fuzz/fuzz_support.h"
#include "os/shared_bytes.h"
#include "tests/support/fake_images.h"
#include "tests/support/fake_libraries.h"
#include "tests/support/test_files.h"
#include "vantor/ocr/errors.h"
#include "worker/worker_service.h"

namespace {

using namespace vantor::ocr;
using namespace vantor::ocr::isolated;
using vantor::fuzz::Check;
using vantor::fuzz::Fail;
using TBytes = std::vector<std::uint8_t>;

vantor::test::TFakeLibraries* GFakes = nullptr;
// Inside this run's folder: the languages' folder and the files of words and patterns.
std::string GTessdata;
std::string GWords;
std::string GPatterns;
// The shared copy every LoadSharedPage comes with.
std::shared_ptr<const vantor::platform::TSharedBytes> GShared;

// Written bytes as the other end reads them from the channel.
TFrame Received(std::span<const std::uint8_t> Written) {
    const auto readSome = [&Written](std::uint8_t* Buffer, std::size_t Size) {
        const std::size_t got = std::min(Size, Written.size());
        std::copy_n(Written.begin(), got, Buffer);
        Written = Written.subspan(got);
        return got;
    };
    TFrame frame;
    Check(ReadFrame(readSome, frame), "a written frame cannot be read");
    return frame;
}

// A writer's frame, by its parts, as the other end reads it.
TFrame Received(TWriter& Writer) {
    TBytes bytes;
    for (const std::span<const std::uint8_t> part : Writer.Parts()) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return Received(bytes);
}

template <class TEntry>
TBytes Written(const typename TEntry::TRequest& Request) {
    TWriter writer(TEntry::Kind, 1);
    writer.Put(Request);
    return writer.Frame();
}

template <class TEntry>
void ReadAndWriteAgain(TReader& Frame) {
    using TRequest = typename TEntry::TRequest;
    const TBytes again = Written<TEntry>(ReadRequest<TRequest>(Frame));
    TFrame written = Received(again);
    TReader reread(written);
    Check(Written<TEntry>(ReadRequest<TRequest>(reread)) == again,
          std::string("a request changed in writing it again: ") + typeid(TRequest).name());
}

// Reads the frame as the worker's service reads a request, from a copy: a text read takes its
// large byte string from the frame.
void CheckReading(const TFrame& Frame) {
    try {
        TFrame copy = Frame;
        TReader frame(copy);
        ForEachRequest([&frame](auto Entry) {
            if (frame.Kind() == decltype(Entry)::Kind) {
                ReadAndWriteAgain<decltype(Entry)>(frame);
            }
        });
    } catch (const ETesseractError& error) {
        Check(typeid(error) == typeid(ETesseractError) && error.Message() == kMalformedMessage,
              std::string("unexpected ") + typeid(error).name() + ": " + error.what());
    }
}

// The frame with every path an Initialize names replaced by one inside this run's folder: the
// fuzzer's files are the only ones the requests reach.
TFrame KeptInside(const TFrame& Frame) {
    try {
        TFrame copy = Frame;
        TReader frame(copy);
        if (frame.Kind() != TKind::Initialize) {
            return Frame;
        }
        TInitialize initialize = ReadRequest<TInitialize>(frame);
        TOcrSettings& settings = initialize.Settings;
        settings.DataPath = GTessdata;
        if (!settings.UserWords.empty()) {
            settings.UserWords = GWords;
        }
        if (!settings.UserPatterns.empty()) {
            settings.UserPatterns = GPatterns;
        }
        settings.ConfigFiles.clear();
        TWriter writer(TKind::Initialize, frame.Sequence());
        writer.Put(initialize);
        return Received(writer.Frame());
    } catch (const Exception&) {
        return Frame;  // the worker refuses it as it is
    }
}

// The in-process back end that every Open takes: made once, so that the fakes are loaded and
// their entry points resolved once per process rather than per input; each Open's use of it
// ends with a Close, which leaves it as a new one is, libraries loaded.
class TReusedBackEnd final : public TEngineBackEnd {
  public:
    static std::unique_ptr<TEngineBackEnd> Open() {
        static TInProcessBackEnd backEnd(GFakes->TesseractPath(), GFakes->LeptonicaPath());
        return std::make_unique<TReusedBackEnd>(backEnd);
    }
    explicit TReusedBackEnd(TEngineBackEnd& BackEnd) : F(BackEnd) {}
    ~TReusedBackEnd() override { F.Close(); }

    TEngineState State() const noexcept override { return F.State(); }
    void Initialize(const TOcrSettings& Settings) override { F.Initialize(Settings); }
    void Close() noexcept override { F.Close(); }
    void ClearImage() noexcept override { F.ClearImage(); }
    void SetVariable(const std::string& Name, const std::string& Value) override {
        F.SetVariable(Name, Value);
    }
    std::string Version() override { return F.Version(); }
    std::string LastDiagnostics() const override { return F.LastDiagnostics(); }
    std::vector<std::string> LoadedLanguages() override { return F.LoadedLanguages(); }
    void LoadPixels(const TPixelImage& Image) override { F.LoadPixels(Image); }
    void LoadEncodedImage(std::span<const std::uint8_t> Bytes, std::int32_t DPI, std::int32_t Page,
                          const TStopConditions& Stop, const TBytesOwner& Kept) override {
        F.LoadEncodedImage(Bytes, DPI, Page, Stop, Kept);
    }
    TOcrResult Recognize(const TRecognitionCall& Call) override { return F.Recognize(Call); }
    TOcrOrientation DetectOrientation() override { return F.DetectOrientation(); }
    void RotateImage(std::int32_t Degrees) override { F.RotateImage(Degrees); }
    float DeskewImage() override { return F.DeskewImage(); }
    void BeginDocument(const std::vector<TOcrDocumentFormat>& Formats,
                       const std::string& ImageName) override {
        F.BeginDocument(Formats, ImageName);
    }
    std::vector<TOcrDocument> EndDocument() override { return F.EndDocument(); }
    std::vector<TOcrDocument> RenderDocumentPage(const std::vector<TOcrDocumentFormat>& Formats,
                                                 std::int32_t Page,
                                                 const std::string& ImageName) override {
        return F.RenderDocumentPage(Formats, Page, ImageName);
    }

  private:
    TEngineBackEnd& F;
};

// Whether the rest of the input holds a whole frame. One whose length announces more ends the
// input as the channel's end would end the worker; it is not read, since reading it would
// only fill chunks of up to a MiB to find that out (fuzz_worker_replies reads such lengths).
bool HoldsFrame(std::span<const std::uint8_t> Rest) {
    std::uint64_t length = 0;
    if (Rest.size() < sizeof length) {
        return false;
    }
    std::memcpy(&length, Rest.data(), sizeof length);
    return length <= Rest.size() - sizeof length;
}

// The handle a frame comes with: a descriptor of the shared copy for a LoadSharedPage, as
// the worker's channel receives one, and none for any other frame.
vantor::platform::TReceivedHandle HandleFor(TKind Kind) {
    if (Kind != TKind::LoadSharedPage) {
        return {};
    }
    const int handle = ::fcntl(GShared->Handle(), F_DUPFD_CLOEXEC, 0);
    Check(handle >= 0, "cannot pass on the shared copy");
    return vantor::platform::TReceivedHandle(handle);
}

// What the service sent for one request: progress of it and the folders it made, then exactly
// one reply of it, which the engine reads whole.
void CheckReplies(std::vector<TFrame>& Sent, std::uint64_t Sequence, TKind Kind) {
    Check(!Sent.empty(), "a request went unanswered");
    for (std::size_t i = 0; i + 1 < Sent.size(); ++i) {
        TFrame& frame = Sent[i];
        Check(ProgressOf(frame, Sequence).has_value() || FolderOf(frame, Sequence).has_value(),
              "the worker sent more than one reply");
    }
    TFrame& reply = Sent.back();
    try {
        Check(!ProgressOf(reply, Sequence), "the worker's last frame is progress");
        TEngineState state;
        TReader reader = OpenReply(reply, Sequence, state);
        if (reader.Kind() == TKind::Failed) {
            static_cast<void>(ReadFailure(reader));
            return;
        }
        ForEachRequest([&](auto Entry) {
            if (decltype(Entry)::Kind == Kind) {
                static_cast<void>(ReadDone<typename decltype(Entry)::TReply>(reader));
            }
        });
    } catch (const Exception& error) {
        Fail(std::string("the engine cannot read the worker's reply: ") + error.what());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    GFakes = new vantor::test::TFakeLibraries();
    GFakes->Tesseract().frame.quiet = true;  // no call log to grow over millions of runs
    // Kept for the whole run, like the fakes.
    static const vantor::test::TTempFolder scratch{"vantor-fuzz"};
    GTessdata = scratch.Folder("tessdata").string();
    GWords = scratch.File("words");
    GPatterns = scratch.File("patterns");
    vantor::test::WriteFile(GWords, "word\n");
    vantor::test::WriteFile(GPatterns, "\\d\\d\n");
    // The back end's documents are made in a private folder of TMPDIR: this run's.
    setenv("TMPDIR", scratch.Folder("tmp").string().c_str(), 1);
    GShared = vantor::platform::TSharedBytes::Create(vantor::test::FakeImageBytes(4, 3));
    Check(GShared != nullptr, "cannot make a shared copy");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    std::span<const std::uint8_t> rest(Data, Size);
    const auto readSome = [&rest](std::uint8_t* Buffer, std::size_t Wanted) {
        const std::size_t taken = std::min(Wanted, rest.size());
        std::copy_n(rest.begin(), taken, Buffer);
        rest = rest.subspan(taken);
        return taken;
    };
    std::vector<TFrame> sent;
    std::atomic<std::uint64_t> cancelled{0};
    vantor::worker::TWorkerService service(
        [&sent](TWriter& Frame) { sent.push_back(Received(Frame)); },
        [](std::string, std::string) { return TReusedBackEnd::Open(); }, cancelled);
    TFrame frame;
    while (HoldsFrame(rest) && ReadFrame(readSome, frame)) {
        CheckReading(frame);
        std::uint64_t sequence = 0;
        TKind kind{};
        try {
            TFrame copy = frame;
            const TReader header(copy);
            if (header.Kind() == TKind::Cancel) {
                cancelled = header.Sequence();
                continue;
            }
            sequence = header.Sequence();
            kind = header.Kind();
        } catch (const Exception&) {
            // Too short for a header: the reply says so, under sequence number 0.
        }
        sent.clear();
        TFrame served = KeptInside(frame);
        const bool goOn = service.Serve(served, HandleFor(kind), [] {});
        CheckReplies(sent, sequence, kind);
        if (!goOn) {
            break;  // the worker ends after a failed allocation
        }
    }
    GFakes->ClearLog();
    return 0;
}
