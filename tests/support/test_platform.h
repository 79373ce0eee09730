// SPDX-License-Identifier: Apache-2.0
// What the tests need to know of the platform they run on, decided here once, so that a test
// that does not apply somewhere skips itself with a reason instead of an #ifdef of its own.
#pragma once

namespace vantor::test {

#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// Built with AddressSanitizer or ThreadSanitizer, whose runtimes reserve terabytes of
// address space.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// Whether this Windows is Wine, which keeps some limits of a job object only on paper; false
// on other systems. Asks the loader (loaded_library_posix.cpp, loaded_library_win32.cpp).
bool UnderWine() noexcept;

}  // namespace vantor::test
