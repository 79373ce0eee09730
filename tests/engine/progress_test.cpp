// SPDX-License-Identifier: Apache-2.0
// Progress: what a token hears while Tesseract recognises, in which order and how often, and
// what a token that throws from it does; through both back ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/engine_on_fakes.h"
#include "tests/support/test_token.h"

namespace vantor::test {
namespace {

// Throws std::runtime_error("enough") from the report of `Percent`.
std::function<void(std::int32_t)> ThrowAt(std::int32_t Percent) {
    return [Percent](std::int32_t Heard) {
        if (Heard >= Percent) {
            throw std::runtime_error("enough");
        }
    };
}

class Progress : public TEngineOnFakes, public ::testing::WithParamInterface<TBackEnd> {
  protected:
    // The fake polls `Polls` times over `SleepMS`, its progress rising before each poll.
    void Use(int Polls, int SleepMS) {
        const std::string script = "cancel_polls " + std::to_string(Polls) +
                                   "\nrecognize_sleep_ms " + std::to_string(SleepMS) + "\n" +
                                   ScriptOf({TWord("Hello", TFakeBox{1, 2, 10, 8})});
        UseBackEnd(GetParam(), script);
        Fakes.Tesseract().cancel_polls = Polls;
        Fakes.Tesseract().recognize_sleep_ms = SleepMS;
        Fakes.SetWords({TWord("Hello", TFakeBox{1, 2, 10, 8})});
        Prepare(40, 30);
    }
};

TEST_P(Progress, RisesAndEndsAtAHundred) {
    // 30 ms between polls: every step is heard.
    Use(4, 120);
    const auto token = std::make_shared<TProgressToken>();
    Engine->Recognize(ocr::TOcrOptions{}, token);
    EXPECT_EQ(token->Heard(), (std::vector<std::int32_t>{20, 40, 60, 80, 100}));
}

TEST_P(Progress, IsHeardAtMostEveryTenMilliseconds) {
    // 60 polls within 30 ms: most steps are not heard, and what is heard still rises.
    Use(60, 30);
    const auto token = std::make_shared<TProgressToken>();
    const auto start = std::chrono::steady_clock::now();
    Engine->Recognize(ocr::TOcrOptions{}, token);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    const std::vector<std::int32_t> heard = token->Heard();
    ASSERT_FALSE(heard.empty());
    // One report per 10 ms of the call at most, and the final 100.
    EXPECT_LE(static_cast<long long>(heard.size()), elapsed / 10 + 1)
        << ::testing::PrintToString(heard);
    EXPECT_LT(heard.size(), 60U);
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()) &&
                std::adjacent_find(heard.begin(), heard.end()) == heard.end())
        << ::testing::PrintToString(heard);
    EXPECT_EQ(heard.back(), 100);
}

TEST_P(Progress, ATokenThatThrowsStopsTheRecognitionWithItsException) {
    Use(4, 120);
    const auto token = std::make_shared<TProgressToken>(ThrowAt(40));
    ExpectThrowMessage<std::runtime_error>([&] { Engine->Recognize(ocr::TOcrOptions{}, token); },
                                           "enough");
    EXPECT_EQ(token->Heard().back(), 40);
    // Nothing without a token: no monitor, no progress read.
    ClearCalls();
    Engine->Recognize(ocr::TOcrOptions{});
    EXPECT_FALSE(Contains(Calls(), "TessMonitorCreate"));
}

// A report that returns after the deadline ends the call with ETesseractTimeout, although
// Tesseract finished well within it: during a report and at its end.
TEST_P(Progress, AReportThatOutlastsTheDeadlineEndsTheCallWithTheTimeout) {
    Use(4, 120);
    ocr::TOcrOptions options;
    options.TimeoutMS = 300;
    for (const std::int32_t slow : {20, 100}) {
        SCOPED_TRACE(slow);
        const auto token = std::make_shared<TProgressToken>([slow](std::int32_t Percent) {
            if (Percent == slow) {
                std::this_thread::sleep_for(std::chrono::milliseconds(600));
            }
        });
        ExpectThrowMessage<ocr::ETesseractTimeout>([&] { Engine->Recognize(options, token); },
                                                   "OCR deadline exceeded");
        const std::vector<std::int32_t> heard = token->Heard();
        EXPECT_NE(std::find(heard.begin(), heard.end(), slow), heard.end())
            << ::testing::PrintToString(heard);
    }
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, Progress, BothBackEnds(), TBackEndName());

}  // namespace
}  // namespace vantor::test
