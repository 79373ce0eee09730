// SPDX-License-Identifier: Apache-2.0
// The messages between an isolated engine and its worker process.
//
// A frame is an 8-byte length (of what follows, native byte order: both ends run on one
// machine), the 8-byte length of its fields part, and the fields part: a kind byte and the
// 8-byte sequence number of the request it belongs to, then the message's fields: integers in
// native byte order, floats as their bits, texts, byte strings and lists as an 8-byte count
// and their items. A large byte string (kLargeBytes and more) is its count alone there; its
// bytes follow the fields part, each large string in its fields' order as its 8-byte count and
// its bytes. So either end sends a large string (an image, a document) from where it is, and
// receives it straight into a buffer of its own, never through a copy of the whole frame.
//
// The worker speaks first (THello); then the engine sends one request at a time and reads
// frames until the reply (Done or Failed) with the request's sequence number. Only Cancel may
// be sent while a request is under way.
//
// Every record and message lists its fields once, in its kFields: writing, reading and the
// protocol's version all walk that list, so a field cannot be sent without being read, and a
// change of any list is a new protocol version. The requests are listed once, in
// worker_requests.inc, with their kind, reply and the back-end method that serves them: the
// kinds, the version and the worker's dispatch all follow from that list.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/engine_back_end.h"
#include "vantor/ocr/settings.h"
#include "vantor/ocr/types.h"

