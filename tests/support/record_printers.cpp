// SPDX-License-Identifier: Apache-2.0
#include "tests/support/record_printers.h"

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tests/support/record_fields.h"

namespace vantor::ocr {

namespace {

// Longer texts (documents) show their start and their length.
constexpr std::size_t kShownBytes = 512;

// Being a plain overload, this is chosen over the template below for a `std::string`, as are those
// for float and bool; without the bool one, a flag would count as integral and print as 0 or 1.
void PrintValue(std::ostream& Out, const std::string& Text) {
    Out << '"';
    // The cut counts bytes of the text, not of the output, where an escaped byte takes four
    // characters. It may split a UTF-8 sequence, which does no harm since each byte is escaped by
    // itself.
    for (const char c : Text.substr(0, kShownBytes)) {
        // Where char is signed, a byte such as 0xC3 would be negative and print sign-extended as
        // \xFFFFFFC3, too long for the buffer below.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
            Out << c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            Out << hex;
        }
    }
    Out << '"';
    // A text of exactly 512 bytes is shown whole and gets no suffix; one of 604 shows 512 and then
    // "... (604 bytes)".
    if (Text.size() > kShownBytes) {
        Out << "... (" << Text.size() << " bytes)";
    }
}

void PrintValue(std::ostream& Out, float Value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, Value);
    // `to_chars` writes no terminator, so the string is built from the range it returns; on an
    // error that range is empty.
    Out << std::string(text, error == std::errc() ? end : text);
}

void PrintValue(std::ostream& Out, bool Value) {
    Out << (Value ? "true" : "false");
}

template <class T>
void PrintValue(std::ostream& Out, const T& Value) {
    if constexpr (std::is_enum_v<T>) {
        Out << static_cast<long long>(Value);
    } else if constexpr (std::is_integral_v<T>) {
        // Widening makes a one-byte integer print as a number, where the stream would write it as
        // a character.
        Out << static_cast<long long>(Value);
    } else if constexpr (test::detail::TIsVector<T>::value) {
        Out << '[';
        for (std::size_t i = 0; i < Value.size(); ++i) {
            Out << (i == 0 ? "" : ", ");
            PrintValue(Out, Value[i]);
        }
        Out << ']';
    } else {
        // A nested record goes back through its own `PrintTo` and so into `PrintRecord`, which
        // gives the recursion. A field type with neither a branch here nor a `PrintTo` overload,
        // such as double, does not compile.
        PrintTo(Value, &Out);
    }
}

// `Type{Name=value, ...}` with one name per field of the record, in declaration order: a
// field added to a record does not compile here until it has its name.
template <class T, std::size_t N>
void PrintRecord(std::ostream& Out, const char* Type, const T& Value,
                 const char* const (&Names)[N]) {
    // Only the count is checked: two names swapped in a list still compile and label each other's
    // values.
    static_assert(N == test::FieldCount<T>(), "name every field of the record, in order");
    const auto fields = test::Tie(Value);
    Out << Type << '{';
    // The comma fold runs left to right, so the fields come out in declaration order, each name
    // before its value, with a separator before all but the first.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((Out << (I == 0 ? "" : ", ") << Names[I] << '=', PrintValue(Out, std::get<I>(fields))),
         ...);
    }
    (std::make_index_sequence<N>{});
    Out << '}';
}

}  // namespace

void PrintTo(const TRect& Value, std::ostream* Out) {
    PrintRecord(*Out, "TRect", Value, {"Left", "Top", "Right", "Bottom"});
}

void PrintTo(const TOcrOptions& Value, std::ostream* Out) {
    PrintRecord(*Out, "TOcrOptions", Value,
                {"PageSegMode", "CharacterWhitelist", "CharacterBlacklist", "TimeoutMS",
                 "CollectWords", "CollectSymbols", "CollectChoices", "AddToDocument"});
}

void PrintTo(const TOcrBaseline& Value, std::ostream* Out) {
    PrintRecord(*Out, "TOcrBaseline", Value, {"X1", "Y1", "X2", "Y2"});
}

void PrintTo(const TOcrBlock& Value, std::ostream* Out) {
    PrintRecord(*Out, "TOcrBlock", Value, {"Bounds", "Type"});
}

void PrintTo(const TOcrParagraph& Value, std::ostream* Out) {
    PrintRecord(*Out, "TOcrParagraph", Value,
                {"Bounds", "BlockIndex", "Justification", "IsListItem", "FirstLineIndent"});
}

void PrintTo(const TOcrLine& Value, std::ostream* Out) {
    PrintRecord(*Out, "TOcrLine", Value, {"Bounds", "Baseline", "BlockIndex", "ParagraphIndex"});
}

void PrintTo(const TOcrChoice& Value, std::ostream* Out) {
    PrintRecord(*Out, "TOcrChoice", Value, {"Text", "Confidence"});
}

void PrintTo(const TOcrSymbol& Value, std::ostream* Out) {
    PrintRecord(*Out, "TOcrSymbol", Value, {"Text", "Confidence", "Bounds", "Choices"});
}

void PrintTo(const TOcrWord& Value, std::ostream* Out) {
    PrintRecord(*Out, "TOcrWord", Value,
                {"Text", "Confidence", "FontPointSize", "Bounds", "BlockIndex", "ParagraphIndex",
                 "LineIndex", "Baseline", "IsFromDictionary", "Symbols"});
}

// The position of a name here is the number `ExpectEveryFieldSet` reports: in
// "result.4[0].9[1].3[1].1", 4 is Words, then 9 is Symbols in the word, 3 Choices in the symbol
// and 1 Confidence in the choice.
void PrintTo(const TOcrResult& Value, std::ostream* Out) {
    PrintRecord(*Out, "TOcrResult", Value,
                {"Name", "Text", "Confidence", "Bounds", "Words", "ElapsedMS", "Blocks",
                 "Paragraphs", "Lines"});
}

void PrintTo(const TOcrDocument& Value, std::ostream* Out) {
    PrintRecord(*Out, "TOcrDocument", Value, {"Format", "Bytes"});
}

void PrintTo(const TOcrOrientation& Value, std::ostream* Out) {
    PrintRecord(*Out, "TOcrOrientation", Value,
                {"Degrees", "Rotate", "OrientationConfidence", "Script", "ScriptConfidence"});
}

void PrintTo(const TOcrRegion& Value, std::ostream* Out) {
    PrintRecord(*Out, "TOcrRegion", Value, {"Name", "Bounds", "Options"});
}

}  // namespace vantor::ocr
