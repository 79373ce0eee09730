// SPDX-License-Identifier: Apache-2.0
#include "native/rooted_name.h"

namespace vantor::native {

namespace {

// A name with valid characters after its extended-length prefix of `PrefixLength`.
bool IsRootedWindowsName(std::string_view Name, std::size_t PrefixLength) noexcept {
    const std::string_view rest = Name.substr(PrefixLength);
    if (rest.size() >= 2 && rest[1] == ':') {
        return true;  // a drive letter
    }
    if (PrefixLength == 0) {
        return !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    }
    return PrefixLength == 8 && !rest.empty();  // a UNC server after the prefix
}

}  // namespace

bool IsRootedLibraryName(const std::string& Name, TNameConvention Convention) {
    if (Name.empty()) {
        return false;
    }
    const std::size_t prefix = platform::ExtendedPrefixLength(Name, Convention);
    for (std::size_t i = prefix; i < Name.size(); ++i) {
        if (platform::IsInvalidWindowsNameCharacter(Name[i], true)) {
            platform::ThrowInvalidPathCharacters(Name);
        }
    }
    if (Convention == TNameConvention::Windows) {
        return IsRootedWindowsName(Name, prefix);
    }
    return Name.front() == '/';
}

}  // namespace vantor::native
