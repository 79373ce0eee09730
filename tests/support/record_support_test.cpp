// SPDX-License-Identifier: Apache-2.0
// The kit's helpers for records and JSON: the strict JSON reader takes JSON and nothing else,
// a record's fields are found whole, the every-field check names the field that holds its
// default, the full records pass it, and a failed comparison prints records field by field.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "tests/support/expect_throw.h"
#include "tests/support/full_records.h"
#include "tests/support/json_check.h"
#include "tests/support/record_fields.h"
#include "tests/support/record_printers.h"

namespace vantor::test {
namespace {

TEST(TestSupport, JsonReaderTakesJsonAndNothingElse) {
    struct TCase {
        std::string Text;
        bool Valid;
    };
    const TCase cases[] = {
        {R"({"a":[1,-0,0.5,10e5,1E-2,-12.5e+3,true,false,null,"x",{},[]]})", true},
        {" \t\r\n[ 1 , {\"b\" : \"\"} ]\n", true},          // white space anywhere
        {R"("\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00")", true},  // every escape, a pair
        {"\"\x7F\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\"", true},  // raw UTF-8
        {std::string(512, '[') + std::string(512, ']'), true},   // the deepest nesting
        {std::string(513, '[') + std::string(513, ']'), false},  // one level more
        {"", false},                                             // no value
        {"{} {}", false},                                        // two values
        {"[1,]", false},                                         // trailing commas
        {R"({"a":1,})", false},
        {"[1 2]", false},  // missing separators
        {R"({"a" 1})", false},
        {"{1:2}", false},             // a key that is no text
        {R"({"a":1,"a":2})", false},  // a key twice
        {"01", false},                // numbers off the grammar
        {"+1", false},
        {"1.", false},
        {".5", false},
        {"1e", false},
        {"-", false},
        {"NaN", false},
        {"-Infinity", false},
        {"True", false},  // literals in lower case
        {"nul", false},
        {"'a'", false},  // strings in double quotes
        {"\"abc", false},
        {"\"a\x01\"", false},  // a raw control character
        {"\"a\nb\"", false},
        {R"("\q")", false},  // an unknown escape
        {R"("\u12G4")", false},
        {R"("\ud800")", false},  // lone surrogate escapes
        {R"("\udc00\ud800")", false},
        {R"("\ud800\u0041")", false},
        {"\"\xC3\"", false},      // a truncated sequence
        {"\"\xC0\xAF\"", false},  // an overlong form
        {"\"\xE0\x80\xAF\"", false},
        {"\"\xED\xA0\x80\"", false},      // an encoded surrogate
        {"\"\xF4\x90\x80\x80\"", false},  // above U+10FFFF
        {"\"\xBF\"", false},              // a lone continuation
        {"\"\xFF\"", false},
        {"[\xC3\xA9]", false},  // UTF-8 outside a string
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE("\"" + c.Text.substr(0, 60) + "\"");
        const TCaught caught = Catch([&] { ParseJson(c.Text); });
        if (c.Valid) {
            EXPECT_EQ(caught.Describe(), "nothing was thrown");
        } else {
            EXPECT_TRUE(caught.Describe().starts_with("vantor::test::EJsonError: JSON offset "))
                << caught.Describe();
        }
    }
}

TEST(TestSupport, JsonReaderGivesTheTreeInItsOrder) {
    const TJsonValue value = ParseJson(R"({"b":{"x":"\u00e9\n"},"a":[1.50,true,null]})");
    ASSERT_EQ(value.Kind, TJsonValue::TKind::Object);
    EXPECT_EQ(value.Keys(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(value.Find("b")->Find("x")->Text, "\xC3\xA9\n");
    const TJsonValue& a = *value.Find("a");
    ASSERT_EQ(a.Items.size(), 3U);
    EXPECT_EQ(a.Items[0].Kind, TJsonValue::TKind::Number);
    EXPECT_EQ(a.Items[0].Text, "1.50") << "a number as written";
    EXPECT_TRUE(a.Items[1].Bool);
    EXPECT_EQ(a.Items[2].Kind, TJsonValue::TKind::Null);
    EXPECT_EQ(value.Find("c"), nullptr);
    ExpectThrowMessage<EJsonError>([] { ParseJson("[1,]"); }, "JSON offset 3: not a value");
}

TEST(TestSupport, RecordFieldsAreFoundWhole) {
    struct TSample {
        std::string Text;
        ocr::TRect Box;  // a nested record is one field
        std::vector<ocr::TOcrChoice> Items;
        float Value = 0;
        bool Flag = false;
        ocr::TOcrBlockType Type = ocr::TOcrBlockType::btUnknown;
        std::span<const int> View;
    };
    static_assert(FieldCount<TSample>() == 7);
    static_assert(FieldCount<ocr::TOcrLine>() == 4);
    TSample sample;
    const auto fields = Tie(sample);
    EXPECT_EQ(&std::get<0>(fields), &sample.Text);
    EXPECT_EQ(&std::get<1>(fields), &sample.Box);
    EXPECT_EQ(&std::get<6>(fields), &sample.View);
}

TEST(TestSupport, EveryFieldCheckNamesTheFieldAtItsDefault) {
    ExpectEveryFieldSet(FullOptions(), "TOcrOptions");
    ExpectEveryFieldSet(FullRegion(), "TOcrRegion");
    ExpectEveryFieldSet(FullOrientation(), "TOcrOrientation");
    ExpectEveryFieldSet(FullDocument(), "TOcrDocument");
    ExpectEveryFieldSet(FullWord(), "TOcrWord");
    ExpectEveryFieldSet(FullResult(), "TOcrResult");

    ocr::TOcrResult result = FullResult();
    result.Words[0].Symbols[1].Choices[1].Confidence = 0;
    EXPECT_NONFATAL_FAILURE(ExpectEveryFieldSet(result, "result"),
                            "result.4[0].9[1].3[1].1 holds its default");
    result = FullResult();
    result.Words[1].Symbols.clear();
    EXPECT_NONFATAL_FAILURE(ExpectEveryFieldSet(result, "result"), "result.4[1].9 is empty");
    result = FullResult();
    result.Lines[3].Baseline.Y2 = 0;
    EXPECT_NONFATAL_FAILURE(ExpectEveryFieldSet(result, "result"),
                            "result.8[3].1.3 holds its default");
}

TEST(TestSupport, RecordsPrintFieldByField) {
    const ocr::TOcrSymbol symbol{"\xC3\xB6\"", 0.1F, ocr::TRect{1, 2, 3, 4}, {{"o", 9.75F}}};
    EXPECT_EQ(::testing::PrintToString(symbol),
              "TOcrSymbol{Text=\"\\xC3\\xB6\\x22\", Confidence=0.1, "
              "Bounds=TRect{Left=1, Top=2, Right=3, Bottom=4}, "
              "Choices=[TOcrChoice{Text=\"o\", Confidence=9.75}]}");
    const std::string block = ::testing::PrintToString(FullResult().Blocks[0]);
    EXPECT_TRUE(block.ends_with(", Type=6}")) << block;
    const std::string pdf = ::testing::PrintToString(
        ocr::TOcrDocument{ocr::TOcrDocumentFormat::dfPDF, "%PDF" + std::string(600, 'x')});
    EXPECT_EQ(pdf,
              "TOcrDocument{Format=4, Bytes=\"%PDF" + std::string(508, 'x') + "\"... (604 bytes)}");

    // What a failed comparison shows: the field that differs, by name, deep inside.
    ocr::TOcrResult changed = FullResult();
    changed.Words[0].Symbols[0].Choices[1].Confidence = 12.5F;
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(FullResult(), changed),
                            "Choices=[TOcrChoice{Text=\"W\", Confidence=90.5}, "
                            "TOcrChoice{Text=\"V\", Confidence=12.5}]");
}

}  // namespace
}  // namespace vantor::test
