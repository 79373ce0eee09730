// SPDX-License-Identifier: Apache-2.0
// The libraries an ELF shared object names as its dependencies.
#pragma once

#include <string>
#include <vector>

namespace vantor::platform {

// The DT_NEEDED names of a 64-bit ELF file, in file order; empty when the file cannot be read
// or is no such file (the loader then reports the problem itself).
std::vector<std::string> ElfNeededLibraries(const std::string& File);

}  // namespace vantor::platform
