// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include "tests/support/loaded_library.h"
#include "tests/support/test_platform.h"

namespace vantor::test {

// Asks the Windows loader by path or by address through GetModuleHandleExW, with the flag that
// leaves reference counts unchanged, so no handle has to be released. Strings are UTF-8 on the
// callers' side and UTF-16 on the system's.
bool IsLibraryLoaded(const std::string& Path) {
    HMODULE module = nullptr;
    return ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                std::filesystem::u8path(Path).wstring().c_str(), &module) != 0;
}

std::string FileOfAddress(const void* Address) {
    HMODULE module = nullptr;
    if (Address == nullptr || ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                                   static_cast<LPCWSTR>(Address), &module) == 0) {
        return {};
    }
    wchar_t name[32768];
    const DWORD length = ::GetModuleFileNameW(module, name, static_cast<DWORD>(std::size(name)));
    // A name too long for the buffer is cut short and the length returned is the buffer's size, so
    // that counts as a failure too.
    if (length == 0 || length >= std::size(name)) {
        return {};
    }
    // u8string holds char8_t, so its bytes are copied into a plain string.
    const std::u8string text = std::filesystem::path(std::wstring(name, length)).u8string();
    return std::string(text.begin(), text.end());
}

// Wine's ntdll names its version; Windows' has no such export.
bool UnderWine() noexcept {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace vantor::test
