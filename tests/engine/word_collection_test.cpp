// SPDX-License-Identifier: Apache-2.0
// Collecting words after a recognition: which word positions become words, their indices,
// fields and order, and the native calls made per position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/engine_on_fakes.h"

namespace vantor::test {
namespace {

using ocr::TOcrOptions;
using ocr::TOcrResult;
using ocr::TOcrWord;
using ocr::TRect;

class WordCollection : public TEngineOnFakes {
  protected:
    void SetUp() override { Prepare(40, 30); }

    TOcrResult Collect(const TRect& Region = TRect{}) {
        return Engine->RecognizeRegion(Region, TOcrOptions::Default());
    }
};

TEST_F(WordCollection, WalksEachPositionInThisOrder) {
    Fakes.SetWords({
        TWord("Hello", TFakeBox{1, 2, 10, 8}).Begins(true, true, true),
        TWord("", TFakeBox{12, 2, 14, 8}),
        TWord("world"),
        TWord(std::nullopt, TFakeBox{22, 2, 30, 8}),
    });

    const TOcrResult result = Collect();

    const TLog log = Fakes.Log();
    // The walk begins once the page's text and confidence are read.
    auto start = std::find(log.begin(), log.end(), "TessBaseAPIMeanTextConf");
    ASSERT_NE(start, log.end());
    ++start;
    const TLog beginnings = {
        "TessPageIteratorIsAtBeginningOf 0", "TessPageIteratorIsAtBeginningOf 1",
        "TessPageIteratorIsAtBeginningOf 2", "TessResultIteratorGetUTF8Text 3"};
    TLog expected = {"TessResultIteratorGetPageIterator"};
    const auto add = [&](const TLog& Lines) {
        expected.insert(expected.end(), Lines.begin(), Lines.end());
    };
    // A word that begins a block, a paragraph and a line: each one's box and layout are read
    // as it begins; then the word's box, confidence, font, baseline and dictionary flag.
    add({"TessPageIteratorIsAtBeginningOf 0", "TessPageIteratorBoundingBox 0",
         "TessPageIteratorBlockType", "TessPageIteratorIsAtBeginningOf 1",
         "TessPageIteratorBoundingBox 1", "TessPageIteratorParagraphInfo",
         "TessPageIteratorIsAtBeginningOf 2", "TessPageIteratorBoundingBox 2",
         "TessPageIteratorBaseline 2", "TessResultIteratorGetUTF8Text 3"});
    add({"TessPageIteratorBoundingBox 3", "TessResultIteratorConfidence 3",
         "TessResultIteratorWordFontAttributes", "TessPageIteratorBaseline 3",
         "TessResultIteratorWordIsFromDictionary", "TessDeleteText", "TessResultIteratorNext 3"});
    // Empty text: dropped without asking for the box; the text is still released.
    add(beginnings);
    add({"TessDeleteText", "TessResultIteratorNext 3"});
    // No box: dropped after the box was asked for.
    add(beginnings);
    add({"TessPageIteratorBoundingBox 3", "TessDeleteText", "TessResultIteratorNext 3"});
    // A null text: nothing to release.
    add(beginnings);
    add({"TessResultIteratorNext 3", "TessResultIteratorDelete"});
    EXPECT_EQ(TLog(start, log.end()), expected);

    ASSERT_EQ(result.Words.size(), 1U);
    EXPECT_EQ(result.Words[0].Text, "Hello");
}

struct TPage {
    const char* Name;
    TRect Region;
    std::vector<TFakeWordScript> Script;
    std::vector<TOcrWord> Words;
};

void PrintTo(const TPage& Page, std::ostream* Out) {
    *Out << Page.Name;
}

TFakeWordScript Word(const char* Text, TFakeBox Box, bool Block, bool Paragraph, bool Line) {
    return TWord(Text, Box).Scored(90.0F).Points(10).Begins(Block, Paragraph, Line);
}

// The fake's baseline runs 2 pixels above the box's bottom.
ocr::TOcrBaseline BaselineOf(const TRect& Box) {
    return {Box.Left, Box.Bottom - 2, Box.Right, Box.Bottom - 2};
}

TOcrWord Found(const char* Text, float Confidence, std::int32_t Points, TRect Bounds,
               std::int32_t Block = 0, std::int32_t Paragraph = 0, std::int32_t Line = 0) {
    return {.Text = Text,
            .Confidence = Confidence,
            .FontPointSize = Points,
            .Bounds = Bounds,
            .BlockIndex = Block,
            .ParagraphIndex = Paragraph,
            .LineIndex = Line,
            .Baseline = BaselineOf(Bounds),
            .IsFromDictionary = false,
            .Symbols = {}};
}

TOcrWord Expect(const char* Text, TRect Bounds, std::int32_t Block, std::int32_t Paragraph,
                std::int32_t Line) {
    return Found(Text, 90.0F, 10, Bounds, Block, Paragraph, Line);
}

const TFakeBox kBox{1, 2, 9, 8};
const TRect kRect{1, 2, 9, 8};

const TPage kPages[] = {
    {"OneLineWithItsOwnValues",
     TRect{},
     {TWord("The", TFakeBox{1, 2, 9, 8}).Scored(91.5F).Points(12).Begins(true, true, true),
      TWord("quick", TFakeBox{11, 2, 25, 8}).Scored(88.25F).Points(12),
      TWord("fox", TFakeBox{27, 2, 35, 9}).Scored(0.125F).Points(11)},
     {Found("The", 91.5F, 12, TRect{1, 2, 9, 8}), Found("quick", 88.25F, 12, TRect{11, 2, 25, 8}),
      Found("fox", 0.125F, 11, TRect{27, 2, 35, 9})}},
    // Paragraph and line indices run on over the whole page; they do not restart per block.
    {"ParagraphsLinesAndASecondBlock",
     TRect{},
     {Word("a", kBox, true, true, true), Word("b", kBox, false, false, true),
      Word("c", kBox, false, true, true), Word("d", kBox, false, false, false),
      Word("e", kBox, true, true, true)},
     {Expect("a", kRect, 0, 0, 0), Expect("b", kRect, 0, 0, 1), Expect("c", kRect, 0, 1, 2),
      Expect("d", kRect, 0, 1, 2), Expect("e", kRect, 1, 2, 3)}},
    // Dropped positions still move the counters, so the indices show gaps.
    {"DroppedPositionsStillCount",
     TRect{},
     {Word("a", kBox, true, true, true),
      // Empty text.
      Word("", kBox, false, true, true),
      // Null text.
      TWord(std::nullopt, kBox).Begins(false, false, true),
      // No box.
      TWord("x").Begins(true, true, true),
      Word("b", kBox, false, false, true),
      // Neither text nor box.
      {}},
     {Expect("a", kRect, 0, 0, 0), Expect("b", kRect, 1, 2, 4)}},
    // A word without a point size gets 0, not the size of the word before it.
    {"PointSizeZeroWhenUnwritten",
     TRect{},
     {Word("a", kBox, true, true, true), TWord("b", kBox).Scored(90.0F).Font("Serif")},
     {Expect("a", kRect, 0, 0, 0), Found("b", 90.0F, 0, kRect)}},
    // A rectangle is recognised as an image of its own: Tesseract's boxes, in the rectangle's
    // pixels, are moved into the whole image's, also where they reach outside the rectangle.
    {"BoxesMovedIntoTheImage",
     TRect{10, 10, 30, 20},
     {Word("in", TFakeBox{2, 1, 10, 9}, true, true, true),
      Word("out", TFakeBox{-10, -10, 5, 5}, false, false, false)},
     {Expect("in", TRect{12, 11, 20, 19}, 0, 0, 0), Expect("out", TRect{0, 0, 15, 15}, 0, 0, 0)}},
    // Malformed UTF-8 from the library is repaired, as every native text is.
    {"MalformedTextRepaired",
     TRect{},
     {Word("\xff"
           "ab",
           kBox, true, true, true)},
     {Expect("\xEF\xBF\xBD"
             "ab",
             kRect, 0, 0, 0)}},
    {"EmptyPage", TRect{}, {}, {}},
};

class ScriptedPage : public WordCollection, public ::testing::WithParamInterface<TPage> {};

TEST_P(ScriptedPage, BecomesTheseWords) {
    const TPage& page = GetParam();
    Fakes.SetWords(page.Script);
    const TOcrResult result = Collect(page.Region);
    EXPECT_EQ(result.Words, page.Words);
}

INSTANTIATE_TEST_SUITE_P(Table, ScriptedPage, ::testing::ValuesIn(kPages),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(WordCollection, EveryAcceptedWordArrivesInOrder) {
    // Around the first reservation of 16 words and its doublings, up to the fake's capacity.
    for (const int count : {16, 17, 33, 64}) {
        SCOPED_TRACE(count);
        std::vector<TFakeWordScript> script;
        for (int i = 0; i < count; ++i) {
            script.push_back(TWord("w" + std::to_string(i), kBox).Begins(i == 0, i == 0, true));
        }
        Fakes.SetWords(script);

        const TOcrResult result = Collect();

        ASSERT_EQ(result.Words.size(), static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const TOcrWord& word = result.Words[static_cast<std::size_t>(i)];
            EXPECT_EQ(word.Text, "w" + std::to_string(i));
            EXPECT_EQ(word.LineIndex, i);
        }
    }
}

}  // namespace
}  // namespace vantor::test

namespace vantor::test {
namespace {

using ocr::TOcrBaseline;
using ocr::TOcrBlock;
using ocr::TOcrBlockType;
using ocr::TOcrChoice;
using ocr::TOcrJustification;
using ocr::TOcrLine;
using ocr::TOcrParagraph;
using ocr::TOcrSymbol;

// Two blocks: a paragraph of two lines ("Ab c" and "d"), then a table's one-word list item.
// Recognised as the rectangle (10, 10, 50, 40), so every box and baseline moves by (10, 10).
const std::vector<TFakeWordScript> kTwoBlocks = {
    TWord("Ab", TFakeBox{0, 0, 8, 4})
        .Scored(80.0F)
        .Begins(true, true, true)
        .FromDictionary()
        .Layout(1, 1, false, 3),
    TWord("c", TFakeBox{10, 0, 14, 5}).Scored(70.0F),
    TWord("d", TFakeBox{0, 8, 6, 12}).Scored(60.0F).Begins(false, false, true),
    TWord("\xC3\xA9", TFakeBox{0, 20, 4, 24})
        .Scored(50.0F)
        .Begins(true, true, true)
        .Layout(6, 3, true, 0),
};
const TRect kTwoBlocksRegion{10, 10, 50, 40};

class PageStructure : public WordCollection, public ::testing::WithParamInterface<TBackEnd> {
  protected:
    void SetUp() override {
        UseBackEnd(GetParam(), ScriptOf(kTwoBlocks));
        Fakes.SetWords(kTwoBlocks);
        Prepare(60, 50);
    }

