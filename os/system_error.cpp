// SPDX-License-Identifier: Apache-2.0
#include "system_error.h"

namespace vantor::platform {

std::string TrimSystemText(std::string text) {
    while (!text.empty() &&
           (static_cast<unsigned char>(text.back()) <= 0x20 || text.back() == '.')) {
        text.pop_back();
    }
    return text;
}

std::string SystemErrorText(int code) {
    return TrimSystemText(SystemMessage(code));
}

std::string CannotCreateFileMessage(const std::string& fullPath, int code) {
    std::string message = "Cannot create file \"" + fullPath + "\"";
    if (code != 0) {
        message += ". " + SystemErrorText(code);
    }
    return message;
}

}  // namespace vantor::platform
