// SPDX-License-Identifier: Apache-2.0
// Results as JSON: the nesting rebuilt from the indices, every field, and texts and numbers
// written as JSON needs them.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "vantor/ocr/json.h"

namespace vantor::ocr {
namespace {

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

}  // namespace
}  // namespace vantor::ocr
