// When a library name is rooted: the one rule, for both ways of writing names. A rooted name
// is loaded from exactly that file; any other is searched for (modules.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantor::native {

// How a platform writes file names: POSIX (rooted when it starts with '/') or Windows
// (drive letters, leading separators, UNC servers and extended-length prefixes).
enum class TNameConvention : std::uint8_t { Posix, Windows };

// The convention of the platform the library is built for (library_names_*.cpp).
extern const TNameConvention kPlatformNameConvention;

// Length of an extended-length prefix (\\?\, \\.\, \\?\UNC\, \\.\UNC\) at the start of a
// Windows name; 0 when there is none and always for POSIX. The characters after it are what
// the name rules examine.
std::size_t ExtendedPrefixLength(std::string_view name,
                                 TNameConvention convention = kPlatformNameConvention) noexcept;

// Raises EInOutArgumentException "Invalid characters in path" for a library name holding a
// control character, '"', '<', '>', '|', '*' or '?' after any extended-length prefix;
// otherwise tells whether it is rooted. The empty name is not.
bool IsRootedLibraryName(const std::string& name,
                         TNameConvention convention = kPlatformNameConvention);

}  // namespace vantor::native
