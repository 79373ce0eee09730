// The cancel function Tesseract calls while it recognises: it forwards the caller's token and
// must never let an exception cross back into the C library.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <type_traits>

#include "engine_internal.h"

namespace {

using vantor::ocr::CancelCallback;
using vantor::ocr::IOcrCancellation;
using vantor::ocr::TCancelContext;

class TFixedToken : public IOcrCancellation {
  public:
    explicit TFixedToken(bool answer) : FAnswer(answer) {}
    bool IsCancellationRequested() override {
        ++Calls;
        return FAnswer;
    }
    int Calls = 0;

  private:
    bool FAnswer;
};

class TFailingToken : public IOcrCancellation {
  public:
    bool IsCancellationRequested() override { throw std::runtime_error("token failed"); }
};

// Throws something that a handler for std::exception would not catch.
class TForeignThrowingToken : public IOcrCancellation {
  public:
    bool IsCancellationRequested() override { throw 42; }
};

TEST(CancelCallback, WithoutATokenNeverCancels) {
    EXPECT_FALSE(CancelCallback(nullptr, 0));
    TCancelContext empty;
    EXPECT_FALSE(CancelCallback(&empty, 0));
    EXPECT_FALSE(CancelCallback(&empty, 17));
}

TEST(CancelCallback, PassesTheTokensAnswerThrough) {
    for (const bool answer : {true, false}) {
        const auto token = std::make_shared<TFixedToken>(answer);
        TCancelContext context{token};
        EXPECT_EQ(CancelCallback(&context, 3), answer);
        EXPECT_EQ(token->Calls, 1);
    }
}

TEST(CancelCallback, ATokenThatThrowsStopsTheRecognition) {
    static_assert(noexcept(CancelCallback(nullptr, 0)),
                  "an exception must never unwind through Tesseract's frames");
    TCancelContext standard{std::make_shared<TFailingToken>()};
    EXPECT_TRUE(CancelCallback(&standard, 0));
    TCancelContext foreign{std::make_shared<TForeignThrowingToken>()};
    EXPECT_TRUE(CancelCallback(&foreign, 0));
}

}  // namespace
