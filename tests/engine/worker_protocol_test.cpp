// SPDX-License-Identifier: Apache-2.0
// The isolated engine's channel: every record and message, each field set to a value other
// than its default (and each field of the records and list items inside it), arrives as it
// was written; a frame that ends early, runs on, or carries an exception of an unknown class
// is read as the channel promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "engine/isolated/worker_protocol.h"
#include "tests/support/expect_throw.h"
#include "tests/support/full_records.h"
#include "tests/support/record_fields.h"
#include "tests/support/record_printers.h"
#include "vantor/ocr/errors.h"

// Records as a change of the request list would make them, for the version's tests.
namespace vantor::ocr::isolated {
namespace {
struct TSetVariableWithMore {
    std::string Name;
    std::string Value;
    std::int32_t Extra = 0;
};
struct TLoadEncodedReordered {
    std::int32_t DPI = 0;
    std::span<const std::uint8_t> Bytes;
    std::int32_t Page = 0;
    bool Keep = false;
};
struct TRotateImageShort {
    std::int16_t Degrees = 0;
};
// TRect without its bottom, inside an otherwise unchanged TRecognize.
struct TRectWithoutBottom {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
};
struct TRecognizeOfAnotherRect {
    bool Token = false;
    TRectWithoutBottom Rect;
    TOcrOptions Options;
};
struct TNewRequest {
    std::string Name;
};
}  // namespace
template <>
inline constexpr auto kFields<TSetVariableWithMore> = std::tuple(&TSetVariableWithMore::Name,
                                                                 &TSetVariableWithMore::Value,
                                                                 &TSetVariableWithMore::Extra);
template <>
inline constexpr auto kFields<TLoadEncodedReordered> = std::tuple(&TLoadEncodedReordered::DPI,
                                                                  &TLoadEncodedReordered::Bytes,
                                                                  &TLoadEncodedReordered::Page,
                                                                  &TLoadEncodedReordered::Keep);
template <>
inline constexpr auto kFields<TRotateImageShort> = std::tuple(&TRotateImageShort::Degrees);
template <>
inline constexpr auto kFields<TRectWithoutBottom> = std::tuple(&TRectWithoutBottom::Left,
                                                               &TRectWithoutBottom::Top,
                                                               &TRectWithoutBottom::Right);
template <>
inline constexpr auto kFields<TRecognizeOfAnotherRect> =
    std::tuple(&TRecognizeOfAnotherRect::Token, &TRecognizeOfAnotherRect::Rect,
               &TRecognizeOfAnotherRect::Options);
template <>
inline constexpr auto kFields<TNewRequest> = std::tuple(&TNewRequest::Name);
}  // namespace vantor::ocr::isolated

