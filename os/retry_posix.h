// SPDX-License-Identifier: Apache-2.0
// The one place where an interrupted system call is tried again: every POSIX call that can
// fail with EINTR goes through RetryOnInterrupt.
#pragma once

#include <cerrno>

namespace vantor::platform {

// Calls `Call` again for as long as it fails with EINTR (returns -1 with that errno), and
// returns its last result; after a failure errno holds why.
template <class TCall>
auto RetryOnInterrupt(TCall&& Call) noexcept(noexcept(Call())) {
    for (;;) {
        const auto result = Call();
        if (result != -1 || errno != EINTR) {
            return result;
        }
    }
}

}  // namespace vantor::platform
