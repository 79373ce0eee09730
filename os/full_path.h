// SPDX-License-Identifier: Apache-2.0
// Paths as the platform writes them: the extended-length prefix, the characters no path may
// hold and the full form of a path. The library's file and library-name rules and the tool's
// output file use these one implementations. The rules and messages are written once in
// full_path.cpp; the system's side is full_path_system.h.
// On POSIX a path is its bytes; on Windows it is UTF-8 and becomes UTF-16 at the Win32 call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantor::platform {

// How a platform writes file names: POSIX (rooted when it starts with '/') or Windows
// (drive letters, leading separators, UNC servers and extended-length prefixes).
enum class TNameConvention : std::uint8_t { Posix, Windows };

// The convention of the platform the code is built for (full_path_*.cpp).
extern const TNameConvention kPlatformNameConvention;

// Length of an extended-length prefix (\\?\, \\.\, \\?\UNC\, \\.\UNC\) at the start of a
// Windows name; 0 when there is none and always for POSIX. The characters after it are what
// the name rules examine.
std::size_t ExtendedPrefixLength(std::string_view Name,
                                 TNameConvention Convention = kPlatformNameConvention) noexcept;

// Whether `C` is a character Windows never accepts in a name after any extended-length
// prefix: a control character, '"', '<', '>', '|', and with `Wildcards` also '*' and '?'.
bool IsInvalidWindowsNameCharacter(char C, bool Wildcards) noexcept;

// Raises EInOutArgumentException "Invalid characters in path", CR LF, "[<path>]".
[[noreturn]] void ThrowInvalidPathCharacters(const std::string& Path);

// The absolute form of `Path`, relative names resolving against the current directory. On
// POSIX that is the working folder joined with the name, nothing folded: after a symbolic
// link, ".." means what the kernel makes of it, not the text before it; a relative name under
// a working folder deeper than the system can name stays as given. On Windows it is the
// system's full form (there folding is what the system does). Raises
// EInOutArgumentException for a path the platform cannot represent and
// ENotSupportedException with the system's text for other failures.
std::string FullPath(const std::string& Path);

// FullPath for a message: the path as given where the system cannot form a full one, and
// no character check. Never raises but for lack of memory.
std::string DisplayPath(const std::string& Path);

}  // namespace vantor::platform
