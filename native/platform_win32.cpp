// Files and paths on Win32. Text is UTF-8 on the caller's side and becomes UTF-16 only at the
// Win32 call.
// text_win32.h brings <windows.h>, on which the other system headers rely: it comes first.
#include "text_win32.h"

#include <algorithm>
#include <atomic>

#include "platform.h"
#include "rooted_name.h"
#include "system_error.h"
#include "utf8.h"
#include "vantor/ocr/errors.h"

namespace vantor::platform {

namespace {

bool IsDriveLetter(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string WithPath(const std::string& message, const std::string& path) {
    return message + "\r\n[" + path + "]";
}

std::string CannotCreate(const std::string& fullPath, DWORD error) {
    std::string message = "Cannot create file \"" + fullPath + "\"";
    if (error != 0) {
        message += ". " + SystemErrorText(static_cast<int>(error));
    }
    return message;
}

// Closes a handle on every path.
class FileHandle {
  public:
    explicit FileHandle(HANDLE handle) noexcept : FHandle(handle) {}
    ~FileHandle() {
        if (FHandle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(FHandle);
        }
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    HANDLE Get() const noexcept { return FHandle; }
    bool Close() noexcept {
        const bool closed = ::CloseHandle(FHandle) != 0;
        FHandle = INVALID_HANDLE_VALUE;
        return closed;
    }

  private:
    HANDLE FHandle;
};

bool IsInvalidPathCharacter(char c, bool wildcards) noexcept {
    const auto code = static_cast<unsigned char>(c);
    return code < 0x20 || c == '"' || c == '<' || c == '>' || c == '|' ||
           (wildcards && (c == '?' || c == '*'));
}

}  // namespace

bool DirectoryExists(const std::string& path) noexcept {
    try {
        if (path.find('\0') != std::string::npos) {
            return false;
        }
        const std::wstring wide = Wide(path);
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            return false;
        }
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            return true;
        }
        // A directory link counts only when its target can be opened.
        FileHandle target(
            ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        return target.Get() != INVALID_HANDLE_VALUE;
    } catch (...) {
        return false;
    }
}

std::string FullPath(const std::string& path) {
    const std::size_t prefix = native::ExtendedPrefixLength(path);
    for (std::size_t i = prefix; i < path.size(); ++i) {
        if (IsInvalidPathCharacter(path[i], false)) {
            throw ocr::EInOutArgumentException(WithPath("Invalid characters in path", path));
        }
    }
    const std::wstring wide = Wide(path);
    const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    const DWORD length =
        size == 0 ? 0 : ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (length == 0) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            throw ocr::ENotSupportedException(SystemErrorText(static_cast<int>(error)));
        }
        return path;
    }
    full.resize(length);
    return Narrow(full);
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& fileName) {
    const std::size_t prefix = native::ExtendedPrefixLength(fileName);
    const std::string_view rest = std::string_view(fileName).substr(prefix);
    // A colon may only follow a leading drive letter (no alternate data streams).
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == ':' && !(i == 1 && IsDriveLetter(rest[0]))) {
            throw ocr::ENotSupportedException("The path format is not supported");
        }
    }
    if (native::Trim(fileName).empty()) {
        throw ocr::EInOutArgumentException("Path is empty");
    }
    for (const char c : rest) {
        if (IsInvalidPathCharacter(c, true)) {
            throw ocr::EInOutArgumentException(WithPath("Invalid characters in path", fileName));
        }
    }
    const std::string full = FullPath(fileName);
    const std::string folder = full.substr(0, full.find_last_of("\\/") + 1);
    if (!folder.empty() && !DirectoryExists(folder)) {
        throw ocr::EDirectoryNotFoundException(
            WithPath("The specified path was not found", fileName));
    }
    const std::wstring wide = Wide(full);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES &&
        (::GetLastError() == ERROR_FILE_NOT_FOUND || ::GetLastError() == ERROR_PATH_NOT_FOUND)) {
        throw ocr::EFileNotFoundException(WithPath("The specified file was not found", fileName));
    }

    // Other readers are welcome; writers are kept out while the file is read.
    FileHandle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        throw ocr::EFOpenError(CannotCreate(full, ::GetLastError()));
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.Get(), &size)) {
        throw ocr::EFOpenError(CannotCreate(full, ::GetLastError()));
    }
    std::vector<std::uint8_t> content(static_cast<std::size_t>(size.QuadPart));
    std::size_t filled = 0;
    while (filled < content.size()) {
        const DWORD request =
            static_cast<DWORD>(std::min<std::size_t>(content.size() - filled, 0x40000000));
        DWORD read = 0;
        if (!::ReadFile(file.Get(), content.data() + filled, request, &read, nullptr) ||
            read == 0) {
            const DWORD error = ::GetLastError();
            std::string message = "Stream read error";
            if (read == 0 && error != 0 && error != ERROR_SUCCESS) {
                message += ": " + SystemErrorText(static_cast<int>(error));
            }
            throw ocr::EReadError(message);
        }
        filled += read;
    }
    return content;
}

void ReplaceFileContent(const std::string& fileName, std::span<const std::uint8_t> content) {
    const std::string full = FullPath(fileName);
    static std::atomic<unsigned> counter{0};
    const std::string temporary = full + "." + std::to_string(::GetCurrentProcessId()) + "." +
                                  std::to_string(counter.fetch_add(1)) + ".tmp";
    const std::wstring wideTemporary = Wide(temporary);
    FileHandle file(::CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        throw ocr::EFCreateError(CannotCreate(full, ::GetLastError()));
    }
    auto fail = [&](auto exception) {
        file.Close();
        ::DeleteFileW(wideTemporary.c_str());
        throw exception;
    };
    std::size_t written = 0;
    while (written < content.size()) {
        const DWORD request =
            static_cast<DWORD>(std::min<std::size_t>(content.size() - written, 0x40000000));
        DWORD done = 0;
        if (!::WriteFile(file.Get(), content.data() + written, request, &done, nullptr) ||
            done == 0) {
            fail(ocr::EWriteError("Stream write error: " +
                                  SystemErrorText(static_cast<int>(::GetLastError()))));
        }
        written += done;
    }
    if (!::FlushFileBuffers(file.Get())) {
        fail(ocr::EWriteError("Stream write error: " +
                              SystemErrorText(static_cast<int>(::GetLastError()))));
    }
    file.Close();
    if (!::MoveFileExW(wideTemporary.c_str(), Wide(full).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = ::GetLastError();
        ::DeleteFileW(wideTemporary.c_str());
        throw ocr::EFCreateError(CannotCreate(full, error));
    }
}

}  // namespace vantor::platform
