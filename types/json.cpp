// SPDX-License-Identifier: Apache-2.0
#include "vantor/ocr/json.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "native/utf8.h"

namespace vantor::ocr {

namespace {

const char* BlockTypeName(TOcrBlockType Type) {
    // Indexed by the enumerator's value, so the order must follow TOcrBlockType, and a new type
    // needs its name at the matching place. A value past the end gives "unknown", as does a
    // negative one, which becomes a very large index.
    static constexpr const char* kNames[] = {
        "unknown",         "flowing_text",  "heading_text",    "pullout_text",  "equation",
        "inline_equation", "table",         "vertical_text",   "caption_text",  "flowing_image",
        "heading_image",   "pullout_image", "horizontal_line", "vertical_line", "noise"};
    const auto index = static_cast<std::size_t>(Type);
    return index < std::size(kNames) ? kNames[index] : "unknown";
}

const char* JustificationName(TOcrJustification Justification) {
    switch (Justification) {
        case TOcrJustification::jLeft:
            return "left";
        case TOcrJustification::jCenter:
            return "center";
        case TOcrJustification::jRight:
            return "right";
        default:
            return "unknown";
    }
}

// Appends to one string and keeps no record of nesting. The callers write braces, brackets and the
// commas between elements through Out(), and must keep them balanced.
class TJsonWriter final {
  public:
    std::string& Out() { return FOut; }

    // Ill-formed UTF-8 (texts come from Tesseract and from callers' own records) is written
    // with each maximal ill-formed subpart as one U+FFFD, so that the output stays JSON.
    void String(std::string_view Text) {
        FOut += '"';
        for (const char c : native::SanitizeUtf8(Text)) {
            // Where char is signed, bytes from 0x80 are negative and would pass the test for
            // control characters below; as unsigned they are copied unchanged.
            const auto byte = static_cast<unsigned char>(c);
            switch (c) {
                case '"':
                    FOut += "\\\"";
                    break;
                case '\\':
                    FOut += "\\\\";
                    break;
                case '\n':
                    FOut += "\\n";
                    break;
                case '\r':
                    FOut += "\\r";
                    break;
                case '\t':
                    FOut += "\\t";
                    break;
                default:
                    if (byte < 0x20) {
                        static constexpr char kHex[] = "0123456789abcdef";
                        FOut += "\\u00";
                        FOut += kHex[byte >> 4];
                        FOut += kHex[byte & 0xF];
                    } else {
                        FOut += c;
                    }
            }
        }
        FOut += '"';
    }

    // With an overload for float beside this one, a 32-bit integer would be ambiguous. That is why
    // the callers convert to std::int64_t explicitly.
    void Number(std::int64_t Value) { FOut += std::to_string(Value); }

    // The shortest text that reads back as `Value`; JSON has no NaN or infinity.
    void Number(float Value) {
        if (!std::isfinite(Value)) {
            FOut += "null";
            return;
        }
        char buffer[32];
        // to_chars ignores the locale, so the decimal separator is a point. The value stays a
        // float: 0.1f gives 0.1, where widening to double would bring in digits the float does not
        // hold. On an error nothing is appended.
        const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, Value);
        FOut.append(buffer, error == std::errc() ? end : buffer);
    }

    void Bool(bool Value) { FOut += Value ? "true" : "false"; }

    void Box(const TRect& Rect) {
        FOut += '[';
        Number(std::int64_t{Rect.Left});
        FOut += ',';
        Number(std::int64_t{Rect.Top});
        FOut += ',';
        Number(std::int64_t{Rect.Right});
        FOut += ',';
        Number(std::int64_t{Rect.Bottom});
        FOut += ']';
    }

    // Borrows the four-number form of a box for two points, x1, y1, x2, y2; the values are not
    // ordered as a rectangle's corners would be.
    void Baseline(const TOcrBaseline& Line) { Box(TRect{Line.X1, Line.Y1, Line.X2, Line.Y2}); }

    // "name": at the start of a member, with the comma before every one but the first.
    void Key(std::string_view Name, bool First = false) {
        // The writer cannot tell whether an object is still empty, so the caller says so. Passing
        // First wrongly gives a missing or a stray comma.
        if (!First) {
            FOut += ',';
        }
        String(Name);
        FOut += ':';
    }

