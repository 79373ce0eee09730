// SPDX-License-Identifier: Apache-2.0
// What the system's loader holds: whether a library file is loaded into this process, and
// which file an address belongs to. Asking loads nothing and leaves every reference count as
// it was. One implementation per platform (loaded_library_posix.cpp / _win32.cpp).
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace vantor::test {

// Whether the library file at `Path` is loaded into this process now.
bool IsLibraryLoaded(const std::string& Path);

// The file that holds `Address`, as the loader names it; empty when no loaded library does.
std::string FileOfAddress(const void* Address);

// Success when `Loaded` (a name the loader reports) is the file `Expected`, by identity.
::testing::AssertionResult IsSameFile(const std::string& Loaded,
                                      const std::filesystem::path& Expected);

}  // namespace vantor::test
