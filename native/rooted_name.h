// SPDX-License-Identifier: Apache-2.0
// When a library name is rooted: the one rule, for both ways of writing names. A rooted name
// is loaded from exactly that file; any other is searched for (modules.h).
#pragma once

#include <string>

#include "os/full_path.h"

namespace vantor::native {

using platform::TNameConvention;

// Raises EInOutArgumentException "Invalid characters in path" for a library name holding a
// control character, '"', '<', '>', '|', '*' or '?' after any extended-length prefix;
// otherwise tells whether it is rooted. The empty name is not.
bool IsRootedLibraryName(const std::string& Name,
                         TNameConvention Convention = platform::kPlatformNameConvention);

}  // namespace vantor::native
