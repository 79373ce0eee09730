// SPDX-License-Identifier: Apache-2.0
// Text at the C boundary: NUL-terminated UTF-8 byte strings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantor::native {

// The UTF-8 bytes of `Text` followed by exactly one zero byte; each malformed UTF-8
// sequence in `Text` becomes U+FFFD. Raises EArgumentException "A native string cannot
// contain a null character" when `Text` contains U+0000 anywhere.
std::vector<char> StringToUtf8Z(std::string_view Text);

// The bytes of `Text` unchanged, invalid UTF-8 included, followed by exactly one zero byte;
// for names that are bytes, not text (POSIX paths). Raises as StringToUtf8Z for U+0000.
std::vector<char> StringToBytesZ(std::string_view Text);

// The text from `P` up to its first zero byte, each malformed sequence decoded as U+FFFD;
// a null pointer gives the empty string. Never raises but for lack of memory.
std::string Utf8ZToString(const char* P);

// `Bytes` with each malformed UTF-8 sequence replaced by U+FFFD (one per maximal subpart
// of an ill-formed sequence).
std::string SanitizeUtf8(std::string_view Bytes);

// `Path` as a native library takes a file name: NUL-terminated; on POSIX its own bytes,
// invalid UTF-8 included (StringToBytesZ); on Windows UTF-8 with malformed sequences repaired
// (StringToUtf8Z). utf8_posix.cpp and utf8_win32.cpp choose. Raises as StringToUtf8Z for
// U+0000.
std::vector<char> NativePathZ(std::string_view Path);

// Removes leading and trailing characters with codes 0 to 32.
std::string_view Trim(std::string_view Text) noexcept;

}  // namespace vantor::native
