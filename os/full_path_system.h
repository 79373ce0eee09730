// SPDX-License-Identifier: Apache-2.0
// The operating-system side of full_path.h, implemented once per platform
// (full_path_posix.cpp, full_path_win32.cpp). Nothing here raises or forms a message:
// failures are the platform's own error code (errno, GetLastError).
#pragma once

#include <string>
#include <string_view>

namespace vantor::platform {

// Whether `Path` holds a character the platform never accepts in a path; `Wildcards` counts
// the wildcard characters too, where the platform has them.
bool HasInvalidPathCharacters(std::string_view Path, bool Wildcards) noexcept;

// The system's absolute form of `Path`, behind FullPath; `Error` is 0 on success and
// otherwise the platform's error code (errno, GetLastError).
std::string AbsolutePath(const std::string& Path, int& Error);

// The name a file's system calls are given, of a name as passed and its FullPath: on POSIX
// the name as passed (a relative name works under any working folder, and no length is
// added to it), on Windows the full path.
std::string SystemName(const std::string& Name, const std::string& Full);

}  // namespace vantor::platform
