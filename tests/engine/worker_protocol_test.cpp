// SPDX-License-Identifier: Apache-2.0
// The isolated engine's channel: every record and message, each field set to a value other
// than its default (and each field of the records and list items inside it), arrives as it
// was written; a frame that ends early, runs on, or carries an exception of an unknown class
// is read as the channel promises.
#include <gtest/gtest.h>

#include <cstdint>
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

// Writes `Record`, reads it back and hands what was read to `Use` while the frame lives: a
// byte string read is a view into the frame.
template <class T, class TUse>
void RoundTrip(const T& Record, TUse&& Use) {
    isolated::TWriter writer(isolated::TKind::Done, 42);
    writer.Put(Record);
    const std::vector<std::uint8_t>& frame = writer.Frame();
    isolated::TReader reader{std::span(frame).subspan(sizeof(std::uint64_t))};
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
    EXPECT_EQ(isolated::kKinds.size(), requests + 5) << "every request and the five other frames";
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

// A request's large byte strings are sent from the caller's memory, not copied into the frame;
// the bytes on the channel are the same.
TEST(WorkerProtocol, LargeByteStringsAreSentFromWhereTheyAre) {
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
}

TEST(WorkerProtocol, FramesThatDoNotFitTheirFieldsAreMalformed) {
    const std::vector<std::uint8_t> frame = Written(FullResult());
    const std::span<const std::uint8_t> body = std::span(frame).subspan(sizeof(std::uint64_t));
    const auto read = [](std::span<const std::uint8_t> Body) {
        isolated::TReader reader(Body);
        reader.Get<TOcrResult>();
        reader.CheckEnd();
    };
    ExpectThrowMessage<ocr::ETesseractError>([&] { read(body.first(body.size() - 1)); },
                                             isolated::kMalformedMessage);
    ExpectThrowMessage<ocr::ETesseractError>([&] { isolated::TReader(body.first(3)); },
                                             isolated::kMalformedMessage);
    std::vector<std::uint8_t> longer(body.begin(), body.end());
    longer.push_back(0);
    ExpectThrowMessage<ocr::ETesseractError>([&] { read(longer); }, isolated::kMalformedMessage);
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
