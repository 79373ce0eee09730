// SPDX-License-Identifier: Apache-2.0
// The operating-system calls behind output_file.cpp, implemented once per platform
// (output_file_posix.cpp, output_file_win32.cpp). No call here raises or forms a message:
// failures are the platform's own error code (errno, GetLastError), 0 meaning success.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vantor::tool::output_system {

// When `FileName` names one of the process's own descriptors, a duplicate of it that stays
// when the descriptor itself is redirected; -1 otherwise. `Error` tells why a descriptor
// named could not be kept (it is not open), 0 when none was named or it was kept.
int KeepNamedDescriptor(const std::string& FileName, int& Error) noexcept;
void ReleaseDescriptor(int Descriptor) noexcept;

// What writing to a full path reaches, and whether replacing it is indistinguishable from
// writing it in place.
struct TTarget {
    std::string Path;  // the file itself, links followed where the platform has them
    bool Replaceable = false;
    bool Exists = false;
};
TTarget Examine(const std::string& FullPath);

// A file open for writing; closed by the destructor unless closed before.
class TWriteFile final {
  public:
    TWriteFile() noexcept;
    ~TWriteFile();
    TWriteFile(const TWriteFile&) = delete;
    TWriteFile& operator=(const TWriteFile&) = delete;

    // Creates a new, hidden file beside the target with the target's mode where it exists.
    int CreateBeside(const TTarget& Target, std::string& TemporaryPath) noexcept;
    // Opens `Path` for writing, creating it if missing; a plain disk file is emptied.
    int OpenInPlace(const std::string& Path) noexcept;
    // Writes to a descriptor that someone else owns.
    void Borrow(int Descriptor) noexcept;

    int WriteAll(std::span<const std::uint8_t> Content) const noexcept;
    // Makes the content durable before it takes the old file's place.
    int Flush() const noexcept;
    // Closes now; the close's own error, 0 when none or when borrowed.
    int Close() noexcept;

  private:
    std::intptr_t FHandle;
    bool FOwned = false;
};

// Puts `TemporaryPath` in the place of `TargetPath`, replacing it.
int Rename(const std::string& TemporaryPath, const std::string& TargetPath) noexcept;
void Remove(const std::string& TemporaryPath) noexcept;

}  // namespace vantor::tool::output_system
