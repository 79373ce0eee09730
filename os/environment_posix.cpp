// SPDX-License-Identifier: Apache-2.0
#include <cstdlib>

#include "os/environment.h"

namespace vantor::platform {

bool GetEnvironment(const std::string& Name, std::string& Value) {
    const char* text = std::getenv(Name.c_str());
    // Value stays untouched here; a variable set to nothing gives true and an empty string.
    if (text == nullptr) {
        return false;
    }
    Value = text;
    return true;
}

bool SetEnvironment(const std::string& Name, const std::string& Value) noexcept {
    // The 1 replaces a value already set.
    return ::setenv(Name.c_str(), Value.c_str(), 1) == 0;
}

}  // namespace vantor::platform
