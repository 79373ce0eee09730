// SPDX-License-Identifier: Apache-2.0
// Win32 paths: the characters Windows refuses after any extended-length prefix, and the
// system's full form of a name.
// text_win32.h brings <windows.h>, on which the other system headers rely: it comes first.
#include "os/text_win32.h"

#include <algorithm>

#include "os/full_path.h"
#include "os/full_path_system.h"

namespace vantor::platform {

const TNameConvention kPlatformNameConvention = TNameConvention::Windows;

bool HasInvalidPathCharacters(std::string_view Path, bool Wildcards) noexcept {
    const std::string_view rest = Path.substr(ExtendedPrefixLength(Path));
    return std::any_of(rest.begin(), rest.end(),
                       [Wildcards](char C) { return IsInvalidWindowsNameCharacter(C, Wildcards); });
}

std::string SystemName(const std::string&, const std::string& Full) {
    return Full;
}

std::string AbsolutePath(const std::string& Path, int& Error) {
    Error = 0;
    const std::wstring wide = Wide(Path);
    const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    const DWORD length =
        size == 0 ? 0 : ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (length == 0) {
        const DWORD failure = ::GetLastError();
        if (failure != ERROR_FILE_NOT_FOUND) {
            Error = static_cast<int>(failure);
        }
        return Path;
    }
    full.resize(length);
    return Narrow(full);
}

}  // namespace vantor::platform
