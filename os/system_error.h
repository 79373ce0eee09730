// SPDX-License-Identifier: Apache-2.0
// The operating system's own words for a failed call, as exception messages carry them.
#pragma once

#include <string>

namespace vantor::platform {

// The system's text for an error code of the platform's file and loader calls (errno on
// POSIX, GetLastError() on Win32), with trailing white space and full stops removed.
std::string SystemErrorText(int Code);

// `Text` without its trailing white space and full stops: every system text is shortened
// so, since messages append their own punctuation.
std::string TrimSystemText(std::string Text);

// The platform's own, untrimmed text for `Code` (system_error_posix.cpp, _win32.cpp).
std::string SystemMessage(int Code);

// Whether `Code` is the system's word that a path or one of its names is too long
// (ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE).
bool IsNameTooLongError(int Code) noexcept;

// Raises EPathTooLongException "The specified path is too long", CR LF, "[<Path>]".
[[noreturn]] void ThrowPathTooLong(const std::string& Path);

// The message of a file that could not be opened or created: `Cannot create file "<full
// path>"`, then ". " and the system's text when `Code` is not 0. Reading the library's input
// and writing the tool's output say it alike.
std::string CannotCreateFileMessage(const std::string& FullPath, int Code);
// The same for a file that was to be read: `Cannot read file "<full path>". <system text>`.
std::string CannotReadFileMessage(const std::string& FullPath, int Code);

}  // namespace vantor::platform
