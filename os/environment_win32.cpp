// SPDX-License-Identifier: Apache-2.0
#include <cstdlib>

#include "os/environment.h"
#include "os/text_win32.h"

namespace vantor::platform {

bool GetEnvironment(const std::string& Name, std::string& Value) {
    const wchar_t* text = ::_wgetenv(Wide(Name).c_str());
    if (text == nullptr) {
        return false;
    }
    Value = Narrow(text);
    return true;
}

bool SetEnvironment(const std::string& Name, const std::string& Value) noexcept {
    try {
        const std::wstring wideName = Wide(Name);
        const std::wstring wideValue = Wide(Value);
        // Both the process block (read by other runtimes) and this runtime's copy.
        return ::SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str()) != 0 &&
               ::_wputenv_s(wideName.c_str(), wideValue.c_str()) == 0;
    } catch (...) {
        return false;
    }
}

}  // namespace vantor::platform
