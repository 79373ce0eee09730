// SPDX-License-Identifier: Apache-2.0
// The operating-system side of program_path.h (program_path_posix.cpp, program_path_win32.cpp).
// Nothing here raises or forms a message.
#pragma once

#include <string>

namespace vantor::platform {

// The full, normalised path of the running executable as the system knows it; `Error` is 0
// on success and otherwise the platform's error code (errno, GetLastError).
std::string ExecutablePath(int& Error);

// The same for the module (shared library or executable) that holds this code.
std::string ThisModulePath(int& Error);

}  // namespace vantor::platform
