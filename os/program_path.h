// SPDX-License-Identifier: Apache-2.0
// Where the running program is, as the system knows it (not as argv[0] claims).
#pragma once

#include <string>

namespace vantor::platform {

// The full path of the running executable, found from the executable itself. Raises
// ENotSupportedException with the system's text when the system cannot tell.
std::string ProgramPath();

// The full path of the module that holds this library's code: the shared library, or the
// program it is linked into. Raises as ProgramPath.
std::string LibraryPath();

// What the names of programs end with: "" on POSIX, ".exe" on Windows.
extern const char kExecutableSuffix[];

}  // namespace vantor::platform
