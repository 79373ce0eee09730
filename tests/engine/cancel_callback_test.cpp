// SPDX-License-Identifier: Apache-2.0
// The cancel function Tesseract calls while it recognises: it forwards the caller's token and
// must never let an exception cross back into the C library.
#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "engine/core/engine_internal.h"
#include "tests/support/test_token.h"

namespace {

using vantor::ocr::CancelCallback;
using vantor::ocr::TCancelContext;
using vantor::test::TTestToken;

TEST(CancelCallback, WithoutATokenNeverCancels) {
    EXPECT_FALSE(CancelCallback(nullptr, 0));
    TCancelContext empty;
    EXPECT_FALSE(CancelCallback(&empty, 0));
    EXPECT_FALSE(CancelCallback(&empty, 17));
}

TEST(CancelCallback, PassesTheTokensAnswerThrough) {
    for (const bool answer : {true, false}) {
        const auto token = std::make_shared<TTestToken>(answer ? 0 : INT_MAX);
        TCancelContext context{token};
        EXPECT_EQ(CancelCallback(&context, 3), answer);
        EXPECT_EQ(token->Asked(), 1);
    }
}

TEST(CancelCallback, ATokenThatThrowsStopsTheRecognition) {
    static_assert(noexcept(CancelCallback(nullptr, 0)),
                  "an exception must never unwind through Tesseract's frames");
    TCancelContext standard{std::make_shared<TTestToken>(0, TTestToken::TYes::Throw)};
    EXPECT_TRUE(CancelCallback(&standard, 0));
    // Also what a handler for std::exception would not catch.
    TCancelContext foreign{std::make_shared<TTestToken>(0, TTestToken::TYes::ThrowForeign)};
    EXPECT_TRUE(CancelCallback(&foreign, 0));
}

}  // namespace
