// SPDX-License-Identifier: Apache-2.0
#include "rooted_name.h"

namespace vantor::native {

namespace {

// A name with valid characters after its extended-length prefix of `prefixLength`.
bool IsRootedWindowsName(std::string_view name, std::size_t prefixLength) noexcept {
    const std::string_view rest = name.substr(prefixLength);
    if (rest.size() >= 2 && rest[1] == ':') {
        return true;  // a drive letter
    }
    if (prefixLength == 0) {
        return !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    }
    return prefixLength == 8 && !rest.empty();  // a UNC server after the prefix
}

}  // namespace

bool IsRootedLibraryName(const std::string& name, TNameConvention convention) {
    if (name.empty()) {
        return false;
    }
    const std::size_t prefix = platform::ExtendedPrefixLength(name, convention);
    for (std::size_t i = prefix; i < name.size(); ++i) {
        if (platform::IsInvalidWindowsNameCharacter(name[i], true)) {
            platform::ThrowInvalidPathCharacters(name);
        }
    }
    if (convention == TNameConvention::Windows) {
        return IsRootedWindowsName(name, prefix);
    }
    return name.front() == '/';
}

}  // namespace vantor::native
