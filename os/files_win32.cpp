// SPDX-License-Identifier: Apache-2.0
// The file subject's Win32 calls. A path is UTF-8 here and becomes UTF-16 at the call.
// text_win32.h brings <windows.h>, on which the other system headers rely: it comes first.
#include "os/text_win32.h"

#include <algorithm>

#include "os/files_system.h"
#include "os/full_path.h"
#include "os/handle_win32.h"

namespace vantor::platform {

namespace {

bool IsDriveLetter(char C) noexcept {
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z');
}

HANDLE AsHandle(std::intptr_t Handle) noexcept {
    return reinterpret_cast<HANDLE>(Handle);
}

}  // namespace

bool IsSupportedFormat(std::string_view Path) noexcept {
    // A colon may only follow a leading drive letter (no alternate data streams).
    const std::string_view rest = Path.substr(ExtendedPrefixLength(Path));
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == ':' && !(i == 1 && IsDriveLetter(rest[0]))) {
            return false;
        }
    }
    return true;
}

std::string FolderOf(const std::string& FullPath) {
    return FullPath.substr(0, FullPath.find_last_of("\\/") + 1);
}

int StatusOf(const std::string& Path) noexcept {
    try {
        return ::GetFileAttributesW(Wide(Path).c_str()) != INVALID_FILE_ATTRIBUTES
                   ? 0
                   : static_cast<int>(::GetLastError());
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

bool IsDirectory(const std::string& Path) noexcept {
    try {
        const std::wstring wide = Wide(Path);
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            return false;
        }
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            return true;
        }
        // A directory link counts only when its target can be opened.
        const THandle target(
            ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        return static_cast<bool>(target);
    } catch (...) {
        return false;
    }
}

bool IsMissingError(int Status) noexcept {
    return Status == ERROR_FILE_NOT_FOUND || Status == ERROR_PATH_NOT_FOUND;
}

TInputFile::TInputFile(const std::string& FullPath) noexcept
    : FHandle(reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)) {
    try {
        // Other readers are welcome; writers are kept out while the file is read.
        FHandle = reinterpret_cast<std::intptr_t>(
            ::CreateFileW(Wide(FullPath).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    } catch (...) {
        FOpenError = ERROR_NOT_ENOUGH_MEMORY;
        return;
    }
    if (AsHandle(FHandle) == INVALID_HANDLE_VALUE) {
        FOpenError = static_cast<int>(::GetLastError());
        return;
    }
    // Only a disk file has a size to trust; pipes, consoles and devices are read to the end.
    if (::GetFileType(AsHandle(FHandle)) == FILE_TYPE_DISK) {
        LARGE_INTEGER size{};
        if (!::GetFileSizeEx(AsHandle(FHandle), &size)) {
            FOpenError = static_cast<int>(::GetLastError());
            return;
        }
        if (size.QuadPart > 0) {
            FSize = static_cast<std::uint64_t>(size.QuadPart);
        }
    }
    FOpen = true;
}

TInputFile::~TInputFile() {
    if (AsHandle(FHandle) != INVALID_HANDLE_VALUE) {
        ::CloseHandle(AsHandle(FHandle));
    }
}

std::int64_t TInputFile::Read(std::uint8_t* Buffer, std::size_t Size, int& Error) const noexcept {
    const DWORD request = static_cast<DWORD>(std::min<std::size_t>(Size, 0x40000000));
    DWORD read = 0;
    if (::ReadFile(AsHandle(FHandle), Buffer, request, &read, nullptr)) {
        return read;
    }
    const DWORD failure = ::GetLastError();
    // A pipe whose writer has gone has reached its end.
    if (failure == ERROR_BROKEN_PIPE || failure == ERROR_HANDLE_EOF) {
        return 0;
    }
    Error = static_cast<int>(failure);
    return -1;
}

}  // namespace vantor::platform
