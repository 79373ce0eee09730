// SPDX-License-Identifier: Apache-2.0
// Writes the seeds of the worker fuzz targets in this build's protocol, so that they stay
// valid as the protocol changes: `fuzz_seeds FOLDER` fills FOLDER/replies with a worker's
// greeting and answer to every request (Done with a reply whose fields are all set, Failed
// with every exception class, an unknown one and a failed allocation, progress before the
// reply) and FOLDER/requests with what an engine sends: Open, Initialize and an image, then
// each request with its fields set, and one session of every request.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/isolated/worker_protocol.h"
#include "fuzz/worker_replies_input.h"
#include "tests/support/fake_images.h"
#include "tests/support/full_records.h"

namespace {

using namespace vantor::ocr;
using namespace vantor::ocr::isolated;
using vantor::fuzz::kReplySequence;
using TBytes = std::vector<std::uint8_t>;

const std::uint8_t kPixels[] = {0, 64, 128, 255, 1, 2, 3, 4};
// An image in the fake Leptonica's format.
const std::vector<std::uint8_t> kEncoded = vantor::test::FakeImageBytes(4, 3);

// A record of every request and reply with its fields set.
template <class T>
T Sample() {
    if constexpr (std::is_same_v<T, TOpen>) {
        return {"libtesseract.so.5", "liblept.so.5"};
    } else if constexpr (std::is_same_v<T, TInitialize>) {
        return {TOcrSettings{"/tessdata",
                             "deu+eng",
                             TTessEngineMode::temLSTM,
                             {{"load_system_dawg", "0"}},
                             "/words",
                             "/patterns",
                             {"hocr"}}};
    } else if constexpr (std::is_same_v<T, TSetVariable>) {
        return {"tessedit_char_whitelist", "0123456789"};
    } else if constexpr (std::is_same_v<T, TLoadPixels>) {
        return {TPixelImage{kPixels, 2, 2, 1, 4, 300}};
    } else if constexpr (std::is_same_v<T, TLoadEncoded>) {
        return {kEncoded, 300, 0, true};
    } else if constexpr (std::is_same_v<T, TLoadKeptPage>) {
        return {300, 0};
    } else if constexpr (std::is_same_v<T, TLoadSharedPage>) {
        return {kEncoded.size(), 300, 0};
    } else if constexpr (std::is_same_v<T, TRecognize>) {
        return {true, TRect{1, 2, 30, 40}, vantor::test::FullOptions()};
    } else if constexpr (std::is_same_v<T, TBeginDocument>) {
        return {{TOcrDocumentFormat::dfText, TOcrDocumentFormat::dfPDF}, "page.tif"};
    } else if constexpr (std::is_same_v<T, TRenderDocumentPage>) {
        return {{TOcrDocumentFormat::dfHOCR, TOcrDocumentFormat::dfTSV}, 2, "page.tif"};
    } else if constexpr (std::is_same_v<T, TRotateImage>) {
        return {90};
    } else if constexpr (std::is_same_v<T, TSkewAngle>) {
        return {-1.5F};
    } else if constexpr (std::is_same_v<T, TText>) {
        return {"5.3.0"};
    } else if constexpr (std::is_same_v<T, TOcrResult>) {
        return vantor::test::FullResult();
    } else if constexpr (std::is_same_v<T, TDocuments>) {
        return {{vantor::test::FullDocument(), vantor::test::FullDocument()}};
    } else if constexpr (std::is_same_v<T, TOcrOrientation>) {
        return vantor::test::FullOrientation();
    } else if constexpr (std::is_same_v<T, TLanguages>) {
        return {{"deu", "eng", "osd"}};
    } else {
        static_assert(std::is_empty_v<T>, "a record with fields needs a sample");
        return {};
    }
}

TBytes WithLength(TWriter& Writer) {
    return Writer.Frame();
}

// A request's frame, with its length.
template <class TRequest>
TBytes Request(const TRequest& Record, std::uint64_t Sequence) {
    TWriter writer(kKindOf<TRequest>, Sequence);
    writer.Put(Record);
    return writer.Frame();
}

// Open, Initialize and a loaded image: where the engine's other requests start from.
TBytes SessionStart() {
    TBytes input = Request(Sample<TOpen>(), 1);
    TInitialize initialize = Sample<TInitialize>();
    initialize.Settings.Languages = "eng";
    const TBytes initialized = Request(initialize, 2);
    input.insert(input.end(), initialized.begin(), initialized.end());
    const TBytes loaded = Request(Sample<TLoadPixels>(), 3);
    input.insert(input.end(), loaded.begin(), loaded.end());
    return input;
}

void Write(const std::filesystem::path& File, const TBytes& Bytes) {
    std::ofstream out(File, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Bytes.data()),
              static_cast<std::streamsize>(Bytes.size()));
    if (!out) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", File.c_str());
        std::exit(1);
    }
}

