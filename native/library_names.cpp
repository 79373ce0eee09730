// SPDX-License-Identifier: Apache-2.0
#include "native/library_names.h"

#include "os/modules.h"

namespace vantor::native {

// Asks the module layer about each known runtime name and stops at the first one already loaded.
bool IsThreadRuntimeLoaded() noexcept {
    for (const char* name : ThreadRuntimeNames()) {
        if (platform::IsModuleLoaded(name)) {
            return true;
        }
    }
    return false;
}

}  // namespace vantor::native