namespace vantor::ocr::isolated {

// "VOCW": what the worker's first frame begins with.
inline constexpr std::uint32_t kMagic = 0x57434f56;
// The largest frame either end accepts: an image of the largest size the engine loads,
// with room for the fields around it.
inline constexpr std::uint64_t kMaxFrame = (std::uint64_t{1} << 31) + 4096;
// From this count on a byte string travels after the fields part of its frame.
inline constexpr std::uint64_t kLargeBytes = std::uint64_t{64} << 10;

// A frame as it was read (without its length): its fields part, and its large byte strings in
// their order, which TReader hands on by moving them.
struct TFrame {
    std::vector<std::uint8_t> Fields;
    std::vector<std::string> LargeBytes;
};

enum class TKind : std::uint8_t {
    // Worker to engine.
    Hello = 1,
    Done = 2,      // state, then what the request returns
    Failed = 3,    // state, then the exception
    Progress = 4,  // a recognition's progress, under its sequence number, before its reply
    // The private folder the worker holds from now on (a TText: its full path, "" for none),
    // under the sequence number of the request that made or removed it, before its reply.
    Folder = 5,
    // Engine to worker: Cancel, whose sequence number is the recognition's to stop, and the
    // requests.
    Cancel = 20,
#define VANTOR_OCR_REQUEST(Kind, Number, Request, Reply, Method) Kind = Number,
#include "engine/isolated/worker_requests.inc"
#undef VANTOR_OCR_REQUEST
};

// The line a worker prints on its standard error, where the engine finds it, when an
// allocation failed; it ends then.
inline constexpr std::string_view kOutOfMemoryLine = "vantor-ocr-worker: out of memory";

// ---- Records and messages, each with its field list ----

// A record's fields, as member pointers in the order they travel: declared once per record
// below, walked by Fields() for writing, reading and describing. A record without a list does
// not compile.
template <class T>
struct TFieldListMissing : std::false_type {};
template <class T>
inline constexpr auto kFields = [] {
    static_assert(TFieldListMissing<T>::value,
                  "a record that crosses the channel lists its fields");
    return std::tuple<>();
}();

// References to the fields of `Record` (const for a const record).
template <class R>
auto Fields(R& Record) {
    return std::apply([&Record](auto... Member) { return std::tie(Record.*Member...); },
                      kFields<std::remove_const_t<R>>);
}

struct TNothing {};
template <>
inline constexpr auto kFields<TNothing> = std::tuple<>();

template <>
inline constexpr auto kFields<TRect> = std::tuple(&TRect::Left, &TRect::Top, &TRect::Right,
                                                  &TRect::Bottom);
template <>
inline constexpr auto kFields<TOcrOptions> = std::tuple(
    &TOcrOptions::PageSegMode, &TOcrOptions::CharacterWhitelist, &TOcrOptions::CharacterBlacklist,
    &TOcrOptions::TimeoutMS, &TOcrOptions::CollectWords, &TOcrOptions::CollectSymbols,
    &TOcrOptions::CollectChoices, &TOcrOptions::AddToDocument);
template <>
inline constexpr auto kFields<TOcrBaseline> = std::tuple(&TOcrBaseline::X1, &TOcrBaseline::Y1,
                                                         &TOcrBaseline::X2, &TOcrBaseline::Y2);
template <>
inline constexpr auto kFields<TOcrBlock> = std::tuple(&TOcrBlock::Bounds, &TOcrBlock::Type);
template <>
inline constexpr auto kFields<TOcrParagraph> = std::tuple(&TOcrParagraph::Bounds,
                                                          &TOcrParagraph::BlockIndex,
                                                          &TOcrParagraph::Justification,
                                                          &TOcrParagraph::IsListItem,
                                                          &TOcrParagraph::FirstLineIndent);
template <>
inline constexpr auto kFields<TOcrLine> = std::tuple(&TOcrLine::Bounds, &TOcrLine::Baseline,
                                                     &TOcrLine::BlockIndex,
                                                     &TOcrLine::ParagraphIndex);
template <>
inline constexpr auto kFields<TOcrChoice> = std::tuple(&TOcrChoice::Text, &TOcrChoice::Confidence);
template <>
inline constexpr auto kFields<TOcrSymbol> = std::tuple(&TOcrSymbol::Text, &TOcrSymbol::Confidence,
                                                       &TOcrSymbol::Bounds, &TOcrSymbol::Choices);
template <>
inline constexpr auto kFields<TOcrWord> =
    std::tuple(&TOcrWord::Text, &TOcrWord::Confidence, &TOcrWord::FontPointSize, &TOcrWord::Bounds,
               &TOcrWord::BlockIndex, &TOcrWord::ParagraphIndex, &TOcrWord::LineIndex,
               &TOcrWord::Baseline, &TOcrWord::IsFromDictionary, &TOcrWord::Symbols);
template <>
inline constexpr auto kFields<TOcrResult> = std::tuple(&TOcrResult::Name, &TOcrResult::Text,
                                                       &TOcrResult::Confidence, &TOcrResult::Bounds,
                                                       &TOcrResult::Words, &TOcrResult::ElapsedMS,
                                                       &TOcrResult::Blocks, &TOcrResult::Paragraphs,
                                                       &TOcrResult::Lines);
template <>
inline constexpr auto kFields<TEngineState> = std::tuple(&TEngineState::Initialized,
                                                         &TEngineState::Width,
                                                         &TEngineState::Height,
                                                         &TEngineState::PageCount,
                                                         &TEngineState::Resolution);
template <>
inline constexpr auto kFields<TPixelImage> = std::tuple(&TPixelImage::Pixels, &TPixelImage::Width,
                                                        &TPixelImage::Height,
                                                        &TPixelImage::BytesPerPixel,
                                                        &TPixelImage::Stride, &TPixelImage::DPI);

// The worker's greeting.
struct THello {
    std::uint32_t Magic = kMagic;
    std::uint32_t Version = 0;
};
template <>
inline constexpr auto kFields<THello> = std::tuple(&THello::Magic, &THello::Version);

// A failed request: the exception's class (its id, or kBadAlloc) and message.
struct TError {
    std::uint16_t Id = 0;
    std::string Message;
};
template <>
inline constexpr auto kFields<TError> = std::tuple(&TError::Id, &TError::Message);

// A recognition's progress, sent while it runs for a caller with a token.
struct TProgress {
    std::int32_t Percent = 0;
};
template <>
inline constexpr auto kFields<TProgress> = std::tuple(&TProgress::Percent);

// What a text-returning request gives.
struct TText {
    std::string Text;
};
template <>
inline constexpr auto kFields<TText> = std::tuple(&TText::Text);

// The requests' records (their kinds and replies are in worker_requests.inc).
struct TOpen {
    std::string LibraryName;
    std::string LeptonicaName;
};
template <>
inline constexpr auto kFields<TOpen> = std::tuple(&TOpen::LibraryName, &TOpen::LeptonicaName);

template <>
inline constexpr auto kFields<TOcrVariable> = std::tuple(&TOcrVariable::Name, &TOcrVariable::Value);
template <>
inline constexpr auto kFields<TOcrSettings> =
    std::tuple(&TOcrSettings::DataPath, &TOcrSettings::Languages, &TOcrSettings::Mode,
               &TOcrSettings::InitVariables, &TOcrSettings::UserWords, &TOcrSettings::UserPatterns,
               &TOcrSettings::ConfigFiles);

// Settings whose paths are full. Replied with Tesseract's version text.
struct TInitialize {
    TOcrSettings Settings;
};
template <>
inline constexpr auto kFields<TInitialize> = std::tuple(&TInitialize::Settings);

struct TSetVariable {
    std::string Name;
    std::string Value;
};
template <>
inline constexpr auto kFields<TSetVariable> = std::tuple(&TSetVariable::Name, &TSetVariable::Value);

struct TClose {};
struct TClearImage {};
struct TVersion {};
template <>
inline constexpr auto kFields<TClose> = std::tuple<>();
template <>
inline constexpr auto kFields<TClearImage> = std::tuple<>();
template <>
inline constexpr auto kFields<TVersion> = std::tuple<>();

// Pixels the engine has checked: only Stride * Height bytes travel.
struct TLoadPixels {
    TPixelImage Image;
};
template <>
inline constexpr auto kFields<TLoadPixels> = std::tuple(&TLoadPixels::Image);

// With Keep the worker keeps the bytes (until the next load, ClearImage or Close), so that
// LoadKeptPage loads their other pages without their crossing again.
struct TLoadEncoded {
    std::span<const std::uint8_t> Bytes;
    std::int32_t DPI = 0;
    std::int32_t Page = 0;
    bool Keep = false;
};
template <>
inline constexpr auto kFields<TLoadEncoded> = std::tuple(&TLoadEncoded::Bytes, &TLoadEncoded::DPI,
                                                         &TLoadEncoded::Page, &TLoadEncoded::Keep);
struct TLoadKeptPage {
    std::int32_t DPI = 0;
    std::int32_t Page = 0;
};
template <>
inline constexpr auto kFields<TLoadKeptPage> = std::tuple(&TLoadKeptPage::DPI,
                                                          &TLoadKeptPage::Page);
// Kept bytes that the worker maps instead of receiving them: the frame comes with the
// handle of their shared copy (platform::TSharedBytes) of `Size` bytes, which the worker keeps
// as it keeps the bytes of a LoadEncoded with Keep.
struct TLoadSharedPage {
    std::uint64_t Size = 0;
    std::int32_t DPI = 0;
    std::int32_t Page = 0;
};
template <>
inline constexpr auto kFields<TLoadSharedPage> = std::tuple(&TLoadSharedPage::Size,
                                                            &TLoadSharedPage::DPI,
                                                            &TLoadSharedPage::Page);

// A checked recognition; Options.TimeoutMS is what is left of the deadline.
struct TRecognize {
    bool Token = false;  // the caller has a token: Cancel stops it, its progress is sent
    TRect Rect;
    TOcrOptions Options;
};
template <>
inline constexpr auto kFields<TRecognize> = std::tuple(&TRecognize::Token, &TRecognize::Rect,
                                                       &TRecognize::Options);

struct TBeginDocument {
    std::vector<TOcrDocumentFormat> Formats;
    std::string ImageName;
};
template <>
inline constexpr auto kFields<TBeginDocument> = std::tuple(&TBeginDocument::Formats,
                                                           &TBeginDocument::ImageName);

template <>
inline constexpr auto kFields<TOcrDocument> = std::tuple(&TOcrDocument::Format,
                                                         &TOcrDocument::Bytes);
struct TDocuments {
    std::vector<TOcrDocument> Documents;
};
template <>
inline constexpr auto kFields<TDocuments> = std::tuple(&TDocuments::Documents);

struct TEndDocument {};
template <>
inline constexpr auto kFields<TEndDocument> = std::tuple<>();

// The last recognition's parts of a document, as its page `Page`; answered with TDocuments.
struct TRenderDocumentPage {
    std::vector<TOcrDocumentFormat> Formats;
    std::int32_t Page = 0;
    std::string ImageName;
};
template <>
inline constexpr auto kFields<TRenderDocumentPage> = std::tuple(&TRenderDocumentPage::Formats,
                                                                &TRenderDocumentPage::Page,
                                                                &TRenderDocumentPage::ImageName);

template <>
inline constexpr auto kFields<TOcrOrientation> = std::tuple(&TOcrOrientation::Degrees,
                                                            &TOcrOrientation::Rotate,
                                                            &TOcrOrientation::OrientationConfidence,
                                                            &TOcrOrientation::Script,
                                                            &TOcrOrientation::ScriptConfidence);
struct TDetectOrientation {};
template <>
inline constexpr auto kFields<TDetectOrientation> = std::tuple<>();

struct TRotateImage {
    std::int32_t Degrees = 0;
};
template <>
inline constexpr auto kFields<TRotateImage> = std::tuple(&TRotateImage::Degrees);

struct TDeskewImage {};
template <>
inline constexpr auto kFields<TDeskewImage> = std::tuple<>();
// The angle a straightening turned the image by.
struct TSkewAngle {
    float Degrees = 0;
};
template <>
inline constexpr auto kFields<TSkewAngle> = std::tuple(&TSkewAngle::Degrees);

struct TLanguages {
    std::vector<std::string> Names;
};
template <>
inline constexpr auto kFields<TLanguages> = std::tuple(&TLanguages::Names);
struct TLoadedLanguages {};
template <>
inline constexpr auto kFields<TLoadedLanguages> = std::tuple<>();

// ---- The requests, from worker_requests.inc ----

// One request as the list describes it: its kind, record, reply and the back-end method that
// serves it (nullptr: the worker serves it itself). An empty object, handed to visitors.
template <TKind KindValue, class TRequestRecord, class TReplyRecord, auto MethodValue>
struct TRequestEntry {
    static constexpr TKind Kind = KindValue;
    using TRequest = TRequestRecord;
    using TReply = TReplyRecord;
    static constexpr auto Method = MethodValue;
};

// The entry of a request's record; a record that is not in the list has none.
template <class TRequest>
struct TEntryOf;
#define VANTOR_OCR_REQUEST(Kind, Number, Request, Reply, Method) \
    template <>                                                  \
    struct TEntryOf<Request> : TRequestEntry<TKind::Kind, Request, Reply, Method> {};
#include "engine/isolated/worker_requests.inc"
#undef VANTOR_OCR_REQUEST

template <class TRequest>
inline constexpr TKind kKindOf = TEntryOf<TRequest>::Kind;
template <class TRequest>
using TReplyOf = typename TEntryOf<TRequest>::TReply;

// Calls a visitor with every request's entry, in the list's order.
struct TForEachRequest {
    template <class TVisit>
    constexpr void operator()(TVisit&& Visit) const {
#define VANTOR_OCR_REQUEST(Kind, Number, Request, Reply, Method) Visit(TEntryOf<Request>{});
#include "engine/isolated/worker_requests.inc"
#undef VANTOR_OCR_REQUEST
    }
};
inline constexpr TForEachRequest ForEachRequest;

// Every kind on the wire: the frames that are not requests, then the requests.
inline constexpr auto kKinds = [] {
    constexpr TKind frames[] = {TKind::Hello,    TKind::Done,   TKind::Failed,
                                TKind::Progress, TKind::Folder, TKind::Cancel};
    constexpr std::size_t requests = [] {
        std::size_t count = 0;
        ForEachRequest([&count](auto) { ++count; });
        return count;
    }();
    std::array<TKind, std::size(frames) + requests> kinds{};
    std::size_t at = 0;
    for (const TKind frame : frames) {
        kinds[at++] = frame;
    }
    ForEachRequest([&](auto Entry) { kinds[at++] = decltype(Entry)::Kind; });
    return kinds;
}();

// No two of `Kinds` share a number.
constexpr bool KindsAreUnique(std::span<const TKind> Kinds) {
    for (std::size_t i = 0; i < Kinds.size(); ++i) {
        for (std::size_t j = i + 1; j < Kinds.size(); ++j) {
            if (Kinds[i] == Kinds[j]) {
                return false;
            }
        }
    }
    return true;
}
static_assert(KindsAreUnique(kKinds), "two kinds of message share a number");

// ---- The version ----

// Appends what a value of `T` is on the wire: its type, or a record's fields' types in their
// order, a list's item type.
template <class T>
void Describe(std::string& Out);

template <class T, std::size_t... I>
void DescribeFields(std::string& Out, std::index_sequence<I...> /*Fields*/) {
    using TFields = decltype(Fields(std::declval<T&>()));
    (Describe<std::remove_cvref_t<std::tuple_element_t<I, TFields>>>(Out), ...);
}

template <class T>
void Describe(std::string& Out) {
    if constexpr (std::is_same_v<T, bool>) {
        Out += 'b';
    } else if constexpr (std::is_enum_v<T>) {
        Out += 'e' + std::to_string(sizeof(T));
    } else if constexpr (std::is_floating_point_v<T>) {
        Out += 'f' + std::to_string(sizeof(T));
    } else if constexpr (std::is_integral_v<T>) {
        Out += (std::is_signed_v<T> ? 'i' : 'u') + std::to_string(sizeof(T));
    } else if constexpr (std::is_same_v<T, std::string>) {
        Out += 's';
    } else if constexpr (std::is_same_v<T, std::span<const std::uint8_t>>) {
        Out += 'y';
    } else if constexpr (requires { typename T::value_type; }) {
        Out += "l(";
        Describe<typename T::value_type>(Out);
        Out += ')';
    } else {
        Out += '{';
        DescribeFields<T>(
            Out,
            std::make_index_sequence<std::tuple_size_v<decltype(Fields(std::declval<T&>()))>>{});
        Out += '}';
    }
}

// FNV-1a.
constexpr std::uint32_t Digest(std::string_view Text) {
    std::uint32_t hash = 2166136261U;
    for (const char c : Text) {
        hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619U;
    }
    return hash;
}

// The version of a protocol whose requests `ForEach` walks (as ForEachRequest does): a
// digest of the frame's layout, the messages that are not requests, and every request's
// kind, record and reply, each record described by its field list down to every field's
// type, so that two builds that read a frame differently never talk.
template <class TForEach>
std::uint32_t VersionOf(TForEach&& ForEach) {
    std::string description = "frame:u8,u8,e1,u8;large:" + std::to_string(kLargeBytes) + ';';
    Describe<THello>(description);
    Describe<TEngineState>(description);
    Describe<TError>(description);
    ForEach([&description](auto Entry) {
        using TEntry = decltype(Entry);
        description += 'k' + std::to_string(static_cast<int>(TEntry::Kind)) + ':';
        Describe<typename TEntry::TRequest>(description);
        Describe<typename TEntry::TReply>(description);
    });
    description += 'k' + std::to_string(static_cast<int>(TKind::Cancel));
    description += 'k' + std::to_string(static_cast<int>(TKind::Progress)) + ':';
    Describe<TProgress>(description);
    description += 'k' + std::to_string(static_cast<int>(TKind::Folder)) + ':';
    Describe<TText>(description);
    return Digest(description);
}

// This build's version: VersionOf(ForEachRequest).
std::uint32_t Version();

// ---- Exceptions ----

// The class of an exception that crossed the channel: its stable id from exceptions.inc, 0
// for Exception itself, kBadAlloc for std::bad_alloc.
inline constexpr std::uint16_t kBadAlloc = 0xFFFF;
// The error of the exception being handled (call only inside a catch block).
TError CurrentError() noexcept;
// Raises the exception of `Error`; an unknown id raises ETesseractError.
[[noreturn]] void ThrowError(const TError& Error);

// ---- Frames ----

// The message every malformed frame raises as ETesseractError.
inline constexpr char kMalformedMessage[] = "The OCR worker sent a malformed message";

// The most ReadFrame asks of its channel at once.
inline constexpr std::size_t kReadChunk = std::size_t{1} << 20;

// Reads one frame (without its length) with `ReadSome`, which reads at most `Size` bytes into
// `Buffer` and answers how many, 0 at the end of the channel. The bytes arrive in bounded
// chunks, so that a length announced without them costs no memory; a large byte string is
// read straight into its own string, its announced count reserved but not touched. False at
// the end of the channel, for a length of 0 or beyond kMaxFrame, and for a frame whose parts
// do not add up to its length.
template <class TReadSome>
bool ReadFrame(TReadSome&& ReadSome, TFrame& Frame) {
    const auto readAll = [&ReadSome](void* To, std::size_t Size) {
        auto* at = static_cast<std::uint8_t*>(To);
        while (Size > 0) {
            const std::size_t got = ReadSome(at, Size);
            if (got == 0) {
                return false;
            }
            at += got;
            Size -= got;
        }
        return true;
    };
    // Reads `Size` bytes into `Into` (empty, with room reserved), chunk by chunk.
    const auto readInto = [&readAll](auto& Into, std::uint64_t Size) {
        while (Into.size() < Size) {
            const std::size_t at = Into.size();
            const std::size_t chunk =
                static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, Size - at));
            Into.resize(at + chunk);
            if (!readAll(Into.data() + at, chunk)) {
                return false;
            }
        }
        return true;
    };
    std::uint64_t length = 0;
    std::uint64_t fields = 0;
    if (!readAll(&length, sizeof length) || length == 0 || length > kMaxFrame ||
        length < sizeof fields || !readAll(&fields, sizeof fields) || fields == 0 ||
        fields > length - sizeof fields) {
        return false;
    }
    Frame.Fields.clear();
    Frame.LargeBytes.clear();
    if (!readInto(Frame.Fields, fields)) {
        return false;
    }
    for (std::uint64_t left = length - sizeof fields - fields; left > 0;) {
        std::uint64_t size = 0;
        if (left < sizeof size || !readAll(&size, sizeof size) || size > left - sizeof size) {
            return false;
        }
        left -= sizeof size + size;
        std::string& bytes = Frame.LargeBytes.emplace_back();
        bytes.reserve(static_cast<std::size_t>(size));
        if (!readInto(bytes, size)) {
            return false;
        }
    }
    return true;
}

