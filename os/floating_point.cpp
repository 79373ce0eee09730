// SPDX-License-Identifier: Apache-2.0
// The floating-point exception mask. On x86-64 these are the six exception-mask bits of the
// SSE control and status register (MXCSR); the x87 control word and every other MXCSR bit
// are left alone. Other processors run with traps disabled by default and keep their state.
#include "os/floating_point.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define VANTOR_HAVE_MXCSR 1
#endif

namespace vantor::platform {

#if defined(VANTOR_HAVE_MXCSR)

namespace {
// Invalid operation, denormal operand, divide by zero, overflow, underflow, precision.
constexpr std::uint32_t kExceptionMaskBits = 0x1F80;
}  // namespace

std::uint32_t FloatingPointExceptionMask() noexcept {
    return _mm_getcsr() & kExceptionMaskBits;
}

void SetFloatingPointExceptionMask(std::uint32_t Mask) noexcept {
    _mm_setcsr((_mm_getcsr() & ~kExceptionMaskBits) | (Mask & kExceptionMaskBits));
}

std::uint32_t AllFloatingPointExceptionsMasked() noexcept {
    return kExceptionMaskBits;
}

#else

std::uint32_t FloatingPointExceptionMask() noexcept {
    return 0;
}
void SetFloatingPointExceptionMask(std::uint32_t) noexcept {}
std::uint32_t AllFloatingPointExceptionsMasked() noexcept {
    return 0;
}

#endif

}  // namespace vantor::platform
