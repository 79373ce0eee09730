// SPDX-License-Identifier: Apache-2.0
// The collected file on Windows: the library writes a file in the held private folder, which
// is read back once the library has closed it (never through a reparse point) and removed.
#include <windows.h>

#include <algorithm>
#include <new>
#include <string>

#include "os/collected_file.h"
#include "os/handle_win32.h"
#include "os/text_win32.h"
#include "vantor/ocr/errors.h"

namespace vantor::platform {

struct TCollectedFile::TState {};

TCollectedFile::TCollectedFile(const TPrivateFolder& Folder, const std::string& Name)
    : FFolder(Folder), FName(Name), FLibraryName(Folder.NameOf(Name)) {}

TCollectedFile::~TCollectedFile() {
    ::DeleteFileW(Wide(FLibraryName).c_str());
}

void TCollectedFile::Opened() noexcept {}

std::string TCollectedFile::Take() {
    const auto fail = [&](DWORD Code) {
        throw ocr::ETesseractError(PrivateFolderMessage("Cannot read a temporary file in", FFolder,
                                                        static_cast<int>(Code)));
    };
    THandle file(::CreateFileW(Wide(FLibraryName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                               nullptr));
    if (!file) {
        fail(::GetLastError());
    }
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(file.Get(), &size) == 0) {
        fail(::GetLastError());
    }
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD part = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 30));
        DWORD read = 0;
        if (::ReadFile(file.Get(), bytes.data() + done, part, &read, nullptr) == 0) {
            fail(::GetLastError());
        }
        if (read == 0) {
            break;
        }
        done += read;
    }
    bytes.resize(done);
    return bytes;
}

}  // namespace vantor::platform
