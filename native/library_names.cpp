#include "library_names.h"

#include "modules.h"

namespace vantor::platform {

bool IsThreadRuntimeLoaded() noexcept {
    for (const char* name : ThreadRuntimeNames()) {
        if (IsModuleLoaded(name)) {
            return true;
        }
    }
    return false;
}

}  // namespace vantor::platform