namespace vantor::test {
namespace {

namespace isolated = ocr::isolated;
using ocr::TOcrOptions;
using ocr::TOcrResult;
using ocr::TRect;

const std::vector<std::uint8_t> kBytes = {1, 2, 3, 250};

// Messages have no comparison: what they read back writes the same bytes.
template <class T>
std::vector<std::uint8_t> Written(const T& Record) {
    return isolated::TWriter(isolated::TKind::Done, 1).Put(Record).Frame();
}

template <class T>
bool Same(const T& A, const T& B) {
    if constexpr (std::is_same_v<T, std::span<const std::uint8_t>>) {
        return std::ranges::equal(A, B);
    } else if constexpr (requires { A == B; }) {
        return A == B;
    } else {
        return Written(A) == Written(B);
    }
}

// Fails for each field of a request's list that still holds the value of a default-made
// request, so that a field added to a list cannot go untested here. (Records of the page go
// through the kit's ExpectEveryFieldSet, which looks into nested records and list items.)
template <class T>
void ExpectEveryListedFieldSet(const T& Record, const std::string& Name) {
    const T made{};
    const auto given = isolated::Fields(Record);
    const auto defaults = isolated::Fields(made);
    constexpr std::size_t count = std::tuple_size_v<decltype(given)>;
    const std::vector<bool> unset = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::vector<bool>{Same(std::get<I>(given), std::get<I>(defaults))...};
    }
    (std::make_index_sequence<count>{});
    for (std::size_t i = 0; i < unset.size(); ++i) {
        EXPECT_FALSE(unset[i]) << Name << ": field " << i << " holds its default";
    }
}

// Reads one frame from `Channel`, as an end reads it from its channel; false where
// ReadFrame refuses it.
bool Received(std::span<const std::uint8_t> Channel, isolated::TFrame& Frame) {
    const auto readSome = [&Channel](std::uint8_t* Buffer, std::size_t Size) {
        const std::size_t got = std::min(Size, Channel.size());
        std::copy_n(Channel.begin(), got, Buffer);
        Channel = Channel.subspan(got);
        return got;
    };
    return isolated::ReadFrame(readSome, Frame);
}

// Writes `Record`, reads it back and hands what was read to `Use` while the frame lives: a
// byte string read is a view into the frame.
template <class T, class TUse>
void RoundTrip(const T& Record, TUse&& Use) {
    isolated::TWriter writer(isolated::TKind::Done, 42);
    writer.Put(Record);
    isolated::TFrame frame;
    ASSERT_TRUE(Received(writer.Frame(), frame));
    isolated::TReader reader(frame);
    EXPECT_EQ(reader.Kind(), isolated::TKind::Done);
    EXPECT_EQ(reader.Sequence(), 42U);
    T read{};
    reader.Get(read);
    reader.CheckEnd();
    Use(read);
}

template <class T>
T RoundTrip(const T& Record) {
    T result{};
    RoundTrip(Record, [&](const T& Read) { result = Read; });
    return result;
}

const TRect kRect{1, 2, 30, 40};

// The records compare whole, nested records and list items included (their operator==).
TEST(WorkerProtocol, EveryRecordArrivesWithEveryField) {
    ExpectEveryFieldSet(kRect, "TRect");
    EXPECT_EQ(RoundTrip(kRect), kRect);
    ExpectEveryFieldSet(FullOptions(), "TOcrOptions");
    EXPECT_EQ(RoundTrip(FullOptions()), FullOptions());
    ExpectEveryFieldSet(FullWord(), "TOcrWord");
    EXPECT_EQ(RoundTrip(FullWord()), FullWord());
    ExpectEveryFieldSet(FullResult(), "TOcrResult");
    EXPECT_EQ(RoundTrip(FullResult()), FullResult());
    const ocr::TEngineState state{true, 640, 480, 3, 200};
    ExpectEveryFieldSet(state, "TEngineState");
    EXPECT_EQ(RoundTrip(state), state);
    const isolated::TError error{7, "Stream"};
    ExpectEveryFieldSet(error, "TError");
    EXPECT_EQ(RoundTrip(error).Message, "Stream");
    EXPECT_EQ(RoundTrip(error).Id, 7);
}

// A record of each request and reply, every field set; a request or reply added to the list
// without one here does not compile.
template <class T>
T Sample() {
    if constexpr (std::tuple_size_v<decltype(isolated::Fields(std::declval<T&>()))> == 0) {
        return T{};
    } else if constexpr (std::is_same_v<T, isolated::TOpen>) {
        return {"libtesseract.so.5", "liblept.so.5"};
    } else if constexpr (std::is_same_v<T, isolated::TInitialize>) {
        return {ocr::TOcrSettings{"/data",
                                  "deu+eng",
                                  ocr::TTessEngineMode::temLSTM,
                                  {{"load_system_dawg", "0"}, {"a", "b"}},
                                  "/words.txt",
                                  "/patterns.txt",
                                  {"/digits.cfg", "/quiet.cfg"}}};
    } else if constexpr (std::is_same_v<T, isolated::TSetVariable>) {
        return {"debug_file", "/dev/null"};
    } else if constexpr (std::is_same_v<T, isolated::TLoadPixels>) {
        return {ocr::TPixelImage{kBytes, 2, 2, 1, 2, 300}};
    } else if constexpr (std::is_same_v<T, isolated::TLoadEncoded>) {
        return {kBytes, 300, 2, true};
    } else if constexpr (std::is_same_v<T, isolated::TLoadKeptPage>) {
        return {300, 2};
    } else if constexpr (std::is_same_v<T, isolated::TLoadSharedPage>) {
        return {std::uint64_t{1} << 32, 300, 2};
    } else if constexpr (std::is_same_v<T, isolated::TRecognize>) {
        return {true, kRect, FullOptions()};
    } else if constexpr (std::is_same_v<T, isolated::TBeginDocument>) {
        return {{ocr::TOcrDocumentFormat::dfPDF, ocr::TOcrDocumentFormat::dfALTO}, "page.tif"};
    } else if constexpr (std::is_same_v<T, isolated::TRenderDocumentPage>) {
        return {{ocr::TOcrDocumentFormat::dfHOCR, ocr::TOcrDocumentFormat::dfText}, 3, "page.tif"};
    } else if constexpr (std::is_same_v<T, isolated::TRotateImage>) {
        return {180};
    } else if constexpr (std::is_same_v<T, isolated::TSkewAngle>) {
        return {-2.75F};
    } else if constexpr (std::is_same_v<T, isolated::TText>) {
        return {"5.3.0"};
    } else if constexpr (std::is_same_v<T, TOcrResult>) {
        return FullResult();
    } else if constexpr (std::is_same_v<T, isolated::TDocuments>) {
        return {{{ocr::TOcrDocumentFormat::dfTSV, "level\tpage_num\n"}}};
    } else if constexpr (std::is_same_v<T, ocr::TOcrOrientation>) {
        return {270, 90, 3.5F, "Latin", 1.25F};
    } else if constexpr (std::is_same_v<T, isolated::TLanguages>) {
        return {{"deu", "eng"}};
    } else {
        static_assert(sizeof(T) == 0, "a request or reply without a sample");
    }
}

TEST(WorkerProtocol, EveryRequestArrivesWithEveryField) {
    const auto check = [](const auto& Request, const std::string& Name) {
        ExpectEveryListedFieldSet(Request, Name);
        RoundTrip(Request,
                  [&](const auto& Read) { EXPECT_EQ(Written(Read), Written(Request)) << Name; });
    };
    check(isolated::THello{isolated::kMagic + 1, 5}, "THello");
    check(ocr::TPixelImage{kBytes, 2, 2, 1, 2, 300}, "TPixelImage");
    isolated::ForEachRequest([&](auto Entry) {
        using TEntry = decltype(Entry);
        const std::string kind = std::to_string(static_cast<int>(TEntry::Kind));
        check(Sample<typename TEntry::TRequest>(), "request " + kind);
        check(Sample<typename TEntry::TReply>(), "reply to " + kind);
    });
}

// The version of this build's request list with one request's entry changed by `Change`,
// which visits what stands in the entry's place: the entry itself, another, several or none.
template <class TChange>
std::uint32_t VersionWith(TChange Change) {
    return isolated::VersionOf([&Change](auto&& Visit) {
        isolated::ForEachRequest([&](auto Entry) { Change(Entry, Visit); });
    });
}

// Puts `TReplacement` (an entry, or nothing for void) in the place of the entry of `TRequest`.
template <class TRequest, class TReplacement, bool KeepTheEntry = false>
auto Replace() {
    return [](auto Entry, auto& Visit) {
        if constexpr (std::is_same_v<typename decltype(Entry)::TRequest, TRequest>) {
            if constexpr (KeepTheEntry) {
                Visit(Entry);
            }
            if constexpr (!std::is_void_v<TReplacement>) {
                Visit(TReplacement{});
            }
        } else {
            Visit(Entry);
        }
    };
}

template <isolated::TKind Kind, class TRequest, class TReply>
using TEntry = isolated::TRequestEntry<Kind, TRequest, TReply, nullptr>;
using isolated::TKind;

// Whatever changes what a frame holds changes the version: a field more, fields in another
// order, a field's type, a record inside a request, a kind's number, a reply, a request
// dropped or added. Each change gives a version of its own.
TEST(WorkerProtocol, VersionFollowsTheRequestListAndEveryFieldList) {
    EXPECT_EQ(isolated::VersionOf(isolated::ForEachRequest), isolated::Version());
    struct TChanged {
        const char* Change;
        std::uint32_t Version;
    };
    const TChanged changed[] = {
        {"SetVariable has one field more",
         VersionWith(Replace<isolated::TSetVariable,
                             TEntry<TKind::SetVariable, isolated::TSetVariableWithMore,
                                    isolated::TNothing>>())},
        {"LoadEncoded's first two fields swap places",
         VersionWith(Replace<isolated::TLoadEncoded,
                             TEntry<TKind::LoadEncoded, isolated::TLoadEncodedReordered,
                                    isolated::TNothing>>())},
        {"RotateImage's degrees take 16 bits",
         VersionWith(
             Replace<isolated::TRotateImage, TEntry<TKind::RotateImage, isolated::TRotateImageShort,
                                                    isolated::TNothing>>())},
        {"the rectangle inside Recognize loses a field",
         VersionWith(
             Replace<isolated::TRecognize,
                     TEntry<TKind::Recognize, isolated::TRecognizeOfAnotherRect, TOcrResult>>())},
        {"SetVariable takes number 30",
         VersionWith(
             Replace<isolated::TSetVariable, TEntry<static_cast<TKind>(30), isolated::TSetVariable,
                                                    isolated::TNothing>>())},
        {"Version replies with nothing",
         VersionWith(Replace<isolated::TVersion,
                             TEntry<TKind::Version, isolated::TVersion, isolated::TNothing>>())},
        {"LoadedLanguages is dropped", VersionWith(Replace<isolated::TLoadedLanguages, void>())},
        {"a request is added after LoadedLanguages",
         VersionWith(
             Replace<isolated::TLoadedLanguages,
                     TEntry<static_cast<TKind>(200), isolated::TNewRequest, isolated::TText>,
                     true>())},
    };
    for (std::size_t i = 0; i < std::size(changed); ++i) {
        EXPECT_NE(changed[i].Version, isolated::Version()) << changed[i].Change;
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_NE(changed[i].Version, changed[j].Version)
                << changed[i].Change << " / " << changed[j].Change;
        }
    }
}

