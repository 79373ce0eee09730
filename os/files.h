// SPDX-License-Identifier: Apache-2.0
// The file subject of the platform layer: the directory query the engine's argument checks
// rely on, and reading a whole file (a path's full form comes from os/full_path.h). The order
// of checks and every message live once, in files.cpp; files_posix.cpp and files_win32.cpp
// hold only the operating-system calls.
// On POSIX a path is its bytes and reaches the system unchanged; on Windows it is UTF-8 and
// becomes UTF-16 at the Win32 call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantor::platform {

// The most bytes a whole-file read delivers: the same limit as a stream's.
inline constexpr std::uint64_t kMaxWholeFileSize = 2147483647;

// Whether `Path` names an existing directory; links count when their target is one.
bool DirectoryExists(const std::string& Path) noexcept;

// Reads a whole file. Tells apart, by class and message: an unsupported path format, an empty
// path, an invalid path, a missing directory, a missing file, a file that cannot be opened, a
// file larger than `Limit` and a failed or short read. A file whose size is unknown (a pipe,
// a FIFO, a device, a file reporting size 0 such as those under /proc) is read until its
// end; a FIFO without a writer waits for one. A relative name below a working folder that
// was deleted is a missing file. `Limit` is lowered only by tests.
//
// A file that exists but cannot be opened (a folder, no permission) raises EFOpenError
// "Cannot create file \"<full path>\". <system text>", as the engine's loaders say it, or
// with `Wording` TOpenWording::Read "Cannot read file ...", as the tool says it of its input.
enum class TOpenWording { Create, Read };
std::vector<std::uint8_t> ReadWholeFile(const std::string& FileName,
                                        std::uint64_t Limit = kMaxWholeFileSize,
                                        TOpenWording Wording = TOpenWording::Create);

// ReadWholeFile's checks with TOpenWording::Read, reading nothing: raises as it does unless
// `FileName` names a file that exists and opens for reading.
void CheckReadableFile(const std::string& FileName);

}  // namespace vantor::platform
