// SPDX-License-Identifier: Apache-2.0
// The calling thread's floating-point exception mask (floating_point.cpp).
#pragma once

#include <cstdint>

namespace vantor::platform {

// The calling thread's floating-point exception mask bits, and setting them. Only the six
// exception-mask bits are read and written; every other control bit stays as it is.
std::uint32_t FloatingPointExceptionMask() noexcept;
void SetFloatingPointExceptionMask(std::uint32_t Mask) noexcept;

// The mask with all six exceptions masked.
std::uint32_t AllFloatingPointExceptionsMasked() noexcept;

}  // namespace vantor::platform
