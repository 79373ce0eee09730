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

}  // namespace vantor::test
