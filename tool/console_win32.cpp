// SPDX-License-Identifier: Apache-2.0
// text_win32.h brings <windows.h>, on which the other system headers rely: it comes first.
#include "os/text_win32.h"

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdint>

#include "tool/console.h"

namespace vantor::tool {

namespace {
std::atomic<HANDLE> standardError{nullptr};

bool WriteAll(HANDLE Handle, std::string_view Text) noexcept {
    try {
        // The console's output code page on a console, the ANSI code page elsewhere;
        // characters without a place in it become its default character.
        DWORD mode = 0;
        const UINT codePage = ::GetConsoleMode(Handle, &mode) ? ::GetConsoleOutputCP() : CP_ACP;
        const std::string bytes = platform::Narrow(platform::Wide(Text), codePage);
        DWORD written = 0;
        return bytes.empty() || (::WriteFile(Handle, bytes.data(), static_cast<DWORD>(bytes.size()),
                                             &written, nullptr) &&
                                 written == bytes.size());
    } catch (...) {
        return false;
    }
}
}  // namespace

void SilenceStandardStreams() noexcept {
    HANDLE original = ::GetStdHandle(STD_ERROR_HANDLE);
    HANDLE null = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (null == INVALID_HANDLE_VALUE) {
        return;
    }
    // Closing descriptor 2 below closes the handle behind it: keep a copy of our own.
    HANDLE saved = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), original, ::GetCurrentProcess(), &saved, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
        ::CloseHandle(null);
        return;
    }
    standardError = saved;
    // Libraries loaded later take their standard handles from here, and this runtime's
    // descriptors follow too.
    ::SetStdHandle(STD_OUTPUT_HANDLE, null);
    ::SetStdHandle(STD_ERROR_HANDLE, null);
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(null), _O_WRONLY);
    if (descriptor >= 0) {
        ::_dup2(descriptor, 1);
        ::_dup2(descriptor, 2);
    }
}

bool NamesClosedStandardInput(std::string_view /*Name*/) noexcept {
    return false;
}

bool StandardErrorIsTerminal() noexcept {
    HANDLE handle = standardError.load();
    DWORD mode = 0;
    return ::GetConsoleMode(handle != nullptr ? handle : ::GetStdHandle(STD_ERROR_HANDLE), &mode) !=
           0;
}

bool WriteStandardError(std::string_view Text) noexcept {
    HANDLE handle = standardError.load();
    return WriteAll(handle != nullptr ? handle : ::GetStdHandle(STD_ERROR_HANDLE), Text);
}

bool WriteStandardOutput(std::string_view Text) noexcept {
    return WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), Text);
}

}  // namespace vantor::tool
