// SPDX-License-Identifier: Apache-2.0
#include <dlfcn.h>

#include "tests/support/loaded_library.h"
#include "tests/support/test_platform.h"

namespace vantor::test {

// Asks the dynamic loader: dlopen with RTLD_NOLOAD finds a library only if it is already loaded,
// and dladdr maps an address to its file. UnderWine has a fixed answer on this platform.
bool IsLibraryLoaded(const std::string& Path) {
    void* handle = ::dlopen(Path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    ::dlclose(handle);  // RTLD_NOLOAD still counts a reference
    return true;
}

std::string FileOfAddress(const void* Address) {
    Dl_info info{};
    if (Address == nullptr || ::dladdr(Address, &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return info.dli_fname;
}

bool UnderWine() noexcept {
    return false;
}

}  // namespace vantor::test
