// SPDX-License-Identifier: Apache-2.0
// The path rules that are the same on every platform: the extended-length prefix and the
// order of checks and the messages of FullPath.
#include "full_path.h"

#include "full_path_system.h"
#include "system_error.h"
#include "vantor/ocr/errors.h"

namespace vantor::platform {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(text[i]) != lower(prefix[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::size_t ExtendedPrefixLength(std::string_view name, TNameConvention convention) noexcept {
    if (convention != TNameConvention::Windows) {
        return 0;
    }
    if (StartsWithNoCase(name, "\\\\?\\UNC\\") || StartsWithNoCase(name, "\\\\.\\UNC\\")) {
        return 8;
    }
    if (name.starts_with("\\\\?\\") || name.starts_with("\\\\.\\")) {
        return 4;
    }
    return 0;
}

bool IsInvalidWindowsNameCharacter(char c, bool wildcards) noexcept {
    const auto code = static_cast<unsigned char>(c);
    return code < 0x20 || c == '"' || c == '<' || c == '>' || c == '|' ||
           (wildcards && (c == '*' || c == '?'));
}

void ThrowInvalidPathCharacters(const std::string& path) {
    throw ocr::EInOutArgumentException("Invalid characters in path\r\n[" + path + "]");
}

std::string FullPath(const std::string& path) {
    if (HasInvalidPathCharacters(path, false)) {
        ThrowInvalidPathCharacters(path);
    }
    int error = 0;
    std::string full = AbsolutePath(path, error);
    if (error != 0) {
        throw ocr::ENotSupportedException(SystemErrorText(error));
    }
    return full;
}

}  // namespace vantor::platform