// Builds one frame. A writer that gathers keeps large byte strings (images, documents) where
// the caller has them and sends them from there, instead of copying them into the frame: they
// must live, unchanged, as long as its parts are used.
class TWriter final {
  public:
    TWriter(TKind Kind, std::uint64_t Sequence, bool Gather = false);

    template <class T>
    TWriter& Put(const T& Value) {
        if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
            const auto at = FBytes.size();
            FBytes.resize(at + sizeof Value);
            std::memcpy(FBytes.data() + at, &Value, sizeof Value);
        } else if constexpr (std::is_same_v<T, std::string>) {
            PutBytes(Value.data(), Value.size());
        } else if constexpr (std::is_same_v<T, std::span<const std::uint8_t>>) {
            PutBytes(Value.data(), Value.size());
        } else if constexpr (requires {
                                 Value.begin();
                                 Value.size();
                             }) {
            Put(static_cast<std::uint64_t>(Value.size()));
            for (const auto& item : Value) {
                Put(item);
            }
        } else {
            // A default capture: for a record without fields a named one would go unused.
            std::apply([&](const auto&... Field) { (Put(Field), ...); }, Fields(Value));
        }
        return *this;
    }

    // The whole frame in one buffer, its lengths filled in (a writer that does not gather).
    std::vector<std::uint8_t>& Frame();
    // The frame's parts in their order, its lengths filled in: its own bytes, then each large
    // byte string's count and bytes (gathered: from where the caller has them).
    std::vector<std::span<const std::uint8_t>> Parts();

  private:
    void PutBytes(const void* Data, std::size_t Size);
    void FillLengths();

    // The frame's length, its fields part's, and the fields part.
    std::vector<std::uint8_t> FBytes;
    bool FGather;
    // A writer that does not gather: the large byte strings after the fields part, each with
    // its count.
    std::vector<std::uint8_t> FCopied;
    // A writer that gathers: the large byte strings, and their counts as they travel.
    std::vector<std::span<const std::uint8_t>> FGathered;
    std::vector<std::uint64_t> FCounts;
    bool FJoined = false;
};

