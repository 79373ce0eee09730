// Tesseract's numerics expect every floating-point exception masked, while the host may run
// with some unmasked and with its own rounding and denormal settings. The guard must mask all
// six around the library and give the host back exactly what it had.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "engine_internal.h"

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

#if defined(__x86_64__)

constexpr std::uint32_t kExceptionMasks = 0x1F80;  // bits 7-12
constexpr std::uint32_t kStatusFlags = 0x003F;     // sticky flags, set by arithmetic
constexpr std::uint32_t kDenormalsAreZero = 0x0040;
constexpr std::uint32_t kRoundTowardZero = 0x6000;  // both rounding bits
constexpr std::uint32_t kRoundUp = 0x4000;
constexpr std::uint32_t kFlushToZero = 0x8000;
constexpr std::uint32_t kInvalidMask = 0x0080;
constexpr std::uint32_t kDenormalMask = 0x0100;
constexpr std::uint32_t kUnderflowMask = 0x0800;
constexpr std::uint32_t kPrecisionMask = 0x1000;

struct TObserved {
    std::uint32_t Inside = 0;
    std::uint32_t After = 0;
};

// Runs `body` with MXCSR set to `caller` and reports MXCSR inside the guard and after it,
// without the sticky status flags. The test's own MXCSR is back before anything is checked,
// so an unmasked exception cannot trap in the test framework.
template <class Body>
TObserved WithCallerState(std::uint32_t caller, Body body) {
    const std::uint32_t original = _mm_getcsr();
    TObserved observed;
    _mm_setcsr(caller);
    body(observed);
    observed.After = _mm_getcsr() & ~kStatusFlags;
    _mm_setcsr(original);
    observed.Inside &= ~kStatusFlags;
    return observed;
}

struct TCallerState {
    const char* Comment;
    std::uint32_t Csr;
};

// Each row: the caller's MXCSR, as a host might leave it.
const TCallerState kCallerStates[] = {
    {"default: all masked, round to nearest", 0x1F80},
    {"invalid, zero-divide and overflow unmasked; round toward zero; FTZ and DAZ",
     kDenormalMask | kUnderflowMask | kPrecisionMask | kRoundTowardZero | kFlushToZero |
         kDenormalsAreZero},
    {"every exception unmasked, round up", kRoundUp},
    {"only invalid masked, the other five unmasked; FTZ", kInvalidMask | kFlushToZero},
};

TEST(TFloatingPointMask, MasksAllSixInsideAndRestoresTheCallersStateAfter) {
    for (const TCallerState& state : kCallerStates) {
        SCOPED_TRACE(state.Comment);
        const TObserved observed = WithCallerState(state.Csr, [](TObserved& o) {
            const vantor::ocr::TFloatingPointMask guard;
            o.Inside = _mm_getcsr();
        });
        // Inside: the six mask bits set, every other control bit the caller's own.
        EXPECT_EQ(observed.Inside, state.Csr | kExceptionMasks);
        EXPECT_EQ(observed.After, state.Csr);
    }
}

TEST(TFloatingPointMask, RestoresTheCallersStateWhenAnExceptionLeavesTheScope) {
    for (const TCallerState& state : kCallerStates) {
        SCOPED_TRACE(state.Comment);
        bool caught = false;
        const TObserved observed = WithCallerState(state.Csr, [&](TObserved& o) {
            try {
                const vantor::ocr::TFloatingPointMask guard;
                o.Inside = _mm_getcsr();
                throw std::runtime_error("leaving");
            } catch (const std::runtime_error&) {
                caught = true;
            }
        });
        EXPECT_TRUE(caught);
        EXPECT_EQ(observed.Inside, state.Csr | kExceptionMasks);
        EXPECT_EQ(observed.After, state.Csr);
    }
}

TEST(TFloatingPointMask, NestedGuardsRestoreInOrder) {
    const std::uint32_t caller = kPrecisionMask | kUnderflowMask | kRoundUp;
    std::uint32_t betweenGuards = 0;
    const TObserved observed = WithCallerState(caller, [&](TObserved& o) {
        {
            const vantor::ocr::TFloatingPointMask outer;
            {
                const vantor::ocr::TFloatingPointMask inner;
                o.Inside = _mm_getcsr();
            }
            betweenGuards = _mm_getcsr() & ~kStatusFlags;
        }
    });
    EXPECT_EQ(observed.Inside, caller | kExceptionMasks);
    EXPECT_EQ(betweenGuards, caller | kExceptionMasks);
    EXPECT_EQ(observed.After, caller);
}

#else

TEST(TFloatingPointMask, MasksAllSixInsideAndRestoresTheCallersStateAfter) {
    GTEST_SKIP() << "the exception-mask register is only examined on x86-64";
}

#endif

}  // namespace