void Append(TBytes& To, const TBytes& Bytes) {
    To.insert(To.end(), Bytes.begin(), Bytes.end());
}

// The input's head and the greeting, for the request at `Place` in the list.
TBytes Opening(std::size_t Place, std::uint8_t Flags) {
    TBytes input{static_cast<std::uint8_t>(Place), Flags};
    TWriter hello(TKind::Hello, 0);
    hello.Put(THello{kMagic, Version()});
    Append(input, WithLength(hello));
    return input;
}

TEngineState State() {
    return TEngineState{true, 640, 480, 3, 300};
}

TBytes Failed(const TError& Error) {
    TWriter failed(TKind::Failed, kReplySequence);
    failed.Put(State()).Put(Error);
    return WithLength(failed);
}

TBytes Progress(std::int32_t Percent) {
    TWriter progress(TKind::Progress, kReplySequence);
    progress.Put(TProgress{Percent});
    return WithLength(progress);
}

#define VANTOR_OCR_EXCEPTION(name, base, id) id,
constexpr std::uint16_t kErrorIds[] = {
    0,
#include "vantor/ocr/exceptions.inc"
    999,  // no class has it
    kBadAlloc,
};
#undef VANTOR_OCR_EXCEPTION

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder / "replies");
    std::filesystem::create_directories(folder / "requests");
    std::size_t place = 0;
    TBytes session = SessionStart();
    std::uint64_t sequence = 4;
    ForEachRequest([&](auto Entry) {
        using TEntry = decltype(Entry);
        const std::string name = std::to_string(static_cast<int>(TEntry::Kind));

        TBytes requests = SessionStart();
        Append(requests, Request(Sample<typename TEntry::TRequest>(), 4));
        Write(folder / "requests" / name, requests);
        if constexpr (TEntry::Kind != TKind::Open && TEntry::Kind != TKind::Close) {
            Append(session, Request(Sample<typename TEntry::TRequest>(), sequence++));
        }

        TWriter done(TKind::Done, kReplySequence);
        done.Put(State()).Put(Sample<typename TEntry::TReply>());
        TBytes input = Opening(place, 0);
        Append(input, Progress(10));
        Append(input, Progress(100));
        Append(input, WithLength(done));
        Write(folder / "replies" / (name + "-done"), input);

        input = Opening(place, vantor::fuzz::kWithMemoryLimit);
        Append(input, Failed({kBadAlloc, "Out of memory"}));
        Write(folder / "replies" / (name + "-out-of-memory"), input);
        ++place;
    });
    // Every request in one session, the document's pages among them, and a Cancel.
    Append(session, Request(TBeginDocument{{TOcrDocumentFormat::dfText}, "page"}, sequence++));
    TRecognize page = Sample<TRecognize>();
    page.Options.AddToDocument = true;
    Append(session, Request(page, sequence++));
    TWriter cancel(TKind::Cancel, sequence);
    Append(session, WithLength(cancel));
    Append(session, Request(page, sequence++));
    Append(session, Request(TEndDocument{}, sequence++));
    Append(session, Request(TClose{}, sequence++));
    Write(folder / "requests" / "session", session);
    // Every class of failure, in the reply to one request.
    for (const std::uint16_t id : kErrorIds) {
        TBytes input = Opening(0, 0);
        Append(input, Failed({id, "Failure " + std::to_string(id)}));
        Write(folder / "replies" / ("failed-" + std::to_string(id)), input);
    }
    return 0;
}