// A request's frame, gathered: the request's byte strings are sent from the caller's memory.
template <class TRequest>
TWriter RequestWriter(const TRequest& Request, std::uint64_t Sequence) {
    TWriter writer(kKindOf<TRequest>, Sequence, true);
    writer.Put(Request);
    return writer;
}

// Reads the fields of one frame as ReadFrame read it; raises ETesseractError
// kMalformedMessage on a frame that ends early or holds more than its fields. A text read
// takes its large byte string from the frame; a byte string read is a view into the frame.
class TReader final {
  public:
    explicit TReader(TFrame& Frame);

    TKind Kind() const noexcept { return FKind; }
    std::uint64_t Sequence() const noexcept { return FSequence; }

    template <class T>
    void Get(T& Value) {
        if constexpr (std::is_same_v<T, bool>) {
            std::uint8_t byte = 0;
            Get(byte);
            Value = byte != 0;
        } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
            std::memcpy(&Value, Take(sizeof Value), sizeof Value);
        } else if constexpr (std::is_same_v<T, std::string>) {
            const auto size = Get<std::uint64_t>();
            if (size >= kLargeBytes) {
                Value = std::move(Large(size));
            } else {
                Value.assign(reinterpret_cast<const char*>(Take(size)),
                             static_cast<std::size_t>(size));
            }
        } else if constexpr (std::is_same_v<T, std::span<const std::uint8_t>>) {
            Value = Bytes();
        } else if constexpr (requires {
                                 Value.begin();
                                 Value.emplace_back();
                             }) {
            std::uint64_t count = 0;
            Get(count);
            Value.clear();
            for (std::uint64_t i = 0; i < count; ++i) {
                Get(Value.emplace_back());
            }
        } else {
            std::apply([&](auto&... Field) { (Get(Field), ...); }, Fields(Value));
        }
    }

    template <class T>
    T Get() {
        T value{};
        Get(value);
        return value;
    }

    // Raises kMalformedMessage unless every byte was read.
    void CheckEnd() const;

  private:
    std::span<const std::uint8_t> Bytes();
    const std::uint8_t* Take(std::uint64_t Size);
    // The next large byte string, which must hold `Size` bytes.
    std::string& Large(std::uint64_t Size);

    std::span<const std::uint8_t> FRest;
    std::vector<std::string>& FLarge;
    std::size_t FNextLarge = 0;
    TKind FKind{};
    std::uint64_t FSequence = 0;
};

// A request's record, read to the frame's end as the worker reads it; raises ETesseractError
// kMalformedMessage for a frame that holds anything else.
template <class TRequest>
TRequest ReadRequest(TReader& Frame) {
    TRequest request{};
    Frame.Get(request);
    Frame.CheckEnd();
    return request;
}

}  // namespace vantor::ocr::isolated
