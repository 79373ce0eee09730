// SPDX-License-Identifier: Apache-2.0
// The operating-system calls behind output_file.cpp, implemented once per platform
// (output_file_posix.cpp, output_file_win32.cpp). No call here raises or forms a message:
// failures are the platform's own error code (errno, GetLastError), 0 meaning success.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vantor::tool::output_system {

// When `fileName` names one of the process's own descriptors, a duplicate of it that stays
// when the descriptor itself is redirected; -1 otherwise. `error` tells why a descriptor
// named could not be kept (it is not open), 0 when none was named or it was kept.
int KeepNamedDescriptor(const std::string& fileName, int& error) noexcept;
void ReleaseDescriptor(int descriptor) noexcept;

// What writing to a full path reaches, and whether replacing it is indistinguishable from
// writing it in place.
struct TTarget {
    std::string Path;  // the file itself, links followed where the platform has them
    bool Replaceable = false;
    bool Exists = false;
};
TTarget Examine(const std::string& fullPath);

// A file open for writing; closed by the destructor unless closed before.
class TWriteFile final {
  public:
    TWriteFile() noexcept;
    ~TWriteFile();
    TWriteFile(const TWriteFile&) = delete;
    TWriteFile& operator=(const TWriteFile&) = delete;

    // Creates a new, hidden file beside the target with the target's mode where it exists.
    int CreateBeside(const TTarget& target, std::string& temporaryPath) noexcept;
    // Opens `path` for writing, creating it if missing; a plain disk file is emptied.
    int OpenInPlace(const std::string& path) noexcept;
    // Writes to a descriptor that someone else owns.
    void Borrow(int descriptor) noexcept;

    int WriteAll(std::span<const std::uint8_t> content) const noexcept;
    // Makes the content durable before it takes the old file's place.
    int Flush() const noexcept;
    // Closes now; the close's own error, 0 when none or when borrowed.
    int Close() noexcept;

  private:
    std::intptr_t FHandle;
    bool FOwned = false;
};

// Puts `temporaryPath` in the place of `targetPath`, replacing it.
int Rename(const std::string& temporaryPath, const std::string& targetPath) noexcept;
void Remove(const std::string& temporaryPath) noexcept;

}  // namespace vantor::tool::output_system
