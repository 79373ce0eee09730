// SPDX-License-Identifier: Apache-2.0
// The messages between an isolated engine and its worker process.
//
// A frame is an 8-byte length (of what follows, native byte order: both ends run on one
// machine), a kind byte and the 8-byte sequence number of the request it belongs to, then
// the message's fields: integers in native byte order, floats as their bits, texts, byte
// strings and lists as an 8-byte count and their items. The worker speaks first (THello);
// then the engine sends one request at a time and reads frames until the reply (Done or
// Failed) with the request's sequence number. Only Cancel may be sent while a request is under
// way.
//
// Every record and message lists its fields once, in its kFields: writing, reading and the
// protocol's version all walk that list, so a field cannot be sent without being read, and a
// change of any list is a new protocol version.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <cstring>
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

namespace vantor::ocr::protocol {

// "VOCW": what the worker's first frame begins with.
inline constexpr std::uint32_t kMagic = 0x57434f56;
// The largest frame either end accepts: an image of the largest size the engine loads,
// with room for the fields around it.
inline constexpr std::uint64_t kMaxFrame = (std::uint64_t{1} << 31) + 4096;

enum class TKind : std::uint8_t {
    // Worker to engine.
    Hello = 1,
    Done = 2,      // state, then what the request returns
    Failed = 3,    // state, then the exception
    Progress = 4,  // a recognition's progress, under its sequence number, before its reply
    // Engine to worker.
    Open = 10,
    Initialize = 11,
    SetVariable = 12,
    Close = 13,
    ClearImage = 14,
    Version = 15,
    LoadPixels = 16,
    LoadEncoded = 17,
    Recognize = 18,
    LoadKeptPage = 19,
    Cancel = 20,  // its sequence number is the recognition's to stop
    BeginDocument = 21,
    EndDocument = 22,
    DetectOrientation = 23,
    RotateImage = 24,
    LoadedLanguages = 25,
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
                                                         &TEngineState::PageCount);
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

// The requests: their kind, what their Done reply carries after the state, their fields.
struct TOpen {
    static constexpr TKind Kind = TKind::Open;
    using TReply = TNothing;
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
    static constexpr TKind Kind = TKind::Initialize;
    using TReply = TText;
    TOcrSettings Settings;
};
template <>
inline constexpr auto kFields<TInitialize> = std::tuple(&TInitialize::Settings);

struct TSetVariable {
    static constexpr TKind Kind = TKind::SetVariable;
    using TReply = TNothing;
    std::string Name;
    std::string Value;
};
template <>
inline constexpr auto kFields<TSetVariable> = std::tuple(&TSetVariable::Name, &TSetVariable::Value);

struct TClose {
    static constexpr TKind Kind = TKind::Close;
    using TReply = TNothing;
};
struct TClearImage {
    static constexpr TKind Kind = TKind::ClearImage;
    using TReply = TNothing;
};
struct TVersion {
    static constexpr TKind Kind = TKind::Version;
    using TReply = TText;
};
template <>
inline constexpr auto kFields<TClose> = std::tuple<>();
template <>
inline constexpr auto kFields<TClearImage> = std::tuple<>();
template <>
inline constexpr auto kFields<TVersion> = std::tuple<>();

// Pixels the engine has checked: only Stride * Height bytes travel.
struct TLoadPixels {
    static constexpr TKind Kind = TKind::LoadPixels;
    using TReply = TNothing;
    TPixelImage Image;
};
template <>
inline constexpr auto kFields<TLoadPixels> = std::tuple(&TLoadPixels::Image);

// With Keep the worker keeps the bytes (until the next load, ClearImage or Close), so that
// LoadKeptPage loads their other pages without their crossing again.
struct TLoadEncoded {
    static constexpr TKind Kind = TKind::LoadEncoded;
    using TReply = TNothing;
    std::span<const std::uint8_t> Bytes;
    std::int32_t DPI = 0;
    std::int32_t Page = 0;
    bool Keep = false;
};
template <>
inline constexpr auto kFields<TLoadEncoded> = std::tuple(&TLoadEncoded::Bytes, &TLoadEncoded::DPI,
                                                         &TLoadEncoded::Page, &TLoadEncoded::Keep);
struct TLoadKeptPage {
    static constexpr TKind Kind = TKind::LoadKeptPage;
    using TReply = TNothing;
    std::int32_t DPI = 0;
    std::int32_t Page = 0;
};
template <>
inline constexpr auto kFields<TLoadKeptPage> = std::tuple(&TLoadKeptPage::DPI,
                                                          &TLoadKeptPage::Page);

// A checked recognition; Options.TimeoutMS is what is left of the deadline.
struct TRecognize {
    static constexpr TKind Kind = TKind::Recognize;
    using TReply = TOcrResult;
    bool Token = false;  // the caller has a token: the worker's engine asks for Cancel
    TRect Rect;
    TOcrOptions Options;
};
template <>
inline constexpr auto kFields<TRecognize> = std::tuple(&TRecognize::Token, &TRecognize::Rect,
                                                       &TRecognize::Options);

struct TBeginDocument {
    static constexpr TKind Kind = TKind::BeginDocument;
    using TReply = TNothing;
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

struct TEndDocument {
    static constexpr TKind Kind = TKind::EndDocument;
    using TReply = TDocuments;
};
template <>
inline constexpr auto kFields<TEndDocument> = std::tuple<>();

template <>
inline constexpr auto kFields<TOcrOrientation> = std::tuple(&TOcrOrientation::Degrees,
                                                            &TOcrOrientation::Rotate,
                                                            &TOcrOrientation::OrientationConfidence,
                                                            &TOcrOrientation::Script,
                                                            &TOcrOrientation::ScriptConfidence);
struct TDetectOrientation {
    static constexpr TKind Kind = TKind::DetectOrientation;
    using TReply = TOcrOrientation;
};
template <>
inline constexpr auto kFields<TDetectOrientation> = std::tuple<>();

struct TRotateImage {
    static constexpr TKind Kind = TKind::RotateImage;
    using TReply = TNothing;
    std::int32_t Degrees = 0;
};
template <>
inline constexpr auto kFields<TRotateImage> = std::tuple(&TRotateImage::Degrees);

struct TLanguages {
    std::vector<std::string> Names;
};
template <>
inline constexpr auto kFields<TLanguages> = std::tuple(&TLanguages::Names);
struct TLoadedLanguages {
    static constexpr TKind Kind = TKind::LoadedLanguages;
    using TReply = TLanguages;
};
template <>
inline constexpr auto kFields<TLoadedLanguages> = std::tuple<>();

// The protocol's version: a digest of every message's kind and field list (types and
// order), so that two builds that read a frame differently never talk.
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

// Reads one frame (without its length) with `ReadSome`, which reads at most `Size` bytes into
// `Buffer` and answers how many, 0 at the end of the channel. The bytes arrive in bounded
// chunks, so that a length announced without them costs no memory. False at the end of the
// channel, and for a length of 0 or beyond kMaxFrame.
template <class TReadSome>
bool ReadFrame(TReadSome&& ReadSome, std::vector<std::uint8_t>& Frame) {
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    const auto readAll = [&ReadSome](std::uint8_t* At, std::size_t Size) {
        while (Size > 0) {
            const std::size_t got = ReadSome(At, Size);
            if (got == 0) {
                return false;
            }
            At += got;
            Size -= got;
        }
        return true;
    };
    std::uint64_t length = 0;
    if (!readAll(reinterpret_cast<std::uint8_t*>(&length), sizeof length) || length == 0 ||
        length > kMaxFrame) {
        return false;
    }
    Frame.clear();
    while (Frame.size() < length) {
        const std::size_t at = Frame.size();
        const std::size_t chunk = std::min<std::size_t>(kChunk, length - at);
        Frame.resize(at + chunk);
        if (!readAll(Frame.data() + at, chunk)) {
            return false;
        }
    }
    return true;
}

// Builds one frame. A writer that gathers keeps large byte strings (images, files) where
// the caller has them and sends them from there, instead of copying them into the frame.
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
            std::apply([this](const auto&... Field) { (Put(Field), ...); }, Fields(Value));
        }
        return *this;
    }

    // The frame, its length filled in (a writer that does not gather).
    std::vector<std::uint8_t>& Frame();
    // The frame's parts in their order, its length filled in: its own bytes, and the byte
    // strings it gathered, which must live as long as the parts are used.
    std::vector<std::span<const std::uint8_t>> Parts();

  private:
    void PutBytes(const void* Data, std::size_t Size);

    // A byte string sent from where it is, after the frame's own bytes up to `At`.
    struct TGathered {
        std::size_t At;
        std::span<const std::uint8_t> Bytes;
    };

    std::vector<std::uint8_t> FBytes;
    bool FGather;
    std::vector<TGathered> FGathered;
};

// A request's frame, gathered: the request's byte strings are sent from the caller's memory.
template <class TRequest>
TWriter RequestWriter(const TRequest& Request, std::uint64_t Sequence) {
    TWriter writer(TRequest::Kind, Sequence, true);
    writer.Put(Request);
    return writer;
}

// Reads the fields of one frame (without its length); raises ETesseractError
// kMalformedMessage on a frame that ends early or holds more than its fields.
class TReader final {
  public:
    explicit TReader(std::span<const std::uint8_t> Frame);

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
            const std::span<const std::uint8_t> bytes = Bytes();
            Value.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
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
            std::apply([this](auto&... Field) { (Get(Field), ...); }, Fields(Value));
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

    std::span<const std::uint8_t> FRest;
    TKind FKind{};
    std::uint64_t FSequence = 0;
};

}  // namespace vantor::ocr::protocol
