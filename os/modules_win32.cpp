// SPDX-License-Identifier: Apache-2.0
// Shared libraries on Win32: LoadLibraryExW, GetProcAddress, FreeLibrary.
// text_win32.h brings <windows.h>, on which the other system headers rely: it comes first.
#include "os/text_win32.h"

#include "os/modules.h"
#include "os/system_error.h"

namespace vantor::platform {

namespace {

constexpr DWORD kSearchDefaultDirs = 0x00001000;  // LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
constexpr DWORD kSearchDllLoadDir = 0x00000100;   // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR

}  // namespace

ModuleHandle OpenModule(const std::string& Name, bool Rooted, std::string& Error) {
    // Never the current directory or the search path: the application's folder, the system
    // folder and folders the process added; a rooted name's own folder for its dependencies.
    const DWORD flags = Rooted ? (kSearchDllLoadDir | kSearchDefaultDirs) : kSearchDefaultDirs;
    HMODULE module = ::LoadLibraryExW(Wide(Name).c_str(), nullptr, flags);
    if (module == nullptr) {
        Error = SystemErrorText(static_cast<int>(::GetLastError()));
    }
    return module;
}

void* ModuleSymbol(ModuleHandle Module, const char* Name) noexcept {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(Module), Name));
}

void CloseModule(ModuleHandle Module) noexcept {
    ::FreeLibrary(static_cast<HMODULE>(Module));
}

bool IsModuleLoaded(const char* Name) noexcept {
    try {
        return ::GetModuleHandleW(Wide(Name).c_str()) != nullptr;
    } catch (...) {
        return false;
    }
}

}  // namespace vantor::platform
