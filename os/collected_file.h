// SPDX-License-Identifier: Apache-2.0
// A file that a native library of this process writes by name into a private folder, whose
// bytes this process collects. On POSIX the name is a FIFO that a thread of the collector
// drains as the library writes, so the bytes never reach a disk, a full file system or a
// file-size limit cannot cut them short, and the name leaves the folder as soon as the
// library has opened it. On Windows the library writes a file, read back through the held
// folder once it is closed and then removed.
#pragma once

#include <memory>
#include <string>

#include "os/private_folder.h"

namespace vantor::platform {

class TCollectedFile final {
  public:
    // Before the library opens `Name` in `Folder`, which outlives the collector. Raises
    // ETesseractError "Cannot create a temporary file in <folder>: <system text>".
    TCollectedFile(const TPrivateFolder& Folder, const std::string& Name);
    ~TCollectedFile();
    TCollectedFile(const TCollectedFile&) = delete;
    TCollectedFile& operator=(const TCollectedFile&) = delete;

    // The name to give the library (TPrivateFolder::NameOf).
    const std::string& LibraryName() const noexcept { return FLibraryName; }
    // Once the library has opened the file: its name leaves the folder where the platform
    // collects as the library writes.
    void Opened() noexcept;
    // Once the library has closed the file: everything written to it. Raises
    // ETesseractError "Cannot read a temporary file in <folder>: <system text>", and
    // std::bad_alloc when memory ran out for it.
    std::string Take();

    struct TState;

  private:
    const TPrivateFolder& FFolder;
    std::string FName;
    std::string FLibraryName;
    std::unique_ptr<TState> FState;
};

}  // namespace vantor::platform
