// Files and paths on Win32. Text is UTF-8 on the caller's side and becomes UTF-16 only at the
// Win32 call.
// text_win32.h brings <windows.h>, on which the other system headers rely: it comes first.
#include "text_win32.h"

#include <algorithm>
#include <atomic>

#include "files.h"
#include "platform.h"
#include "rooted_name.h"
#include "system_error.h"
#include "utf8.h"
#include "vantor/ocr/errors.h"

namespace vantor::platform {

namespace {

// Replaces a file's content by writing a new file beside it, flushing that to disk and renaming it
// over the target, which stays untouched until this last step. FileHandle closes the temporary
// file's handle on every way out, while ReplaceFileContent deletes the file itself when a write,
// the flush or the rename fails.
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
        // Marks the handle as closed, so the destructor does not close it a second time.
        FHandle = INVALID_HANDLE_VALUE;
        return closed;
    }

  private:
    HANDLE FHandle;
};

}  // namespace

void ReplaceFileContent(const std::string& fileName, std::span<const std::uint8_t> content) {
    const std::string full = FullPath(fileName);
    static std::atomic<unsigned> counter{0};
    // For the full path C:\a.txt in process 1234, the first call uses C:\a.txt.1234.0.tmp; the
    // atomic counter keeps concurrent calls within one process apart.
    const std::string temporary = full + "." + std::to_string(::GetCurrentProcessId()) + "." +
                                  std::to_string(counter.fetch_add(1)) + ".tmp";
    const std::wstring wideTemporary = Wide(temporary);
    FileHandle file(::CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        throw ocr::EFCreateError(CannotCreate(full, ::GetLastError()));
    }
    auto fail = [&](auto exception) {
        // The file was opened without sharing, so it must be closed before it can be deleted.
        file.Close();
        ::DeleteFileW(wideTemporary.c_str());
        throw exception;
    };
    std::size_t written = 0;
    while (written < content.size()) {
        // WriteFile takes a 32-bit count, so each request is capped at 1 GiB: 2.5 GiB is requested
        // as 1, 1 and 0.5 when each write completes.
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
    // The rename would fail while this unshared handle is still open.
    file.Close();
    if (!::MoveFileExW(wideTemporary.c_str(), Wide(full).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Saved first, because DeleteFileW may overwrite the last error.
        const DWORD error = ::GetLastError();
        ::DeleteFileW(wideTemporary.c_str());
        throw ocr::EFCreateError(CannotCreate(full, error));
    }
}

}  // namespace vantor::platform
