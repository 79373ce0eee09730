// SPDX-License-Identifier: Apache-2.0
#include "os/system_error.h"

#include "vantor/ocr/errors.h"

namespace vantor::platform {

// Turns system error codes and paths into the texts that failures are reported with. A code is
// worded by SystemMessage, shortened by TrimSystemText and put behind the quoted path by
// FileMessage.
std::string TrimSystemText(std::string Text) {
    // "Denied.\r\n" loses LF, CR and then the full stop. Without the cast, UTF-8 bytes from 0x80
    // up would be negative where char is signed, and be cut off too.
    while (!Text.empty() &&
           (static_cast<unsigned char>(Text.back()) <= 0x20 || Text.back() == '.')) {
        Text.pop_back();
    }
    return Text;
}

std::string SystemErrorText(int Code) {
    return TrimSystemText(SystemMessage(Code));
}

namespace {

std::string FileMessage(const char* What, const std::string& FullPath, int Code) {
    std::string message = What + (" \"" + FullPath + "\"");
    // With code 0 the message ends at the closing quote.
    if (Code != 0) {
        message += ". " + SystemErrorText(Code);
    }
    return message;
}

}  // namespace

std::string CannotCreateFileMessage(const std::string& FullPath, int Code) {
    return FileMessage("Cannot create file", FullPath, Code);
}

std::string CannotReadFileMessage(const std::string& FullPath, int Code) {
    return FileMessage("Cannot read file", FullPath, Code);
}

void ThrowPathTooLong(const std::string& Path) {
    throw ocr::EPathTooLongException("The specified path is too long\r\n[" + Path + "]");
}

}  // namespace vantor::platform
