// SPDX-License-Identifier: Apache-2.0
#include "worker_protocol.h"

#include <new>
#include <typeinfo>

#include "vantor/ocr/errors.h"

namespace vantor::ocr::protocol {

namespace {

// One row per exception class: index = its kind. Bases come before the classes derived from
// them, so the last row that matches an exception is its own class.
struct TErrorClass {
    // Also true for classes derived from the row's own, as dynamic_cast accepts them.
    bool (*Is)(const Exception& Error);
    void (*Raise)(const std::string& Message);
};

// `base` is ignored here; only the order of the list counts. That order gives the numbers sent
// between the processes, so both ends must be built from the same list.
#define VANTOR_OCR_EXCEPTION(name, base)                                                     \
    TErrorClass{                                                                             \
        [](const Exception& Error) { return dynamic_cast<const name*>(&Error) != nullptr; }, \
        [](const std::string& Message) { throw name(Message); }},
// Row 0 matches every Exception, so the search in CurrentErrorKind finds a row for each of them.
const TErrorClass kErrorClasses[] = {
    TErrorClass{[](const Exception&) { return true; },
                [](const std::string& Message) { throw Exception(Message); }},
#include "vantor/ocr/exceptions.inc"
};
#undef VANTOR_OCR_EXCEPTION

constexpr auto kErrorClassCount = static_cast<TErrorKind>(std::size(kErrorClasses));
// Keeps the count within the one-byte TErrorKind and every index apart from kBadAlloc: with at
// most 254 rows, the highest index is 253.
static_assert(std::size(kErrorClasses) < kBadAlloc);

}  // namespace

TErrorKind CurrentErrorKind() noexcept {
    try {
        // Rethrows the exception in flight to sort it by type; with none in flight, this ends the
        // program.
        throw;
    } catch (const Exception& error) {
        // Tests before it decrements, so three rows are tried as 2, 1, 0 and the unsigned counter
        // never has to go below zero.
        for (TErrorKind kind = kErrorClassCount; kind-- > 0;) {
            if (kErrorClasses[kind].Is(error)) {
                return kind;
            }
        }
    } catch (const std::bad_alloc&) {
        return kBadAlloc;
    } catch (...) {
    }
    // Anything else is the engine's failure.
    return 1;
}

void ThrowError(TErrorKind Kind, const std::string& Message) {
    // std::bad_alloc takes no text, so Message is dropped.
    if (Kind == kBadAlloc) {
        throw std::bad_alloc();
    }
    // The kind may come from the other process, so it is checked before it indexes the table.
    // Raise throws, so only unknown kinds reach the last line.
    if (Kind < kErrorClassCount) {
        kErrorClasses[Kind].Raise(Message);
    }
    throw ETesseractError(Message);
}

TWriter::TWriter(TKind Kind) {
    // Holds the place of the length until Frame fills it in; the kind follows at once because
    // TReader's constructor reads it first.
    FBytes.resize(sizeof(std::uint64_t));
    Put(Kind);
}

TWriter& TWriter::Put(std::span<const std::uint8_t> Bytes) {
    // The length goes first, so empty input still takes 8 bytes and texts may contain zero bytes.
    Put(static_cast<std::uint64_t>(Bytes.size()));
    FBytes.insert(FBytes.end(), Bytes.begin(), Bytes.end());
    return *this;
}

TWriter& TWriter::Put(const std::string& Text) {
    return Put(std::span(reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size()));
}

TWriter& TWriter::Put(const TRect& Rect) {
    return Put(Rect.Left).Put(Rect.Top).Put(Rect.Right).Put(Rect.Bottom);
}

TWriter& TWriter::Put(const TOcrOptions& Options) {
    return Put(Options.PageSegMode)
        .Put(Options.CharacterWhitelist)
        .Put(Options.CharacterBlacklist)
        .Put(Options.TimeoutMS)
        .Put(static_cast<std::uint8_t>(Options.CollectWords));
}

// TReader::Result must read the same fields in the same order and sizes, as nothing in the frame
// marks them. The same holds for the other Put and read pairs.
TWriter& TWriter::Put(const TOcrResult& Result) {
    Put(Result.Name).Put(Result.Text).Put(Result.Confidence).Put(Result.Bounds);
    Put(static_cast<std::uint64_t>(Result.Words.size()));
    for (const TOcrWord& word : Result.Words) {
        Put(word.Text).Put(word.Confidence).Put(word.FontPointSize).Put(word.Bounds);
        Put(word.BlockIndex).Put(word.ParagraphIndex).Put(word.LineIndex);
    }
    return Put(Result.ElapsedMS);
}

TWriter& TWriter::Put(const TState& State) {
    return Put(static_cast<std::uint8_t>(State.Initialized))
        .Put(State.Width)
        .Put(State.Height)
        .Put(State.PageCount);
}

std::vector<std::uint8_t>& TWriter::Frame() {
    // The length does not count itself: a kind byte and a 4-byte integer make 13 bytes in all and
    // a length of 5. It is computed anew at each call, and the returned buffer belongs to the
    // writer.
    const std::uint64_t length = FBytes.size() - sizeof length;
    std::memcpy(FBytes.data(), &length, sizeof length);
    return FBytes;
}

// FKind's initializer already reads from FRest, so FRest must stay declared before it. The frame
// is viewed, not copied, and must outlive the reader; an empty one throws here.
TReader::TReader(std::span<const std::uint8_t> Frame) : FRest(Frame), FKind(Get<TKind>()) {}

const std::uint8_t* TReader::Take(std::uint64_t Size) {
    // Compared in 64 bits before the cast, so an oversized length is caught: with 4 bytes left, a
    // request for 8 throws and consumes nothing.
    if (Size > FRest.size()) {
        throw ETesseractError("The OCR worker sent a malformed message");
    }
    const std::uint8_t* at = FRest.data();
    FRest = FRest.subspan(static_cast<std::size_t>(Size));
    return at;
}

// The span points into the frame; Text makes a copy instead.
std::span<const std::uint8_t> TReader::Bytes() {
    const auto size = Get<std::uint64_t>();
    return {Take(size), static_cast<std::size_t>(size)};
}

std::string TReader::Text() {
    const std::span<const std::uint8_t> bytes = Bytes();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TRect TReader::Rect() {
    TRect rect;
    rect.Left = Get<std::int32_t>();
    rect.Top = Get<std::int32_t>();
    rect.Right = Get<std::int32_t>();
    rect.Bottom = Get<std::int32_t>();
    return rect;
}

TOcrOptions TReader::Options() {
    TOcrOptions options;
    options.PageSegMode = Get<TTessPageSegMode>();
    options.CharacterWhitelist = Text();
    options.CharacterBlacklist = Text();
    options.TimeoutMS = Get<std::int32_t>();
    // Read as a byte and compared, so any non-zero value gives a valid bool.
    options.CollectWords = Get<std::uint8_t>() != 0;
    return options;
}

TOcrResult TReader::Result() {
    TOcrResult result;
    result.Name = Text();
    result.Text = Text();
    result.Confidence = Get<std::int32_t>();
    result.Bounds = Rect();
    const auto count = Get<std::uint64_t>();
    // The count is not used to reserve memory: if it exceeds the words present, Take throws when
    // the frame runs out.
    for (std::uint64_t i = 0; i < count; ++i) {
        TOcrWord word;
        word.Text = Text();
        word.Confidence = Get<float>();
        word.FontPointSize = Get<std::int32_t>();
        word.Bounds = Rect();
        word.BlockIndex = Get<std::int32_t>();
        word.ParagraphIndex = Get<std::int32_t>();
        word.LineIndex = Get<std::int32_t>();
        result.Words.push_back(std::move(word));
    }
    result.ElapsedMS = Get<std::int64_t>();
    return result;
}

// Consumes only the state's own fields, so what follows it in a reply can be read next.
TState TReader::State() {
    TState state;
    state.Initialized = Get<std::uint8_t>() != 0;
    state.Width = Get<std::int32_t>();
    state.Height = Get<std::int32_t>();
    state.PageCount = Get<std::int32_t>();
    return state;
}

}  // namespace vantor::ocr::protocol
