// SPDX-License-Identifier: Apache-2.0
#include "vantor/ocr/json.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::ocr {

namespace {

const char* BlockTypeName(TOcrBlockType Type) {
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

class TJsonWriter final {
  public:
    std::string& Out() { return FOut; }

    void String(std::string_view Text) {
        FOut += '"';
        for (const char c : Text) {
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

    void Number(std::int64_t Value) { FOut += std::to_string(Value); }

    // The shortest text that reads back as `Value`; JSON has no NaN or infinity.
    void Number(float Value) {
        if (!std::isfinite(Value)) {
            FOut += "null";
            return;
        }
        char buffer[32];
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

    void Baseline(const TOcrBaseline& Line) { Box(TRect{Line.X1, Line.Y1, Line.X2, Line.Y2}); }

    // "name": at the start of a member, with the comma before every one but the first.
    void Key(std::string_view Name, bool First = false) {
        if (!First) {
            FOut += ',';
        }
        String(Name);
        FOut += ':';
    }

  private:
    std::string FOut;
};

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
    if (!Word.Symbols.empty()) {
        WriteSymbols(Json, Word.Symbols);
    }
    Json.Out() += '}';
}

// Which members of `Items` each of `Count` owners holds, by the owner index each item names;
// items naming no owner in range are left out.
template <class T, class TOwner>
std::vector<std::vector<std::size_t>> Members(const std::vector<T>& Items, std::size_t Count,
                                              TOwner&& OwnerOf) {
    std::vector<std::vector<std::size_t>> members(Count);
    for (std::size_t i = 0; i < Items.size(); ++i) {
        const std::int32_t owner = OwnerOf(Items[i]);
        if (owner >= 0 && static_cast<std::size_t>(owner) < Count) {
            members[static_cast<std::size_t>(owner)].push_back(i);
        }
    }
    return members;
}

// The page's structure from its flat lists: each element holds those below it whose index
// names it, in reading order.
void WritePage(TJsonWriter& Json, const TOcrResult& Page, std::size_t Number) {
    const auto paragraphsOf = Members(Page.Paragraphs, Page.Blocks.size(),
                                      [](const TOcrParagraph& P) { return P.BlockIndex; });
    const auto linesOf = Members(Page.Lines, Page.Paragraphs.size(),
                                 [](const TOcrLine& L) { return L.ParagraphIndex; });
    const auto wordsOf =
        Members(Page.Words, Page.Lines.size(), [](const TOcrWord& W) { return W.LineIndex; });
    const auto separate = [&Json](bool First) { Json.Out() += First ? "{" : ",{"; };

    Json.Out() += '{';
    Json.Key("page", true);
    Json.Number(static_cast<std::int64_t>(Number));
    Json.Key("bbox");
    Json.Box(Page.Bounds);
    Json.Key("text");
    Json.String(Page.Text);
    Json.Key("confidence");
    Json.Number(std::int64_t{Page.Confidence});
    Json.Key("blocks");
    Json.Out() += '[';
    for (std::size_t b = 0; b < Page.Blocks.size(); ++b) {
        const TOcrBlock& block = Page.Blocks[b];
        separate(b == 0);
        Json.Key("bbox", true);
        Json.Box(block.Bounds);
        Json.Key("type");
        Json.String(BlockTypeName(block.Type));
        Json.Key("paragraphs");
        Json.Out() += '[';
        for (const std::size_t p : paragraphsOf[b]) {
            const TOcrParagraph& paragraph = Page.Paragraphs[p];
            separate(p == paragraphsOf[b].front());
            Json.Key("bbox", true);
            Json.Box(paragraph.Bounds);
            Json.Key("justification");
            Json.String(JustificationName(paragraph.Justification));
            Json.Key("list_item");
            Json.Bool(paragraph.IsListItem);
            Json.Key("first_line_indent");
            Json.Number(std::int64_t{paragraph.FirstLineIndent});
            Json.Key("lines");
            Json.Out() += '[';
            for (const std::size_t l : linesOf[p]) {
                const TOcrLine& line = Page.Lines[l];
                separate(l == linesOf[p].front());
                Json.Key("bbox", true);
                Json.Box(line.Bounds);
                Json.Key("baseline");
                Json.Baseline(line.Baseline);
                Json.Key("words");
                Json.Out() += '[';
                for (const std::size_t w : wordsOf[l]) {
                    if (w != wordsOf[l].front()) {
                        Json.Out() += ',';
                    }
                    WriteWord(Json, Page.Words[w]);
                }
                Json.Out() += "]}";
            }
            Json.Out() += "]}";
        }
        Json.Out() += "]}";
    }
    Json.Out() += "]}";
}

}  // namespace

std::string ResultsToJson(const std::vector<TOcrResult>& Pages) {
    TJsonWriter json;
    json.Out() += '{';
    json.Key("pages", true);
    json.Out() += '[';
    for (std::size_t i = 0; i < Pages.size(); ++i) {
        if (i > 0) {
            json.Out() += ',';
        }
        WritePage(json, Pages[i], i + 1);
    }
    json.Out() += "]}\n";
    return std::move(json.Out());
}

}  // namespace vantor::ocr
