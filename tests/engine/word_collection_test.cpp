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

#include "engine_on_fakes.h"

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
    // A word with text and box: box, confidence and font are asked.
    add(beginnings);
    add({"TessPageIteratorBoundingBox 3", "TessResultIteratorConfidence 3",
         "TessResultIteratorWordFontAttributes", "TessDeleteText", "TessResultIteratorNext 3"});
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

TOcrWord Expect(const char* Text, TRect Bounds, std::int32_t Block, std::int32_t Paragraph,
                std::int32_t Line) {
    return {.Text = Text,
            .Confidence = 90.0F,
            .FontPointSize = 10,
            .Bounds = Bounds,
            .BlockIndex = Block,
            .ParagraphIndex = Paragraph,
            .LineIndex = Line};
}

const TFakeBox kBox{1, 2, 9, 8};
const TRect kRect{1, 2, 9, 8};

const TPage kPages[] = {
    {"OneLineWithItsOwnValues",
     TRect{},
     {TWord("The", TFakeBox{1, 2, 9, 8}).Scored(91.5F).Points(12).Begins(true, true, true),
      TWord("quick", TFakeBox{11, 2, 25, 8}).Scored(88.25F).Points(12),
      TWord("fox", TFakeBox{27, 2, 35, 9}).Scored(0.125F).Points(11)},
     {{"The", 91.5F, 12, TRect{1, 2, 9, 8}, 0, 0, 0},
      {"quick", 88.25F, 12, TRect{11, 2, 25, 8}, 0, 0, 0},
      {"fox", 0.125F, 11, TRect{27, 2, 35, 9}, 0, 0, 0}}},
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
     {Expect("a", kRect, 0, 0, 0), {"b", 90.0F, 0, kRect, 0, 0, 0}}},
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
