// SPDX-License-Identifier: Apache-2.0
// The tool's output file: its bytes are what downstream readers parse, so they are checked
// byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tool/word_list.h"
#include "vantor/ocr/types.h"

namespace {

using vantor::ocr::TOcrWord;
using vantor::ocr::TRect;
using vantor::tool::RoundConfidence;
using vantor::tool::WordLine;
using vantor::tool::WordListFile;

// Pins the word list format from the bottom up: RoundConfidence makes the whole number, WordLine
// puts it between the four bounds and the text, and WordListFile joins the lines behind a
// byte-order mark. Word and ToBytes only build inputs and expected bytes. The tests share no
// state, so they can run in any order.
TOcrWord Word(const std::string& text, TRect bounds, float confidence) {
    TOcrWord word;
    word.Text = text;
    word.Bounds = bounds;
    word.Confidence = confidence;
    return word;
}

// Converting each char to uint8_t wraps modulo 256, so "\xEF" gives 0xEF even where char is
// signed.
std::vector<std::uint8_t> ToBytes(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST(WordListFile, OneWordIsBomThenOneCrLfTerminatedLine) {
    const std::vector<std::uint8_t> expected = {
        0xEF, 0xBB, 0xBF,                                // byte-order mark
        0x31, 0x32, 0x20, 0x34, 0x30, 0x20, 0x39, 0x36,  // "12 40 96"
        0x20, 0x37, 0x31, 0x20, 0x39, 0x32, 0x20,        // " 71 92 "
        0x53, 0x74, 0x72, 0x61, 0xC3, 0x9F, 0x65,        // "Straße"
        0x0D, 0x0A};
    // The literal is split before "e" because a hex escape takes every hex digit that follows:
    // "\x9Fe" would be read as one escape.
    EXPECT_EQ(WordListFile({Word("Stra\xC3\x9F"
                                 "e",
                                 {12, 40, 96, 71}, 91.5F)}),
              expected);
}

TEST(WordListFile, NoWordsIsTheByteOrderMarkAlone) {
    EXPECT_EQ(WordListFile({}), (std::vector<std::uint8_t>{0xEF, 0xBB, 0xBF}));
}

TEST(WordListFile, KeepsWordOrderAndEndsEveryLineWithCrLf) {
    // "b" comes first although "a" lies further left and sorts earlier, so ordering by position or
    // by text would fail here.
    EXPECT_EQ(WordListFile({Word("b", {5, 0, 9, 8}, 10.0F), Word("a", {0, 0, 4, 8}, 20.0F)}),
              ToBytes("\xEF\xBB\xBF"
                      "5 0 9 8 10 b\r\n"
                      "0 0 4 8 20 a\r\n"));
}

TEST(WordListFile, LineBreaksInsideAWordBecomeSpacesSoEachWordKeepsOneLine) {
    // CR and LF are replaced one for one, not as a pair, hence two spaces.
    EXPECT_EQ(WordListFile({Word("a\r\nb", {1, 2, 3, 4}, 50.0F)}), ToBytes("\xEF\xBB\xBF"
                                                                           "1 2 3 4 50 a  b\r\n"));
    // WordLine does the replacing itself and adds no CR LF. The first space before "x" is the
    // separator, the second was the line feed.
    EXPECT_EQ(WordLine(Word("\nx\r", {1, 2, 3, 4}, 50.0F)), "1 2 3 4 50  x ");
}

TEST(WordLine, KeepsSpacesInsideTheText) {
    EXPECT_EQ(WordLine(Word(" two  words ", {1, 2, 3, 4}, 0.0F)), "1 2 3 4 0  two  words ");
}

TEST(WordLine, PrintsNegativeCoordinatesWithAMinusSign) {
    EXPECT_EQ(WordLine(Word("x", {-12, -3, 0, 7}, 1.0F)), "-12 -3 0 7 1 x");
}

TEST(RoundConfidence, RoundsToNearestWithHalvesToEven) {
    struct TCase {
        float Confidence;
        std::int32_t Expected;
        const char* Comment;
    };
    // These fractions are exact in binary, so the .5 rows are true ties.
    const TCase cases[] = {
        {91.5F, 92, "half up to the even neighbour"},
        {92.5F, 92, "half down to the even neighbour"},
        {0.5F, 0, "half down to zero"},
        {1.5F, 2, "half up from one"},
        {95.25F, 95, "below the half"},
        {87.75F, 88, "above the half"},
        {100.0F, 100, "whole numbers stay"},
        {0.0F, 0, "zero stays"},
        {-0.5F, 0, "negative half to zero"},
        {-1.5F, -2, "negative half to even"},
        {-2.5F, -2, "negative half to even, towards zero"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(RoundConfidence(c.Confidence), c.Expected)
            << c.Comment << " (" << c.Confidence << ")";
    }
    // The same rounding is what the line shows.
    EXPECT_EQ(WordLine(Word("w", {0, 0, 1, 1}, 92.5F)), "0 0 1 1 92 w");
}

}  // namespace
