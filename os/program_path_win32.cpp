// SPDX-License-Identifier: Apache-2.0
// text_win32.h brings <windows.h>, on which the other system headers rely: it comes first.
#include "os/text_win32.h"

#include "os/program_path.h"
#include "os/program_path_system.h"

namespace vantor::platform {

const char kExecutableSuffix[] = ".exe";

namespace {

int LastError() noexcept {
    return static_cast<int>(::GetLastError());
}

// The module's name in its normalised full form; a name the system cannot resolve stays
// as it is unless the failure is of another kind.
std::string Normalised(const std::wstring& Path, int& Error) {
    const DWORD size = ::GetFullPathNameW(Path.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    const DWORD length =
        size == 0 ? 0 : ::GetFullPathNameW(Path.c_str(), size, full.data(), nullptr);
    if (length == 0) {
        if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
            Error = LastError();
            return {};
        }
        return Narrow(Path);
    }
    full.resize(length);
    return Narrow(full);
}

}  // namespace

namespace {

std::string ModulePath(HMODULE Module, int& Error) {
    Error = 0;
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(Module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            Error = LastError();
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return Normalised(path, Error);
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

std::string ExecutablePath(int& Error) {
    return ModulePath(nullptr, Error);
}

std::string ThisModulePath(int& Error) {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&ThisModulePath), &module)) {
        Error = LastError();
        return {};
    }
    return ModulePath(module, Error);
}

}  // namespace vantor::platform