  private:
    std::string FOut;
};

// Writes a whole member, key included, with a comma before it. It must therefore follow another
// member of an object that is still open, as it does in WriteWord.
void WriteSymbols(TJsonWriter& Json, const std::vector<TOcrSymbol>& Symbols) {
    Json.Key("symbols");
    Json.Out() += '[';
    for (std::size_t i = 0; i < Symbols.size(); ++i) {
        const TOcrSymbol& symbol = Symbols[i];
        Json.Out() += i == 0 ? "{" : ",{";
        Json.Key("bbox", true);
        Json.Box(symbol.Bounds);
        Json.Key("text");
        Json.String(symbol.Text);
        Json.Key("confidence");
        Json.Number(symbol.Confidence);
        // Left out when there are none, so a reader has to expect symbols without this member.
        if (!symbol.Choices.empty()) {
            Json.Key("choices");
            Json.Out() += '[';
            for (std::size_t j = 0; j < symbol.Choices.size(); ++j) {
                Json.Out() += j == 0 ? "{" : ",{";
                Json.Key("text", true);
                Json.String(symbol.Choices[j].Text);
                Json.Key("confidence");
                Json.Number(symbol.Choices[j].Confidence);
                Json.Out() += '}';
            }
            Json.Out() += ']';
        }
        Json.Out() += '}';
    }
    Json.Out() += ']';
}

void WriteWord(TJsonWriter& Json, const TOcrWord& Word) {
    Json.Out() += '{';
    Json.Key("bbox", true);
    Json.Box(Word.Bounds);
    Json.Key("text");
    Json.String(Word.Text);
    Json.Key("confidence");
    Json.Number(Word.Confidence);
    Json.Key("font_size");
    Json.Number(std::int64_t{Word.FontPointSize});
    Json.Key("baseline");
    Json.Baseline(Word.Baseline);
    Json.Key("dictionary");
    Json.Bool(Word.IsFromDictionary);
    // Words without symbols carry no "symbols" member, not an empty list.
    if (!Word.Symbols.empty()) {
        WriteSymbols(Json, Word.Symbols);
    }
    Json.Out() += '}';
}

// Which members of `Items` each of `Count` owners holds, by the owner index each item names,
// and, last, those that name no owner in range.
template <class T, class TOwner>
std::vector<std::vector<std::size_t>> Members(const std::vector<T>& Items, std::size_t Count,
                                              TOwner&& OwnerOf) {
    // With 2 owners and items naming 0, 1, -1, 0 and 5, the lists are {0,3}, {1} and {2,4}. Each
    // item lands in exactly one list, so none is lost or written twice, and the indices in a list
    // rise, which keeps the order of `Items`.
    std::vector<std::vector<std::size_t>> members(Count + 1);
    for (std::size_t i = 0; i < Items.size(); ++i) {
        const std::int32_t owner = OwnerOf(Items[i]);
        // The sign is tested before the cast, which would turn -1 into a huge index.
        const bool named = owner >= 0 && static_cast<std::size_t>(owner) < Count;
        members[named ? static_cast<std::size_t>(owner) : Count].push_back(i);
    }
    return members;
}

// The page's structure from its flat lists: each element holds those below it whose index
// names it, in reading order.
class TPageWriter final {
  public:
    // The three groupings are made once here, so that writing an element looks up its children
    // directly instead of searching the flat lists. The writer keeps references to both arguments,
    // which must outlive it.
    TPageWriter(TJsonWriter& Json, const TOcrResult& Page)
        : FJson(Json),
          FPage(Page),
          FParagraphsOf(Members(Page.Paragraphs, Page.Blocks.size(),
                                [](const TOcrParagraph& P) { return P.BlockIndex; })),
          FLinesOf(Members(Page.Lines, Page.Paragraphs.size(),
                           [](const TOcrLine& L) { return L.ParagraphIndex; })),
          FWordsOf(Members(Page.Words, Page.Lines.size(),
                           [](const TOcrWord& W) { return W.LineIndex; })) {}