    TOcrResult Recognise(bool Symbols, bool Choices) {
        TOcrOptions options;
        options.CollectSymbols = Symbols;
        options.CollectChoices = Choices;
        return Engine->RecognizeRegion(kTwoBlocksRegion, options);
    }
};

TEST_P(PageStructure, BlocksParagraphsAndLinesAreWhatTheWordsIndex) {
    const TOcrResult result = Recognise(false, false);

    EXPECT_EQ(result.Blocks, (std::vector<TOcrBlock>{
                                 {TRect{10, 10, 24, 22}, TOcrBlockType::btFlowingText},
                                 {TRect{10, 30, 14, 34}, TOcrBlockType::btTable},
                             }));
    EXPECT_EQ(result.Paragraphs, (std::vector<TOcrParagraph>{
                                     {TRect{10, 10, 24, 22}, 0, TOcrJustification::jLeft, false, 3},
                                     {TRect{10, 30, 14, 34}, 1, TOcrJustification::jRight, true, 0},
                                 }));
    EXPECT_EQ(result.Lines, (std::vector<TOcrLine>{
                                {TRect{10, 10, 24, 15}, TOcrBaseline{10, 13, 24, 13}, 0, 0},
                                {TRect{10, 18, 16, 22}, TOcrBaseline{10, 20, 16, 20}, 0, 0},
                                {TRect{10, 30, 14, 34}, TOcrBaseline{10, 32, 14, 32}, 1, 1},
                            }));
    ASSERT_EQ(result.Words.size(), 4U);
    for (const TOcrWord& word : result.Words) {
        SCOPED_TRACE(word.Text);
        const TOcrLine& line = result.Lines.at(static_cast<std::size_t>(word.LineIndex));
        EXPECT_EQ(line.ParagraphIndex, word.ParagraphIndex);
        EXPECT_EQ(line.BlockIndex, word.BlockIndex);
        EXPECT_TRUE(word.Symbols.empty());
    }
    EXPECT_EQ(result.Words[0].Baseline, (TOcrBaseline{10, 12, 18, 12}));
    EXPECT_TRUE(result.Words[0].IsFromDictionary);
    EXPECT_FALSE(result.Words[1].IsFromDictionary);
    EXPECT_FALSE(Contains(Calls(), "TessResultIteratorGetUTF8Text 4"));
}

TEST_P(PageStructure, SymbolsAndTheirChoicesComeOnRequest) {
    const TOcrResult symbols = Recognise(true, false);
    ASSERT_EQ(symbols.Words.size(), 4U);
    EXPECT_EQ(symbols.Words[0].Symbols,
              (std::vector<TOcrSymbol>{{"A", 80.0F, TRect{10, 10, 14, 14}, {}},
                                       {"b", 80.0F, TRect{14, 10, 18, 14}, {}}}));
    // A symbol of several bytes is one symbol; the walk leaves each word where the next
    // follows.
    EXPECT_EQ(symbols.Words[3].Symbols,
              (std::vector<TOcrSymbol>{{"\xC3\xA9", 50.0F, TRect{10, 30, 14, 34}, {}}}));
    EXPECT_EQ(symbols.Words[2].Text, "d");
    EXPECT_FALSE(Contains(Calls(), "TessResultIteratorGetChoiceIterator"));
    EXPECT_FALSE(Contains(Calls(), "TessBaseAPISetVariable lstm_choice_mode 2"));

    // Choices switch Tesseract's choice mode on for their recognition and off for the next.
    ClearCalls();
    const TOcrResult choices = Recognise(false, true);
    EXPECT_EQ(choices.Words[0].Symbols[1].Choices,
              (std::vector<TOcrChoice>{{"b", 80.0F}, {"~", 40.0F}}));
    EXPECT_EQ(choices.Words[3].Symbols[0].Choices,
              (std::vector<TOcrChoice>{{"\xC3\xA9", 50.0F}, {"~", 25.0F}}));
    EXPECT_EQ(Count(Calls(), "TessBaseAPISetVariable lstm_choice_mode 2"), 1);
    ClearCalls();
    Recognise(false, true);
    EXPECT_FALSE(Contains(Calls(), "TessBaseAPISetVariable lstm_choice_mode 2"));
    const TOcrResult after = Recognise(true, false);
    EXPECT_EQ(Count(Calls(), "TessBaseAPISetVariable lstm_choice_mode 0"), 1);
    EXPECT_TRUE(after.Words[0].Symbols[0].Choices.empty());
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, PageStructure, BothBackEnds(), TBackEndName());

}  // namespace
}  // namespace vantor::test
