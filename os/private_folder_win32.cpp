// SPDX-License-Identifier: Apache-2.0
// The private folder on Windows: made in the user's temporary folder with an access list
// that admits the current user alone, held by a handle that lets nobody rename or delete it
// while it is held, emptied and removed once the handle is let go.
#include <windows.h>

#include <sddl.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "os/handle_win32.h"
#include "os/private_folder.h"
#include "os/private_folder_system.h"
#include "os/system_error.h"
#include "os/text_win32.h"
#include "vantor/ocr/errors.h"

namespace vantor::platform::folder_system {

namespace {

HANDLE Win32Handle(std::intptr_t Handle) noexcept {
    return reinterpret_cast<HANDLE>(Handle);
}

// "D:P(A;OICI;FA;;;<the user's SID>)": full access for the current user, inherited by what
// is made inside, nothing for anyone else.
int UserOnlyDescriptor(PSECURITY_DESCRIPTOR& Descriptor) noexcept {
    THandle token;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Out()) == 0) {
        return static_cast<int>(::GetLastError());
    }
    DWORD size = 0;
    ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
    if (::GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size) == 0) {
        return static_cast<int>(::GetLastError());
    }
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    LPWSTR sid = nullptr;
    if (::ConvertSidToStringSidW(user->User.Sid, &sid) == 0) {
        return static_cast<int>(::GetLastError());
    }
    const std::wstring text = std::wstring(L"D:P(A;OICI;FA;;;") + sid + L")";
    ::LocalFree(sid);
    if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                               &Descriptor, nullptr) == 0) {
        return static_cast<int>(::GetLastError());
    }
    return 0;
}

}  // namespace

TBase TemporaryBase() {
    wchar_t base[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
    std::wstring path = length == 0 || length > MAX_PATH ? std::wstring() : std::wstring(base);
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) {
        path.pop_back();
    }
    return {Narrow(path), "TMP"};
}

int OpenBase(const std::string& Path, std::intptr_t& Parent, bool& Shared) noexcept {
    Shared = false;
    Parent = kNoHandle;
    return Path.empty() ? ERROR_PATH_NOT_FOUND : 0;
}

int MakeFolder(std::intptr_t, const std::string& BasePath, std::string& Name, std::intptr_t& Handle,
               bool& Own) noexcept {
    try {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (const int error = UserOnlyDescriptor(descriptor); error != 0) {
            return error;
        }
        SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
        std::random_device random;
        DWORD error = ERROR_ALREADY_EXISTS;
        std::wstring path;
        for (int attempt = 0; attempt < 100 && error == ERROR_ALREADY_EXISTS; ++attempt) {
            wchar_t suffix[16];
            ::swprintf(suffix, 16, L"%08x", static_cast<unsigned>(random()));
            Name = "vantor-ocr-" + Narrow(suffix);
            path = Wide(BasePath) + L"\\" + Wide(Name);
            error = ::CreateDirectoryW(path.c_str(), &attributes) != 0 ? 0 : ::GetLastError();
        }
        ::LocalFree(descriptor);
        if (error != 0) {
            return static_cast<int>(error);
        }
        // Held without sharing deletion: nobody renames or removes it while it is held.
        const HANDLE folder =
            ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | READ_CONTROL,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (folder == INVALID_HANDLE_VALUE) {
            return static_cast<int>(::GetLastError());
        }
        BY_HANDLE_FILE_INFORMATION information{};
        Own = ::GetFileInformationByHandle(folder, &information) != 0 &&
              (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
              (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        if (!Own) {
            ::CloseHandle(folder);
            return 0;
        }
        Handle = reinterpret_cast<std::intptr_t>(folder);
        return 0;
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

std::string NameInFolder(std::intptr_t, const std::string& FolderPath, const std::string& Name) {
    return FolderPath + "\\" + Name;
}

void RemoveEmptyFolder(std::intptr_t, const std::string&, std::intptr_t) noexcept {
    // Held, the folder cannot go; it goes with the document.
}

void RemoveFolder(std::intptr_t, const std::string& FolderPath, const std::string&,
                  std::intptr_t& Handle) noexcept {
    // The hold is given up only to remove the folder; its name still names it, since nobody
    // could rename it while it was held.
    ::CloseHandle(Win32Handle(Handle));
    Handle = kNoHandle;
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(Wide(FolderPath)), ignored);
}

void RemoveLeftFolder(const std::string& Path) noexcept {
    try {
        namespace fs = std::filesystem;
        const fs::path folder(Wide(Path));
        if (!Narrow(folder.filename().wstring()).starts_with("vantor-ocr-")) {
            return;
        }
        std::error_code error;
        if (!fs::is_directory(fs::symlink_status(folder, error))) {
            return;
        }
        // A junction or any other reparse point is not a folder this library made, whatever
        // the standard library makes of it: it is not followed.
        const DWORD attributes = ::GetFileAttributesW(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            return;
        }
        // The collected files are plain files: whatever else is there is not this library's.
        std::vector<fs::path> files;
        for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error)) {
            if (entry->is_regular_file(error) && !entry->is_symlink(error)) {
                files.push_back(entry->path());
            }
        }
        for (const fs::path& file : files) {
            fs::remove(file, error);
        }
        fs::remove(folder, error);  // only when empty
    } catch (...) {
        // Out of memory: the folder stays.
    }
}

void CloseHandle(std::intptr_t Handle) noexcept {
    if (Handle != kNoHandle) {
        ::CloseHandle(Win32Handle(Handle));
    }
}

}  // namespace vantor::platform::folder_system
