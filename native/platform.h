// Files and paths: implemented once in platform_posix.cpp and once in platform_win32.cpp.
// Text is UTF-8 on both sides of this header.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vantor::platform {

// Whether `path` names an existing directory; links count when their target is one.
bool DirectoryExists(const std::string& path) noexcept;

// The absolute, normalised form of `path`, relative names resolving against the current
// directory. Raises EInOutArgumentException for a path the platform cannot represent and
// ENotSupportedException with the system's text for other failures.
std::string FullPath(const std::string& path);

// Reads a whole file. Tells apart, by class and message: an empty path, an invalid path, a
// missing directory, a missing file, a file that cannot be opened and a short read.
std::vector<std::uint8_t> ReadWholeFile(const std::string& fileName);

// Writes `content` as the complete new content of `fileName`: written to a temporary file
// beside it, flushed, then renamed over it, so a failure leaves any previous file as it was.
// Raises EFCreateError "Cannot create file ..." when the file cannot be created and
// EWriteError "Stream write error..." when writing fails.
void ReplaceFileContent(const std::string& fileName, std::span<const std::uint8_t> content);

}  // namespace vantor::platform
