// SPDX-License-Identifier: Apache-2.0
// Results as JSON: the nesting rebuilt from the indices, every field, and texts and numbers
// written as JSON needs them; ill-formed texts and indices that name nothing still give
// JSON, with every word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "tests/support/full_records.h"
#include "tests/support/json_check.h"
#include "tests/support/record_fields.h"
#include "vantor/ocr/json.h"

namespace vantor::ocr {
namespace {

using test::FieldCount;
using test::ParseJson;
using test::TJsonValue;

TEST(Json, ThePageNestsWhatTheIndicesName) {
    TOcrResult page;
    page.Bounds = TRect{0, 0, 100, 50};
    page.Text = "Ab \"c\"\n\\d\t\x01\xC3\xA9";
    page.Confidence = 87;
    page.Blocks = {{TRect{1, 2, 90, 40}, TOcrBlockType::btFlowingText},
                   {TRect{0, 45, 10, 50}, TOcrBlockType::btHorizontalLine}};
    page.Paragraphs = {{TRect{1, 2, 90, 40}, 0, TOcrJustification::jCenter, true, -4}};
    page.Lines = {{TRect{1, 2, 90, 20}, TOcrBaseline{1, 18, 90, 17}, 0, 0},
                  {TRect{1, 22, 30, 40}, TOcrBaseline{1, 38, 30, 38}, 0, 0}};
    TOcrWord ab{"Ab", 91.5F, 10, TRect{1, 2, 20, 20}, 0, 0, 0, TOcrBaseline{1, 18, 20, 18},
                true, {}};
    ab.Symbols = {{"A", 0.1F, TRect{1, 2, 10, 20}, {{"A", 0.1F}, {"\xC3\x84", 1e-6F}}},
                  {"b", std::numeric_limits<float>::quiet_NaN(), TRect{10, 2, 20, 20}, {}}};
    const TOcrWord d{"\\d", 60.0F, 0, TRect{1, 22, 30, 40}, 0, 0, 1, TOcrBaseline{}, false, {}};
    page.Words = {ab, d};

    const std::string json = ResultsToJson({page, TOcrResult{}});

    EXPECT_EQ(json,
              "{\"pages\":[{\"page\":1,\"bbox\":[0,0,100,50],"
              "\"text\":\"Ab \\\"c\\\"\\n\\\\d\\t\\u0001\xC3\xA9\",\"confidence\":87,"
              "\"blocks\":[{\"bbox\":[1,2,90,40],\"type\":\"flowing_text\",\"paragraphs\":["
              "{\"bbox\":[1,2,90,40],\"justification\":\"center\",\"list_item\":true,"
              "\"first_line_indent\":-4,\"lines\":["
              "{\"bbox\":[1,2,90,20],\"baseline\":[1,18,90,17],\"words\":["
              "{\"bbox\":[1,2,20,20],\"text\":\"Ab\",\"confidence\":91.5,\"font_size\":10,"
              "\"baseline\":[1,18,20,18],\"dictionary\":true,\"symbols\":["
              "{\"bbox\":[1,2,10,20],\"text\":\"A\",\"confidence\":0.1,\"choices\":["
              "{\"text\":\"A\",\"confidence\":0.1},{\"text\":\"\xC3\x84\",\"confidence\":1e-06}]},"
              "{\"bbox\":[10,2,20,20],\"text\":\"b\",\"confidence\":null}]}]},"
              "{\"bbox\":[1,22,30,40],\"baseline\":[1,38,30,38],\"words\":["
              "{\"bbox\":[1,22,30,40],\"text\":\"\\\\d\",\"confidence\":60,\"font_size\":0,"
              "\"baseline\":[0,0,0,0],\"dictionary\":false}]}]}]},"
              "{\"bbox\":[0,45,10,50],\"type\":\"horizontal_line\",\"paragraphs\":[]}]},"
              "{\"page\":2,\"bbox\":[0,0,0,0],\"text\":\"\",\"confidence\":0,\"blocks\":[]}]}\n");
}

// Each maximal ill-formed subpart of a sequence becomes one U+FFFD; what is well-formed stays.
TEST(Json, IllFormedTextsAreRepaired) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct TCase {
        const char* Comment;
        std::string Text;
        std::string Read;  // as the written text reads back
    };
    const TCase cases[] = {
        {"a byte that starts nothing", "a\xFF.", "a" + fffd + "."},
        {"a lone continuation byte", "\x80", fffd},
        {"a truncated pair at the end", "\xC3", fffd},
        {"a truncated triple, one subpart", "\xE2\x82.", fffd + "."},
        {"a truncated quadruple, one subpart", "\xF0\x9F\x98", fffd},
        {"an overlong pair", "\xC0\xAF", fffd + fffd},
        {"an overlong triple", "\xE0\x80\xAF", fffd + fffd + fffd},
        {"an encoded surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"well-formed, up to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F"},
        {"zero and control characters", std::string("\0\x1F\b\f", 4), std::string("\0\x1F\b\f", 4)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Comment);
        TOcrResult page;
        page.Text = c.Text;
        TOcrWord word = test::FullWord();
        word.Text = c.Text;
        word.LineIndex = 0;
        word.Symbols = {{c.Text, 1.0F, TRect{}, {{c.Text, 1.0F}}}};
        page.Words = {word};
        page.Lines = {TOcrLine{}};
        page.Paragraphs = {TOcrParagraph{}};
        page.Blocks = {TOcrBlock{}};

        const std::string json = ResultsToJson({page});
        const TJsonValue pageRead = ParseJson(json).Find("pages")->Items.at(0);
        const TJsonValue& wordRead = pageRead.Find("blocks")
                                         ->Items.at(0)
                                         .Find("paragraphs")
                                         ->Items.at(0)
                                         .Find("lines")
                                         ->Items.at(0)
                                         .Find("words")
                                         ->Items.at(0);
        const TJsonValue& symbolRead = wordRead.Find("symbols")->Items.at(0);
        EXPECT_EQ(pageRead.Find("text")->Text, c.Read);
        EXPECT_EQ(wordRead.Find("text")->Text, c.Read);
        EXPECT_EQ(symbolRead.Find("text")->Text, c.Read);
        EXPECT_EQ(symbolRead.Find("choices")->Items.at(0).Find("text")->Text, c.Read);
    }
    // Control characters are written as \u00XX, as JSON requires, but for the three with
    // short escapes of their own.
    TOcrResult page;
    page.Text = std::string("\0\x1F\b\f\n\r\t", 7);
    EXPECT_NE(ResultsToJson({page}).find(R"("text":"\u0000\u001f\u0008\u000c\n\r\t")"),
              std::string::npos);
}

// A result without structure lists its words on the page, after the (empty) blocks.
TEST(Json, WordsWithoutALineAreThePages) {
    TOcrResult page;
    page.Bounds = TRect{0, 0, 40, 20};
    page.Text = "a b\n";
    page.Confidence = 90;
    page.Words = {
        {"a", 90.0F, 0, TRect{1, 2, 9, 18}, 0, 0, 0, TOcrBaseline{1, 16, 9, 16}, true, {}},
        {"b", 89.5F, 8, TRect{12, 2, 20, 18}, 0, 0, 0, TOcrBaseline{}, false, {}}};

    EXPECT_EQ(ResultsToJson({page}),
              "{\"pages\":[{\"page\":1,\"bbox\":[0,0,40,20],\"text\":\"a b\\n\",\"confidence\":90,"
              "\"blocks\":[],\"words\":["
              "{\"bbox\":[1,2,9,18],\"text\":\"a\",\"confidence\":90,\"font_size\":0,"
              "\"baseline\":[1,16,9,16],\"dictionary\":true},"
              "{\"bbox\":[12,2,20,18],\"text\":\"b\",\"confidence\":89.5,\"font_size\":8,"
              "\"baseline\":[0,0,0,0],\"dictionary\":false}]}]}\n");
}

// An element whose index names nothing (one past the end, negative, the int32 extremes) is
// the page's own, with what it holds; every element appears exactly once.
TEST(Json, WhatNamesNothingIsThePagesWithWhatItHolds) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    const auto word = [](const char* Text, std::int32_t Line) {
        return TOcrWord{Text, 50.0F, 0, TRect{}, 0, 0, Line, TOcrBaseline{}, false, {}};
    };
    TOcrResult page;
    page.Blocks = {{TRect{0, 0, 9, 9}, TOcrBlockType::btFlowingText}};
    page.Paragraphs = {{TRect{}, 0, TOcrJustification::jLeft, false, 0},      // in block 0
                       {TRect{}, 1, TOcrJustification::jLeft, false, 0},      // one past
                       {TRect{}, kMin, TOcrJustification::jLeft, false, 0}};  // negative
    page.Lines = {{TRect{}, TOcrBaseline{}, 0, 0},                            // in paragraph 0
                  {TRect{}, TOcrBaseline{}, 0, 1},     // in the dangling paragraph 1
                  {TRect{}, TOcrBaseline{}, 0, kMax},  // names no paragraph
                  {TRect{}, TOcrBaseline{}, 0, -1}};   // nor does this one
    page.Words = {word("in", 0),     word("in-1", 1),  word("in-2", 2), word("none", 4),
                  word("min", kMin), word("in-2b", 2), word("neg", -1), word("max", kMax)};

