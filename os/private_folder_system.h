// SPDX-License-Identifier: Apache-2.0
// The operating-system calls behind private_folder.cpp and collected_file.cpp, implemented
// once per platform (private_folder_posix.cpp, private_folder_win32.cpp). No call here
// raises or forms a message: failures are the platform's own error code, 0 meaning success.
#pragma once

#include <cstdint>
#include <string>

namespace vantor::platform::folder_system {

inline constexpr std::intptr_t kNoHandle = -1;

// The folder that temporary folders are made in, and where that choice came from for
// messages ("TMPDIR", "TMPDIR not set", ...).
struct TBase {
    std::string Path;
    std::string Label;
};
TBase TemporaryBase();

// Opens the base for making folders in it; `Shared` tells that other users may write it
// without it being sticky, so that they could replace what this process makes there.
int OpenBase(const std::string& Path, std::intptr_t& Parent, bool& Shared) noexcept;

// Makes a new folder in `Parent` under a new random name, for this user alone, and opens it.
// `Own` is false when what was opened under that name is not a folder this user made for
// itself alone (someone replaced it); the handle is then closed.
int MakeFolder(std::intptr_t Parent, const std::string& BasePath, std::string& Name,
               std::intptr_t& Handle, bool& Own) noexcept;

// The name that reaches `Name` inside the folder held by `Handle` (made as `FolderPath`).
std::string NameInFolder(std::intptr_t Handle, const std::string& FolderPath,
                         const std::string& Name);

// Removes what is in the folder and then the folder's name `Name` in `Parent`, if that still
// names the held folder; the hold ends (`Handle` becomes kNoHandle).
void RemoveFolder(std::intptr_t Parent, const std::string& FolderPath, const std::string& Name,
                  std::intptr_t& Handle) noexcept;
// Removes the folder's name when nothing is left in it; the hold stays.
void RemoveEmptyFolder(std::intptr_t Parent, const std::string& Name,
                       std::intptr_t Handle) noexcept;

// Removes the collected files in the folder made as `Path` by a process that has ended, and
// then the folder, if it is a private folder of this user's (see RemoveLeftFolder).
void RemoveLeftFolder(const std::string& Path) noexcept;

void CloseHandle(std::intptr_t Handle) noexcept;

}  // namespace vantor::platform::folder_system