// Every frame's kind byte names one kind: the list's requests among themselves and beside
// the frames that are not requests. The check itself catches a number given twice.
TEST(WorkerProtocol, EveryKindHasANumberOfItsOwn) {
    EXPECT_TRUE(isolated::KindsAreUnique(isolated::kKinds));
    std::size_t requests = 0;
    isolated::ForEachRequest([&requests](auto) { ++requests; });
    EXPECT_EQ(isolated::kKinds.size(), requests + 6) << "every request and the six other frames";
    struct TKindsCase {
        std::vector<TKind> Kinds;
        bool Unique;
    };
    const TKindsCase cases[] = {
        {{TKind::Hello, TKind::Done, TKind::Open}, true},
        {{}, true},
        {{TKind::Open, TKind::Initialize, TKind::Open}, false},  // a request listed twice
        {{TKind::Cancel, TKind::Recognize, static_cast<TKind>(20)}, false},  // Cancel's number
        {{TKind::Hello, static_cast<TKind>(1)}, false},  // adjacent, the first two
    };
    for (const TKindsCase& row : cases) {
        EXPECT_EQ(isolated::KindsAreUnique(row.Kinds), row.Unique) << row.Kinds.size();
    }
}

// A frame's large byte strings are sent from the caller's memory, not copied into the frame,
// and received each into a string of its own, which a text read takes over; the bytes on the
// channel are the same either way.
TEST(WorkerProtocol, LargeByteStringsAreSentFromWhereTheyAreAndReceivedIntoTheirOwn) {
    const std::vector<std::uint8_t> pixels(512 * 256, 7);
    const isolated::TLoadPixels request{ocr::TPixelImage{pixels, 512, 256, 1, 512, 300}};
    const std::vector<std::uint8_t> copied =
        isolated::TWriter(isolated::TKind::LoadPixels, 1).Put(request).Frame();
    isolated::TWriter gathered = isolated::RequestWriter(request, 1);
    std::vector<std::uint8_t> sent;
    bool fromTheCaller = false;
    for (const std::span<const std::uint8_t> part : gathered.Parts()) {
        fromTheCaller = fromTheCaller || part.data() == pixels.data();
        sent.insert(sent.end(), part.begin(), part.end());
    }
    EXPECT_TRUE(fromTheCaller);
    EXPECT_EQ(sent, copied);
    isolated::TFrame frame;
    ASSERT_TRUE(Received(sent, frame));
    EXPECT_LT(frame.Fields.size(), 100U);
    ASSERT_EQ(frame.LargeBytes.size(), 1U);
    isolated::TReader reader(frame);
    const auto read = reader.Get<isolated::TLoadPixels>();
    reader.CheckEnd();
    EXPECT_EQ(static_cast<const void*>(read.Image.Pixels.data()), frame.LargeBytes[0].data());
    EXPECT_TRUE(std::ranges::equal(read.Image.Pixels, pixels));

    // Two documents of a reply, the large one between small fields, the last one at the edge.
    const isolated::TDocuments documents{
        {{ocr::TOcrDocumentFormat::dfPDF, std::string(3 << 20, 'p')},
         {ocr::TOcrDocumentFormat::dfText, "text"},
         {ocr::TOcrDocumentFormat::dfHOCR, std::string(isolated::kLargeBytes, 'h')}}};
    isolated::TWriter reply(isolated::TKind::Done, 2, true);
    reply.Put(ocr::TEngineState{}).Put(documents);
    sent.clear();
    for (const std::span<const std::uint8_t> part : reply.Parts()) {
        sent.insert(sent.end(), part.begin(), part.end());
    }
    ASSERT_TRUE(Received(sent, frame));
    ASSERT_EQ(frame.LargeBytes.size(), 2U);
    const char* received = frame.LargeBytes[0].data();
    isolated::TReader replied(frame);
    replied.Get<ocr::TEngineState>();
    const auto arrived = replied.Get<isolated::TDocuments>();
    replied.CheckEnd();
    EXPECT_TRUE(arrived.Documents == documents.Documents);
    EXPECT_EQ(arrived.Documents[0].Bytes.data(), received) << "taken over, not copied";
}

