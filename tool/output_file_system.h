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

// What writing to a name reaches, and whether replacing it is indistinguishable from writing
// it in place. `Name` is the name the system is given (platform::SystemName).
struct TTarget {
    std::string Path;  // the file itself, links followed where the platform has them
    bool Replaceable = false;
    bool Exists = false;
};
TTarget Examine(const std::string& Name);

// Lets a write beyond the process's file-size limit fail with its error (EFBIG) instead of
// ending the process (SIGXFSZ); nothing where there is no such limit.
void LetFileSizeLimitFailWrites() noexcept;

// A file open for writing; closed by the destructor unless closed before.
class TWriteFile final {
  public:
    TWriteFile() noexcept;
    ~TWriteFile();
    TWriteFile(const TWriteFile&) = delete;
    TWriteFile& operator=(const TWriteFile&) = delete;

    // Creates a new, hidden file beside the target with the target's mode where it exists,
    // under a short name of its own that fits wherever the target's does. Until it is
    // placed or removed, an interrupting signal (SIGINT, SIGTERM, SIGHUP) removes it before
    // it ends the process; the destructor removes it too.
    int CreateBeside(const TTarget& Target) noexcept;
    // After Close: the file made by CreateBeside takes the target's place, replacing it.
    int PlaceOverTarget() noexcept;
    // Removes the file made by CreateBeside.
    void RemoveTemporary() noexcept;

    // Opens `Path` for writing, creating it if missing; nothing is emptied.
    int OpenInPlace(const std::string& Path) noexcept;
    // Writes to a descriptor that someone else owns.
    void Borrow(int Descriptor) noexcept;

    // For a disk file opened in place: makes room for `Size` bytes before anything is
    // written over the old content, so that a full disk or a quota fails here, with the file
    // as it was. 0 also where the file system cannot reserve room, and for other files.
    int Reserve(std::uint64_t Size) noexcept;
    int WriteAll(std::span<const std::uint8_t> Content) const noexcept;
    // For a disk file opened in place: cuts it to the `Size` bytes written.
    int Truncate(std::uint64_t Size) noexcept;
    // Makes the content durable before it takes the old file's place.
    int Flush() const noexcept;
    // Closes now; the close's own error, 0 when none or when borrowed.
    int Close() noexcept;

  private:
    std::intptr_t FHandle;
    bool FOwned = false;
    // CreateBeside's file while it is not placed or removed: on POSIX the folder's
    // descriptor and the names within it, on Windows the two full paths.
    std::intptr_t FFolder;
    std::string FTemporary;
    std::string FTarget;
};

}  // namespace vantor::tool::output_system
