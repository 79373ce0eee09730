// SPDX-License-Identifier: Apache-2.0
// The tool's standard streams (console_posix.cpp, console_win32.cpp).
#pragma once

#include <string_view>

namespace vantor::tool {

// From now on the process's standard output and standard error lead to the null device, so
// that diagnostics printed by the native libraries stay out of sight; WriteStandardError
// still reaches the original standard error.
void SilenceStandardStreams() noexcept;

// Whether `Name` is a name by which the system hands the process its own standard input
// (/dev/stdin, /dev/fd/0, /proc/self/fd/0), and that input is closed. Never on Windows,
// which has no such names.
bool NamesClosedStandardInput(std::string_view Name) noexcept;

// Whether standard error, as the user gave it (also after SilenceStandardStreams), is a
// terminal, where a line may be redrawn in place.
bool StandardErrorIsTerminal() noexcept;

// Writes UTF-8 text to standard error (on Windows in the console's code page); reports
// whether all of it was written.
bool WriteStandardError(std::string_view Text) noexcept;

// Writes UTF-8 text to standard output as WriteStandardError does to standard error; after
// SilenceStandardStreams it reaches the null device.
bool WriteStandardOutput(std::string_view Text) noexcept;

}  // namespace vantor::tool
