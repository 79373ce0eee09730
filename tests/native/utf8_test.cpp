// SPDX-License-Identifier: Apache-2.0
// Text crossing the C boundary: what goes into Tesseract must be valid, NUL-terminated UTF-8,
// and whatever comes back must be valid UTF-8 again.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "native/utf8.h"
#include "tests/support/expect_throw.h"
#include "vantor/ocr/errors.h"

namespace {

using vantor::native::StringToUtf8Z;
using vantor::native::Trim;
using vantor::native::Utf8ZToString;
using vantor::test::ExpectThrowMessage;

// The UTF-8 form of U+FFFD, three bytes long. It must stay above kSanitiseCases, whose rows are
// built from it during the same file's initialisation, in order of definition.
const std::string kFFFD = "\xEF\xBF\xBD";

// Copies by the vector's length, not up to a zero byte, so the terminator stays in the result and
// a missing or doubled one fails the comparison.
std::string Bytes(const std::vector<char>& v) {
    return {v.begin(), v.end()};
}

TEST(StringToUtf8Z, AppendsExactlyOneZeroByte) {
    // The braces make a vector of one element, the zero byte: even empty text gets its terminator.
    EXPECT_EQ(StringToUtf8Z(""), std::vector<char>{'\0'});
    EXPECT_EQ(StringToUtf8Z("abc"), (std::vector<char>{'\x61', '\x62', '\x63', '\0'}));
    EXPECT_EQ(StringToUtf8Z("\xC3\xA9"), (std::vector<char>{'\xC3', '\xA9', '\0'}));
}

TEST(StringToUtf8Z, RefusesANullCharacterAnywhere) {
    using namespace std::string_literals;
    // The s suffix keeps each literal's full length; as plain C strings these would end at their
    // first zero byte and the case would be lost.
    for (const std::string& text : {"\0abc"s, "ab\0c"s, "abc\0"s, "\0"s}) {
        SCOPED_TRACE(testing::PrintToString(text));
        ExpectThrowMessage<vantor::ocr::EArgumentException>(
            [&] { StringToUtf8Z(text); }, "A native string cannot contain a null character");
    }
}

// Shared by the tests of both directions. Expected leaves out the terminator, and no Input may
// hold a zero byte: StringToUtf8Z refuses one and Utf8ZToString stops there.
struct TSanitiseCase {
    const char* Comment;
    std::string Input;
    std::string Expected;
};

// One U+FFFD per maximal ill-formed subpart: a lead byte with as many of its continuation
// bytes as were valid counts once; every byte that cannot start or continue counts once.
const TSanitiseCase kSanitiseCases[] = {
    {"lone continuation byte", "a\x80z", "a" + kFFFD + "z"},
    {"two lone continuation bytes", "\x80\xBF", kFFFD + kFFFD},
    {"2-byte sequence cut at the end", "a\xC3", "a" + kFFFD},
    {"2-byte sequence followed by ASCII", "\xC3z", kFFFD + "z"},
    {"3-byte sequence cut at the end", "\xE2\x82", kFFFD},
    {"3-byte sequence followed by ASCII", "\xE2\x82z", kFFFD + "z"},
    {"3-byte sequence followed by a valid one", "\xE2\x82\xC3\xA9", kFFFD + "\xC3\xA9"},
    {"4-byte sequence cut at the end", "\xF0\x9F\x98", kFFFD},
    {"4-byte sequence followed by ASCII", "\xF0\x9F\x98z", kFFFD + "z"},
    {"4-byte lead alone followed by ASCII", "\xF0z", kFFFD + "z"},
    {"overlong 2-byte slash", "\xC0\xAF", kFFFD + kFFFD},
    {"overlong 3-byte slash", "\xE0\x80\xAF", kFFFD + kFFFD + kFFFD},
    {"overlong 4-byte form", "\xF0\x80\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},
    {"high surrogate U+D800", "\xED\xA0\x80", kFFFD + kFFFD + kFFFD},
    {"above U+10FFFF", "\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},
    {"F5 lead byte", "\xF5\x80", kFFFD + kFFFD},
    {"FE and FF bytes", "\xFE\xFF", kFFFD + kFFFD},
    {"old 5-byte form", "\xF8\x88\x80\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD + kFFFD},
    {"valid 4-byte U+1F600 kept", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    {"valid boundaries kept: U+D7FF, U+E000, U+10FFFF", "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF",
     "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF"},
    {"U+FFFD itself kept", kFFFD, kFFFD},
};

// For example, E2 82 is a valid start cut short and gives one U+FFFD, while in E0 80 AF the 80 may
// not follow E0, so each of the three bytes gives its own.
TEST(StringToUtf8Z, ReplacesEachMaximalIllFormedSubpartByOneReplacementCharacter) {
    for (const TSanitiseCase& c : kSanitiseCases) {
        SCOPED_TRACE(c.Comment);
        // The terminator is added by count, since appending the literal "\0" would add nothing.
        EXPECT_EQ(Bytes(StringToUtf8Z(c.Input)), c.Expected + std::string(1, '\0'));
    }
}

TEST(Utf8ZToString, NullAndEmptyGiveTheEmptyString) {
    EXPECT_EQ(Utf8ZToString(nullptr), "");
    EXPECT_EQ(Utf8ZToString(""), "");
}

TEST(Utf8ZToString, StopsAtTheFirstZeroByte) {
    // The z after the first zero byte would show in the result if reading went on; the last zero
    // bounds such a read.
    const char buffer[] = {'a', '\xC3', '\xA9', '\0', 'z', '\0'};
    EXPECT_EQ(Utf8ZToString(buffer), "a\xC3\xA9");
}

TEST(Utf8ZToString, DecodesMalformedSequencesAsReplacementCharacters) {
    for (const TSanitiseCase& c : kSanitiseCases) {
        SCOPED_TRACE(c.Comment);
        // For input cut at its end, such as E2 82, the next byte is the terminator, which must end
        // the text and not be taken as part of the sequence.
        EXPECT_EQ(Utf8ZToString(c.Input.c_str()), c.Expected);
    }
}

// The limit applies to unsigned byte values: where char is signed, A0 is -96, and a plain
// comparison with 32 would trim it.
TEST(Trim, RemovesCodesUpTo32AtBothEndsOnly) {
    using namespace std::string_view_literals;
    struct TCase {
        const char* Comment;
        // Rows with zero bytes need the sv suffix, because a view made from a plain literal ends
        // at the first one.
        std::string_view Input;
        std::string_view Expected;
    };
    const TCase cases[] = {
        {"nothing to remove", "a b", "a b"},
        {"spaces both ends, inner space kept", "  a b  ", "a b"},
        {"control codes 0, 1, 31 and space", "\0\x01\x1F a\t\r\n \0"sv, "a"},
        {"only blanks", " \t\r\n\0"sv, ""},
        {"empty", "", ""},
        {"'!' (33) and DEL (127) are not blank", "!\x7F", "!\x7F"},
        {"non-ASCII bytes are not blank", " \xC3\xA9\xA0 ", "\xC3\xA9\xA0"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Comment);
        EXPECT_EQ(Trim(c.Input), c.Expected);
    }
}

}  // namespace
