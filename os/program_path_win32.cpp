// text_win32.h brings <windows.h>, on which the other system headers rely: it comes first.
#include "text_win32.h"

#include "program_path.h"
#include "system_error.h"
#include "vantor/ocr/errors.h"

namespace vantor::platform {

namespace {

[[noreturn]] void ThrowLastError() {
    throw ocr::ENotSupportedException(SystemErrorText(static_cast<int>(::GetLastError())));
}

// The module's name in its normalised full form.
std::string Normalised(const std::wstring& path) {
    const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    const DWORD length =
        size == 0 ? 0 : ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0) {
        if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
            ThrowLastError();
        }
        return Narrow(path);
    }
    full.resize(length);
    return Narrow(full);
}

}  // namespace

std::string ProgramPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            ThrowLastError();
        }
        if (length < path.size()) {
            path.resize(length);
            return Normalised(path);
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace vantor::platform