    const TJsonValue read = ParseJson(ResultsToJson({page})).Find("pages")->Items.at(0);
    EXPECT_EQ(read.Keys(), (std::vector<std::string>{"page", "bbox", "text", "confidence", "blocks",
                                                     "paragraphs", "lines", "words"}));
    const auto texts = [](const TJsonValue& Words) {
        std::vector<std::string> all;
        for (const TJsonValue& w : Words.Items) {
            all.push_back(w.Find("text")->Text);
        }
        return all;
    };
    const auto linesOf = [](const TJsonValue& Paragraph) { return Paragraph.Find("lines")->Items; };
    using TTexts = std::vector<std::string>;
    const TJsonValue& block = read.Find("blocks")->Items.at(0);
    ASSERT_EQ(block.Find("paragraphs")->Items.size(), 1U);
    ASSERT_EQ(linesOf(block.Find("paragraphs")->Items[0]).size(), 1U);
    EXPECT_EQ(texts(*linesOf(block.Find("paragraphs")->Items[0])[0].Find("words")), TTexts{"in"});
    // The paragraphs of no block, in their order, with their lines and words.
    const std::vector<TJsonValue>& paragraphs = read.Find("paragraphs")->Items;
    ASSERT_EQ(paragraphs.size(), 2U);
    ASSERT_EQ(linesOf(paragraphs[0]).size(), 1U);
    EXPECT_EQ(texts(*linesOf(paragraphs[0])[0].Find("words")), TTexts{"in-1"});
    EXPECT_TRUE(linesOf(paragraphs[1]).empty());
    // The lines of no paragraph, the words of no line.
    const std::vector<TJsonValue>& lines = read.Find("lines")->Items;
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(texts(*lines[0].Find("words")), (TTexts{"in-2", "in-2b"}));
    EXPECT_TRUE(lines[1].Find("words")->Items.empty());
    EXPECT_EQ(texts(*read.Find("words")), (TTexts{"none", "min", "neg", "max"}));
}

// How JSON shows each field of a record, in declaration order: the key that carries it, or
// none ("") where the nesting shows it or JSON leaves it out, as the comment says. Each table
// is held to its record's field count (FieldCount counts the fields the compiler sees), so
// a field added to a record stops this test compiling until its row says how JSON shows it.
struct TShown {
    const char* Field;
    const char* Key;
};

constexpr TShown kResultShown[] = {
    {"Name", ""},  // left out: JSON numbers its pages ("page")
    {"Text", "text"},     {"Confidence", "confidence"},
    {"Bounds", "bbox"},   {"Words", ""},  // in their lines
    {"ElapsedMS", ""},                    // left out: how long a run took is no content of the page
    {"Blocks", "blocks"}, {"Paragraphs", ""},  // in their blocks
    {"Lines", ""},                             // in their paragraphs
};
constexpr TShown kBlockShown[] = {{"Bounds", "bbox"}, {"Type", "type"}};
constexpr TShown kParagraphShown[] = {
    {"Bounds", "bbox"},
    {"BlockIndex", ""},  // the block that holds it
    {"Justification", "justification"},
    {"IsListItem", "list_item"},
    {"FirstLineIndent", "first_line_indent"},
};
constexpr TShown kLineShown[] = {
    {"Bounds", "bbox"},
    {"Baseline", "baseline"},
    {"BlockIndex", ""},      // the block that holds its paragraph
    {"ParagraphIndex", ""},  // the paragraph that holds it
};
constexpr TShown kWordShown[] = {
    {"Text", "text"},
    {"Confidence", "confidence"},
    {"FontPointSize", "font_size"},
    {"Bounds", "bbox"},
    {"BlockIndex", ""},      // the block that holds its line
    {"ParagraphIndex", ""},  // the paragraph that holds its line
    {"LineIndex", ""},       // the line that holds it
    {"Baseline", "baseline"},
    {"IsFromDictionary", "dictionary"},
    {"Symbols", "symbols"},
};
constexpr TShown kSymbolShown[] = {
    {"Text", "text"}, {"Confidence", "confidence"}, {"Bounds", "bbox"}, {"Choices", "choices"}};
constexpr TShown kChoiceShown[] = {{"Text", "text"}, {"Confidence", "confidence"}};
static_assert(std::size(kResultShown) == FieldCount<TOcrResult>());
static_assert(std::size(kBlockShown) == FieldCount<TOcrBlock>());
static_assert(std::size(kParagraphShown) == FieldCount<TOcrParagraph>());
static_assert(std::size(kLineShown) == FieldCount<TOcrLine>());
static_assert(std::size(kWordShown) == FieldCount<TOcrWord>());
static_assert(std::size(kSymbolShown) == FieldCount<TOcrSymbol>());
static_assert(std::size(kChoiceShown) == FieldCount<TOcrChoice>());

// Each level of the nesting: its record's table, the keys it has beyond its fields' and
// the key of the level below.
struct TLevel {
    const char* Record;
    std::span<const TShown> Shown;
    std::vector<std::string> Structure;
    const char* Below;
};

TEST(Json, EveryFieldJsonCarriesAppearsAtEveryLevel) {
    const TLevel levels[] = {
        {"TOcrResult", kResultShown, {"page"}, "blocks"},
        {"TOcrBlock", kBlockShown, {"paragraphs"}, "paragraphs"},
        {"TOcrParagraph", kParagraphShown, {"lines"}, "lines"},
        {"TOcrLine", kLineShown, {"words"}, "words"},
        {"TOcrWord", kWordShown, {}, "symbols"},
        {"TOcrSymbol", kSymbolShown, {}, "choices"},
        {"TOcrChoice", kChoiceShown, {}, nullptr},
    };
    std::map<std::string, std::size_t> seen;
    const auto walk = [&](const auto& Walk, std::size_t Level, const TJsonValue& Object) -> void {
        const TLevel& level = levels[Level];
        ++seen[level.Record];
        std::vector<std::string> expected = level.Structure;
        for (const TShown& field : level.Shown) {
            if (*field.Key != '\0') {
                expected.push_back(field.Key);
                EXPECT_NE(Object.Find(field.Key), nullptr)
                    << level.Record << "." << field.Field << " as \"" << field.Key << "\"";
            }
        }
        std::vector<std::string> keys = Object.Keys();
        std::ranges::sort(keys);
        std::ranges::sort(expected);
        EXPECT_EQ(keys, expected) << level.Record;
        if (level.Below != nullptr && Object.Find(level.Below) != nullptr) {
            for (const TJsonValue& item : Object.Find(level.Below)->Items) {
                Walk(Walk, Level + 1, item);
            }
        }
    };
    const TOcrResult full = test::FullResult();
    const TJsonValue read = ParseJson(ResultsToJson({full}));
    for (const TJsonValue& page : read.Find("pages")->Items) {
        walk(walk, 0, page);
    }
    // Every element of the full result once, at its level.
    std::size_t symbols = 0;
    std::size_t choices = 0;
    for (const TOcrWord& word : full.Words) {
        symbols += word.Symbols.size();
        for (const TOcrSymbol& symbol : word.Symbols) {
            choices += symbol.Choices.size();
        }
    }
    EXPECT_EQ(seen, (std::map<std::string, std::size_t>{{"TOcrResult", 1},
                                                        {"TOcrBlock", full.Blocks.size()},
                                                        {"TOcrParagraph", full.Paragraphs.size()},
                                                        {"TOcrLine", full.Lines.size()},
                                                        {"TOcrWord", full.Words.size()},
                                                        {"TOcrSymbol", symbols},
                                                        {"TOcrChoice", choices}}));
}

}  // namespace
}  // namespace vantor::ocr
