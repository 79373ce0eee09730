// SPDX-License-Identifier: Apache-2.0
// Tesseract's numerics expect every floating-point exception masked, while the host may run
// with some unmasked and with its own rounding and denormal settings. The guard must mask all
// six around the library and give the host back exactly what it had.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "engine/core/engine_internal.h"
#include "tests/support/floating_point_state.h"

namespace {

using namespace vantor::test::fp;

struct TCallerRow {
    const char* Comment;
    std::uint32_t Csr;
};

// Each row: the caller's MXCSR, as a host might leave it.
const TCallerRow kCallerStates[] = {
    {"default: all masked, round to nearest", 0x1F80},
    {"invalid, zero-divide and overflow unmasked; round toward zero; FTZ and DAZ",
     kDenormalMask | kUnderflowMask | kPrecisionMask | kRoundTowardZero | kFlushToZero |
         kDenormalsAreZero},
    {"every exception unmasked, round up", kRoundUp},
    {"only invalid masked, the other five unmasked; FTZ", kInvalidMask | kFlushToZero},
};

TEST(TFloatingPointMask, MasksAllSixInsideAndRestoresTheCallersStateAfter) {
    if (!kExamined) {
        GTEST_SKIP() << "the exception-mask register is only examined on x86-64";
    }
    for (const TCallerRow& state : kCallerStates) {
        SCOPED_TRACE(state.Comment);
        std::uint32_t inside = 0;
        const std::uint32_t after = RunAsCaller(state.Csr, [&] {
            const vantor::ocr::TFloatingPointMask guard;
            inside = ControlState();
        });
        // Inside: the six mask bits set, every other control bit the caller's own.
        EXPECT_EQ(inside, state.Csr | kExceptionMasks);
        EXPECT_EQ(after, state.Csr);
    }
}

TEST(TFloatingPointMask, RestoresTheCallersStateWhenAnExceptionLeavesTheScope) {
    if (!kExamined) {
        GTEST_SKIP() << "the exception-mask register is only examined on x86-64";
    }
    for (const TCallerRow& state : kCallerStates) {
        SCOPED_TRACE(state.Comment);
        bool caught = false;
        std::uint32_t inside = 0;
        const std::uint32_t after = RunAsCaller(state.Csr, [&] {
            try {
                const vantor::ocr::TFloatingPointMask guard;
                inside = ControlState();
                throw std::runtime_error("leaving");
            } catch (const std::runtime_error&) {
                caught = true;
            }
        });
        EXPECT_TRUE(caught);
        EXPECT_EQ(inside, state.Csr | kExceptionMasks);
        EXPECT_EQ(after, state.Csr);
    }
}

TEST(TFloatingPointMask, NestedGuardsRestoreInOrder) {
    if (!kExamined) {
        GTEST_SKIP() << "the exception-mask register is only examined on x86-64";
    }
    const std::uint32_t caller = kPrecisionMask | kUnderflowMask | kRoundUp;
    std::uint32_t inside = 0;
    std::uint32_t betweenGuards = 0;
    const std::uint32_t after = RunAsCaller(caller, [&] {
        const vantor::ocr::TFloatingPointMask outer;
        {
            const vantor::ocr::TFloatingPointMask inner;
            inside = ControlState();
        }
        betweenGuards = ControlState();
    });
    EXPECT_EQ(inside, caller | kExceptionMasks);
    EXPECT_EQ(betweenGuards, caller | kExceptionMasks);
    EXPECT_EQ(after, caller);
}

}  // namespace
