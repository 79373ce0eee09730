// SPDX-License-Identifier: Apache-2.0
// The operating-system calls behind files.cpp, implemented once per platform
// (files_posix.cpp, files_win32.cpp). No call here raises or forms a message: failures are
// the platform's own error code (errno, GetLastError), 0 where the system gave none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantor::platform {

// Whether the platform accepts the form of a file name (Windows: no colon but a leading
// drive's).
bool IsSupportedFormat(std::string_view Path) noexcept;

// The folder part of an absolute path, as the directory test takes it; empty when none.
std::string FolderOf(const std::string& FullPath);

// Whether `Path` is a directory, following links. `Path` holds no NUL.
bool IsDirectory(const std::string& Path) noexcept;

// 0 when the system can look `Path` up (links followed), otherwise its error code.
int StatusOf(const std::string& Path) noexcept;

// Whether a StatusOf error says that nothing exists there (a dangling link counts as
// nothing).
bool IsMissingError(int Status) noexcept;

// A file opened for reading, with other readers allowed; closed by the destructor.
class TInputFile final {
  public:
    explicit TInputFile(const std::string& FullPath) noexcept;
    ~TInputFile();
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;

    bool IsOpen() const noexcept { return FOpen; }
    // Why the file could not be opened (a folder named as a file included).
    int OpenError() const noexcept { return FOpenError; }
    // The size of a regular disk file that reports one above 0; none for pipes, FIFOs,
    // devices and files reporting 0, whose content is known only by reading to the end.
    std::optional<std::uint64_t> KnownSize() const noexcept { return FSize; }
    // Reads at most `Size` bytes: how many came, 0 at the end, -1 on failure with `Error`.
    std::int64_t Read(std::uint8_t* Buffer, std::size_t Size, int& Error) const noexcept;

  private:
    std::intptr_t FHandle;  // the descriptor or HANDLE
    bool FOpen = false;
    int FOpenError = 0;
    std::optional<std::uint64_t> FSize;
};

}  // namespace vantor::platform
