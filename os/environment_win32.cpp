// SPDX-License-Identifier: Apache-2.0
#include <cstdlib>

#include "environment.h"
#include "text_win32.h"

namespace vantor::platform {

bool GetEnvironment(const std::string& name, std::string& value) {
    const wchar_t* text = ::_wgetenv(Wide(name).c_str());
    if (text == nullptr) {
        return false;
    }
    value = Narrow(text);
    return true;
}

bool SetEnvironment(const std::string& name, const std::string& value) noexcept {
    try {
        const std::wstring wideName = Wide(name);
        const std::wstring wideValue = Wide(value);
        // Both the process block (read by other runtimes) and this runtime's copy.
        return ::SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str()) != 0 &&
               ::_wputenv_s(wideName.c_str(), wideValue.c_str()) == 0;
    } catch (...) {
        return false;
    }
}

}  // namespace vantor::platform
