// SPDX-License-Identifier: Apache-2.0
// The tool's command line (command_line_posix.cpp, command_line_win32.cpp).
#pragma once

#include <string>
#include <vector>

namespace vantor::tool {

// The program's command-line parameters, without the program name, as UTF-8: `Argv` on
// POSIX, the process's UTF-16 command line on Windows.
std::vector<std::string> CommandLineParameters(int Argc, char** Argv);

// The folder holding the running program, with its trailing separator. Raises
// ENotSupportedException with the system's text when the system cannot tell.
std::string ProgramFolder();

}  // namespace vantor::tool
