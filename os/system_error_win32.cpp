// SPDX-License-Identifier: Apache-2.0
#include "os/system_error.h"
#include "os/text_win32.h"

namespace vantor::platform {

// Recognises the Win32 code for over-long names and fetches the system's wording of a code as
// UTF-8.
bool IsNameTooLongError(int Code) noexcept {
    return Code == ERROR_FILENAME_EXCED_RANGE;
}

std::string SystemMessage(int Code) {
    wchar_t* buffer = nullptr;
    // The system allocates the text and stores its address in `buffer`, hence the cast and the
    // LocalFree below.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY |
            FORMAT_MESSAGE_ALLOCATE_BUFFER,
        nullptr, static_cast<DWORD>(Code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // After a failure the length is 0 and the text empty.
    const std::wstring text(buffer != nullptr ? buffer : L"", length);
    if (buffer != nullptr) {
        ::LocalFree(buffer);
    }
    return Narrow(text);
}

}  // namespace vantor::platform