    void Write(std::size_t Number) {
        FJson.Out() += '{';
        FJson.Key("page", true);
        FJson.Number(static_cast<std::int64_t>(Number));
        FJson.Key("bbox");
        FJson.Box(FPage.Bounds);
        FJson.Key("text");
        FJson.String(FPage.Text);
        FJson.Key("confidence");
        FJson.Number(std::int64_t{FPage.Confidence});
        // "blocks" is written even when the page has none, as an empty array, unlike the lists of
        // unowned elements below.
        FJson.Key("blocks");
        FJson.Out() += '[';
        for (std::size_t b = 0; b < FPage.Blocks.size(); ++b) {
            if (b > 0) {
                FJson.Out() += ',';
            }
            Block(b);
        }
        FJson.Out() += ']';
        // What names no owner, and so what it holds too, is the page's own.
        List("paragraphs", FParagraphsOf.back(), &TPageWriter::Paragraph);
        // A line whose paragraph index is -1 appears here with its words inside it. Those words
        // name a valid line, so they are not repeated in the page's "words".
        List("lines", FLinesOf.back(), &TPageWriter::Line);
        List("words", FWordsOf.back(), &TPageWriter::Word);
        FJson.Out() += '}';
    }

  private:
    using TElement = void (TPageWriter::*)(std::size_t);

    // The page's own list `Name` of `Indices`; nothing when it is empty.
    void List(std::string_view Name, const std::vector<std::size_t>& Indices, TElement Element) {
        if (!Indices.empty()) {
            FJson.Key(Name);
            Elements(Indices, Element);
        }
    }

    // Writes the array by calling the given member function for each index. Block, Paragraph and
    // Line come back here for their children, and the nesting ends at Word, which has none of
    // these lists.
    void Elements(const std::vector<std::size_t>& Indices, TElement Element) {
        FJson.Out() += '[';
        for (const std::size_t i : Indices) {
            // Comparing with the first index finds the first element because Members puts no index
            // into a list twice.
            if (i != Indices.front()) {
                FJson.Out() += ',';
            }
            (this->*Element)(i);
        }
        FJson.Out() += ']';
    }

    void Block(std::size_t B) {
        const TOcrBlock& block = FPage.Blocks[B];
        FJson.Out() += '{';
        FJson.Key("bbox", true);
        FJson.Box(block.Bounds);
        FJson.Key("type");
        FJson.String(BlockTypeName(block.Type));
        FJson.Key("paragraphs");
        // A block without paragraphs gets an empty array, so this member can be relied on; the
        // same goes for a paragraph's lines and a line's words.
        Elements(FParagraphsOf[B], &TPageWriter::Paragraph);
        FJson.Out() += '}';
    }

    void Paragraph(std::size_t P) {
        const TOcrParagraph& paragraph = FPage.Paragraphs[P];
        FJson.Out() += '{';
        FJson.Key("bbox", true);
        FJson.Box(paragraph.Bounds);
        FJson.Key("justification");
        FJson.String(JustificationName(paragraph.Justification));
        FJson.Key("list_item");
        FJson.Bool(paragraph.IsListItem);
        FJson.Key("first_line_indent");
        FJson.Number(std::int64_t{paragraph.FirstLineIndent});
        FJson.Key("lines");
        Elements(FLinesOf[P], &TPageWriter::Line);
        FJson.Out() += '}';
    }

    void Line(std::size_t L) {
        const TOcrLine& line = FPage.Lines[L];
        FJson.Out() += '{';
        FJson.Key("bbox", true);
        FJson.Box(line.Bounds);
        FJson.Key("baseline");
        FJson.Baseline(line.Baseline);
        FJson.Key("words");
        Elements(FWordsOf[L], &TPageWriter::Word);
        FJson.Out() += '}';
    }

    // Gives WriteWord the signature of TElement, so that Elements and List can call it like the
    // others.
    void Word(std::size_t W) { WriteWord(FJson, FPage.Words[W]); }

    TJsonWriter& FJson;
    const TOcrResult& FPage;
    const std::vector<std::vector<std::size_t>> FParagraphsOf;
    const std::vector<std::vector<std::size_t>> FLinesOf;
    const std::vector<std::vector<std::size_t>> FWordsOf;
};

}  // namespace

// All pages go through one writer into one string. No pages give {"pages":[]} and a line feed.
std::string ResultsToJson(const std::vector<TOcrResult>& Pages) {
    TJsonWriter json;
    json.Out() += '{';
    json.Key("pages", true);
    json.Out() += '[';
    for (std::size_t i = 0; i < Pages.size(); ++i) {
        if (i > 0) {
            json.Out() += ',';
        }
        // The page writer is a temporary, so its groupings are freed before the next page is
        // begun. Page numbers start at 1.
        TPageWriter(json, Pages[i]).Write(i + 1);
    }
    json.Out() += "]}\n";
    // Out() returns a reference, which would be copied without the move; the writer is not used
    // afterwards.
    return std::move(json.Out());
}

}  // namespace vantor::ocr
