// SPDX-License-Identifier: Apache-2.0
// The output file's Win32 calls. A path is UTF-8 here and becomes UTF-16 at the call.
// text_win32.h brings <windows.h>, on which the other system headers rely: it comes first.
#include "os/text_win32.h"

#include <algorithm>
#include <atomic>

#include "tool/output_file_system.h"

namespace vantor::tool::output_system {

namespace {

using platform::Wide;

HANDLE AsHandle(std::intptr_t Handle) noexcept {
    return reinterpret_cast<HANDLE>(Handle);
}

std::intptr_t FromHandle(HANDLE Handle) noexcept {
    return reinterpret_cast<std::intptr_t>(Handle);
}

int LastError() noexcept {
    return static_cast<int>(::GetLastError());
}

// Opens `Path` for writing, as `Disposition` says (CREATE_NEW, OPEN_ALWAYS); nobody else may
// open the file while it is written. 0 with the handle in `Handle`, or the error.
int OpenForWriting(const std::string& Path, DWORD Disposition, std::intptr_t& Handle) noexcept {
    try {
        Handle = FromHandle(::CreateFileW(Wide(Path).c_str(), GENERIC_WRITE, 0, nullptr,
                                          Disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return AsHandle(Handle) == INVALID_HANDLE_VALUE ? LastError() : 0;
}

// A device namespace name (what NUL, CON, COM1 or a pipe's name become as a full path):
// written in place without probing, since even a probe would connect to a pipe.
bool IsDeviceName(const std::string& FullPath) noexcept {
    return FullPath.starts_with("\\\\.\\");
}

// Whether a plain disk file with one name that this user may write (its access list decides
// through the open itself) lies at `Wide`.
bool IsPlainWritableFile(const std::wstring& Wide) noexcept {
    HANDLE probe = ::CreateFileW(Wide.c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool plain = ::GetFileType(probe) == FILE_TYPE_DISK &&
                       ::GetFileInformationByHandle(probe, &info) && info.nNumberOfLinks == 1;
    ::CloseHandle(probe);
    return plain;
}

}  // namespace

int KeepNamedDescriptor(const std::string&, int& Error) noexcept {
    // Windows names no descriptors: CON, CONOUT$ and NUL are opened as devices.
    Error = 0;
    return -1;
}

void ReleaseDescriptor(int) noexcept {}

void LetFileSizeLimitFailWrites() noexcept {}

TTarget Examine(const std::string& Name) {
    TTarget target{Name, false, false};
    if (IsDeviceName(Name)) {
        return target;
    }
    const std::wstring wide = Wide(Name);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        const DWORD error = ::GetLastError();
        // Nothing there yet: creating the file anew is what opening it would do.
        target.Replaceable = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return target;
    }
    target.Exists = true;
    // Attributes a new file would not carry, and links, which replacing would cut.
    constexpr DWORD kKeptInPlace = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY |
                                   FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_HIDDEN |
                                   FILE_ATTRIBUTE_SYSTEM;
    target.Replaceable = (data.dwFileAttributes & kKeptInPlace) == 0 && IsPlainWritableFile(wide);
    return target;
}

TWriteFile::TWriteFile() noexcept : FHandle(FromHandle(INVALID_HANDLE_VALUE)), FFolder(-1) {}

TWriteFile::~TWriteFile() {
    Close();
    RemoveTemporary();
}

int TWriteFile::CreateBeside(const TTarget& Target) noexcept {
    static std::atomic<unsigned> counter{0};
    try {
        FTarget = Target.Path;
        FTemporary = Target.Path + "." + std::to_string(::GetCurrentProcessId()) + "." +
                     std::to_string(counter.fetch_add(1)) + ".tmp";
    } catch (...) {
        FTemporary.clear();
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (const int error = OpenForWriting(FTemporary, CREATE_NEW, FHandle); error != 0) {
        FTemporary.clear();
        return error;
    }
    FOwned = true;
    return 0;
}

int TWriteFile::PlaceOverTarget() noexcept {
    try {
        if (!::MoveFileExW(Wide(FTemporary).c_str(), Wide(FTarget).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return LastError();
        }
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    FTemporary.clear();
    return 0;
}

void TWriteFile::RemoveTemporary() noexcept {
    if (FTemporary.empty()) {
        return;
    }
    try {
        ::DeleteFileW(Wide(FTemporary).c_str());
    } catch (...) {
    }
    FTemporary.clear();
}

int TWriteFile::OpenInPlace(const std::string& Path) noexcept {
    // Nothing is emptied here: the old content stays until the new has room (Reserve).
    if (const int error = OpenForWriting(Path, OPEN_ALWAYS, FHandle); error != 0) {
        return error;
    }
    FOwned = true;
    return 0;
}

int TWriteFile::Reserve(std::uint64_t Size) noexcept {
    const HANDLE handle = AsHandle(FHandle);
    LARGE_INTEGER current{};
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileSizeEx(handle, &current) ||
        static_cast<std::uint64_t>(current.QuadPart) >= Size) {
        return 0;
    }
    // Room beyond the end, which the end itself does not move.
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(Size);
    if (::SetFileInformationByHandle(handle, FileAllocationInfo, &allocation, sizeof allocation)) {
        return 0;
    }
    const int error = LastError();
    // A file system (or a Windows layer such as Wine) that cannot reserve room writes as it
    // can.
    return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
                   error == ERROR_CALL_NOT_IMPLEMENTED
               ? 0
               : error;
}

int TWriteFile::Truncate(std::uint64_t Size) noexcept {
    const HANDLE handle = AsHandle(FHandle);
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        return 0;
    }
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(Size);
    return ::SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(handle)
               ? 0
               : LastError();
}

void TWriteFile::Borrow(int) noexcept {}

int TWriteFile::WriteAll(std::span<const std::uint8_t> Content) const noexcept {
    while (!Content.empty()) {
        const DWORD request = static_cast<DWORD>(std::min<std::size_t>(Content.size(), 0x40000000));
        DWORD done = 0;
        if (!::WriteFile(AsHandle(FHandle), Content.data(), request, &done, nullptr)) {
            return LastError();
        }
        if (done == 0) {
            return ERROR_DISK_FULL;
        }
        Content = Content.subspan(done);
    }
    return 0;
}

int TWriteFile::Flush() const noexcept {
    return ::FlushFileBuffers(AsHandle(FHandle)) ? 0 : LastError();
}

int TWriteFile::Close() noexcept {
    const HANDLE handle = AsHandle(FHandle);
    const bool owned = FOwned;
    FHandle = FromHandle(INVALID_HANDLE_VALUE);
    FOwned = false;
    if (!owned || handle == INVALID_HANDLE_VALUE) {
        return 0;
    }
    return ::CloseHandle(handle) ? 0 : LastError();
}

}  // namespace vantor::tool::output_system