// A frame from the channel: its length, its fields part's length, the fields part, then each
// large byte string's count and bytes.
std::vector<std::uint8_t> FrameOf(std::uint64_t Length, std::uint64_t Fields,
                                  const std::vector<std::uint8_t>& Rest) {
    std::vector<std::uint8_t> frame(2 * sizeof(std::uint64_t));
    std::memcpy(frame.data(), &Length, sizeof Length);
    std::memcpy(frame.data() + sizeof Length, &Fields, sizeof Fields);
    frame.insert(frame.end(), Rest.begin(), Rest.end());
    return frame;
}

// The parts one after the other; a number stands for its 8 bytes.
std::vector<std::uint8_t> Joined(std::initializer_list<std::vector<std::uint8_t>> Parts) {
    std::vector<std::uint8_t> joined;
    for (const std::vector<std::uint8_t>& part : Parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}
std::vector<std::uint8_t> CountOf(std::uint64_t Value) {
    std::vector<std::uint8_t> bytes(sizeof Value);
    std::memcpy(bytes.data(), &Value, sizeof Value);
    return bytes;
}

// A frame whose parts do not add up to its length is refused as it is read.
TEST(WorkerProtocol, FramesWhosePartsDoNotAddUpAreRefused) {
    const std::vector<std::uint8_t> fields(9, 1);  // a kind and a sequence number
    const std::vector<std::uint8_t> large(isolated::kLargeBytes, 'x');
    const std::uint64_t whole = 8 + 9 + 8 + large.size();
    const struct {
        const char* Case;
        std::vector<std::uint8_t> Channel;
        bool Read;
    } cases[] = {
        {"fields alone", FrameOf(8 + 9, 9, fields), true},
        {"a large string after the fields",
         FrameOf(whole, 9, Joined({fields, CountOf(large.size()), large})), true},
        {"no fields part", FrameOf(8, 0, {}), false},
        {"a fields part beyond the frame", FrameOf(8 + 9, 10, Joined({fields, CountOf(0)})), false},
        {"a large string beyond the frame",
         FrameOf(whole - 1, 9, Joined({fields, CountOf(large.size()), large})), false},
        {"too little left for a count", FrameOf(8 + 9 + 4, 9, Joined({fields, CountOf(0)})), false},
        {"the channel ends inside a large string",
         FrameOf(whole, 9,
                 Joined({fields, CountOf(large.size()), std::vector<std::uint8_t>(100, 'x')})),
         false},
    };
    for (const auto& row : cases) {
        isolated::TFrame frame;
        EXPECT_EQ(Received(row.Channel, frame), row.Read) << row.Case;
    }
}

TEST(WorkerProtocol, FramesThatDoNotFitTheirFieldsAreMalformed) {
    const std::vector<std::uint8_t> frame = Written(FullResult());
    const std::span<const std::uint8_t> body = std::span(frame).subspan(2 * sizeof(std::uint64_t));
    const auto read = [](std::span<const std::uint8_t> Body, std::vector<std::string> Large = {}) {
        isolated::TFrame received{{Body.begin(), Body.end()}, std::move(Large)};
        isolated::TReader reader(received);
        reader.Get<TOcrResult>();
        reader.CheckEnd();
    };
    read(body);
    ExpectThrowMessage<ocr::ETesseractError>([&] { read(body.first(body.size() - 1)); },
                                             isolated::kMalformedMessage);
    ExpectThrowMessage<ocr::ETesseractError>(
        [&] {
            isolated::TFrame three{{body.begin(), body.begin() + 3}, {}};
            isolated::TReader reader(three);
        },
        isolated::kMalformedMessage);
    std::vector<std::uint8_t> longer(body.begin(), body.end());
    longer.push_back(0);
    ExpectThrowMessage<ocr::ETesseractError>([&] { read(longer); }, isolated::kMalformedMessage);
    // A large byte string more than the fields read, or missing, or of another count.
    ExpectThrowMessage<ocr::ETesseractError>(
        [&] { read(body, {std::string(isolated::kLargeBytes, 'x')}); },
        isolated::kMalformedMessage);
    TOcrResult large;
    large.Text = std::string(isolated::kLargeBytes, 't');
    const std::vector<std::uint8_t> largeFrame = Written(large);
    isolated::TFrame split;
    ASSERT_TRUE(Received(largeFrame, split));
    const std::span<const std::uint8_t> fields = split.Fields;
    read(fields, split.LargeBytes);
    ExpectThrowMessage<ocr::ETesseractError>([&] { read(fields); }, isolated::kMalformedMessage);
    ExpectThrowMessage<ocr::ETesseractError>(
        [&] { read(fields, {std::string(isolated::kLargeBytes + 1, 't')}); },
        isolated::kMalformedMessage);
}

TEST(WorkerProtocol, ExceptionsCrossAsTheirOwnClass) {
    ExpectThrowMessage<ocr::EFileNotFoundException>(
        [] {
            try {
                throw ocr::EFileNotFoundException("File not found");
            } catch (...) {
                isolated::ThrowError(isolated::CurrentError());
            }
        },
        "File not found");
    // An id this build does not know is the engine's failure.
    ExpectThrowMessage<ocr::ETesseractError>(
        [] {
            isolated::ThrowError(isolated::TError{900, "from a newer worker"});
        },
        "from a newer worker");
    EXPECT_THROW(isolated::ThrowError(isolated::TError{isolated::kBadAlloc, ""}), std::bad_alloc);
}

}  // namespace
}  // namespace vantor::test
