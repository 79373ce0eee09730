// SPDX-License-Identifier: Apache-2.0
// <windows.h> as every Win32 file includes it, and the conversions between the UTF-8 used
// everywhere else and the UTF-16 of the Win32 calls. Only *_win32.cpp files include this.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace vantor::platform {

// UTF-8 to UTF-16, for a Win32 call.
std::wstring Wide(std::string_view text);

// UTF-16 to `codePage` (UTF-8 unless told otherwise); characters without a place in the
// code page become its default character.
std::string Narrow(std::wstring_view text, UINT codePage = CP_UTF8);

}  // namespace vantor::platform
