// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "os/private_folder.h"
#include "os/system_error.h"
#include "os/text_win32.h"
#include "vantor/ocr/errors.h"

namespace vantor::platform {

TPrivateFolder::TPrivateFolder() {
    // The user's own temporary folder (its access list admits the user alone); a new folder
    // with a random name, another name when that one exists.
    wchar_t base[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
    if (length == 0 || length > MAX_PATH) {
        throw ocr::ETesseractError("Cannot create a temporary folder: " +
                                   SystemErrorText(static_cast<int>(::GetLastError())));
    }
    std::random_device random;
    DWORD error = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < 100 && error == ERROR_ALREADY_EXISTS; ++attempt) {
        wchar_t suffix[16];
        ::swprintf(suffix, 16, L"%08x", static_cast<unsigned>(random()));
        const std::wstring path = std::wstring(base) + L"vantor-ocr-" + suffix;
        if (::CreateDirectoryW(path.c_str(), nullptr) != 0) {
            FPath = Narrow(path);
            return;
        }
        error = ::GetLastError();
    }
    throw ocr::ETesseractError("Cannot create a temporary folder: " +
                               SystemErrorText(static_cast<int>(error)));
}

TPrivateFolder::~TPrivateFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(Wide(FPath)), ignored);
}

}  // namespace vantor::platform
