// SPDX-License-Identifier: Apache-2.0
#include "os/text_win32.h"

namespace vantor::platform {

// Converts between UTF-16 and byte encodings by calling the system twice: once without a buffer
// for the size, then to fill a string of exactly that size.
std::wstring Wide(std::string_view Text) {
    // The conversion call treats a length of 0 as an error.
    if (Text.empty()) {
        return {};
    }
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), wide.data(),
                          size);
    return wide;
}

std::string Narrow(std::wstring_view Text, UINT CodePage) {
    if (Text.empty()) {
        return {};
    }
    const int size = ::WideCharToMultiByte(CodePage, 0, Text.data(), static_cast<int>(Text.size()),
                                           nullptr, 0, nullptr, nullptr);
    // Counted in bytes, not characters: U+00E9 is one UTF-16 unit but two bytes in UTF-8. The
    // explicit input length keeps a terminating null out of the count.
    std::string narrow(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CodePage, 0, Text.data(), static_cast<int>(Text.size()), narrow.data(),
                          size, nullptr, nullptr);
    return narrow;
}

}  // namespace vantor::platform
