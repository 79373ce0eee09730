// SPDX-License-Identifier: Apache-2.0
// The caller's floating-point state, for tests of code that must mask floating-point
// exceptions around native calls and give the caller its own state back.
//
// On x86-64 the state is the SSE control and status register (MXCSR), read and written here
// directly, independently of the library's own functions. Elsewhere there is nothing to
// examine: ControlState() answers 0 and the tests that need the register skip themselves
// (kExamined tells them).
#pragma once

#include <cstdint>
#include <utility>

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define VANTOR_TEST_HAVE_MXCSR 1
#endif

namespace vantor::test::fp {

#if defined(VANTOR_TEST_HAVE_MXCSR)
inline constexpr bool kExamined = true;
#else
inline constexpr bool kExamined = false;
#endif

// MXCSR fields.
inline constexpr std::uint32_t kExceptionMasks = 0x1F80;  // bits 7-12, all six exceptions
inline constexpr std::uint32_t kStatusFlags = 0x003F;     // sticky, set by arithmetic
inline constexpr std::uint32_t kDenormalsAreZero = 0x0040;
inline constexpr std::uint32_t kInvalidMask = 0x0080;
inline constexpr std::uint32_t kDenormalMask = 0x0100;
inline constexpr std::uint32_t kUnderflowMask = 0x0800;
inline constexpr std::uint32_t kPrecisionMask = 0x1000;
inline constexpr std::uint32_t kRoundUp = 0x4000;
inline constexpr std::uint32_t kRoundTowardZero = 0x6000;  // both rounding bits
inline constexpr std::uint32_t kFlushToZero = 0x8000;

// A host's state that differs from the processor's default only in one unmasked exception
// (denormal operand), harmless to ordinary code; 0, what ControlState() answers, where nothing
// is examined.
inline constexpr std::uint32_t kHostState = kExamined ? kExceptionMasks & ~kDenormalMask : 0;

// The calling thread's control state, less the status flags (0 where nothing is examined).
inline std::uint32_t ControlState() noexcept {
#if defined(VANTOR_TEST_HAVE_MXCSR)
    return _mm_getcsr() & ~kStatusFlags;
#else
    return 0;
#endif
}

inline void SetControlState([[maybe_unused]] std::uint32_t State) noexcept {
#if defined(VANTOR_TEST_HAVE_MXCSR)
    _mm_setcsr(State);
#endif
}

// Sets the thread's state to `Caller` for its lifetime, as a host would have it. When it ends
// it stores the state it finds into `Seen` and gives the thread its previous state back, so
// placed inside the call under test it sees what the code left behind, whether the call
// returned or threw, and an unmasked exception can never trap in the test framework.
class TCallerState {
  public:
    TCallerState(std::uint32_t Caller, std::uint32_t& Seen) noexcept
        : FSeen(Seen), FSaved(ControlState()) {
        SetControlState(Caller);
    }
    ~TCallerState() {
        FSeen = ControlState();
        SetControlState(FSaved);
    }
    TCallerState(const TCallerState&) = delete;
    TCallerState& operator=(const TCallerState&) = delete;

  private:
    std::uint32_t& FSeen;
    std::uint32_t FSaved;
};

// Runs `Body` under the caller state `Caller` and answers the state it left behind.
template <class Body>
std::uint32_t RunAsCaller(std::uint32_t Caller, Body&& Call) {
    std::uint32_t seen = 0;
    {
        const TCallerState state(Caller, seen);
        std::forward<Body>(Call)();
    }
    return seen;
}

}  // namespace vantor::test::fp
