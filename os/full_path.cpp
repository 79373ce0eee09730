// SPDX-License-Identifier: Apache-2.0
// The path rules that are the same on every platform: the extended-length prefix and the
// order of checks and the messages of FullPath.
#include "os/full_path.h"

#include "os/full_path_system.h"
#include "os/system_error.h"
#include "vantor/ocr/errors.h"

namespace vantor::platform {

namespace {

bool StartsWithNoCase(std::string_view Text, std::string_view Prefix) noexcept {
    if (Text.size() < Prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < Prefix.size(); ++i) {
        // Only A to Z are folded, without the locale: the bytes of a UTF-8 name pass through as
        // they are.
        const auto lower = [](char C) { return (C >= 'A' && C <= 'Z') ? char(C - 'A' + 'a') : C; };
        if (lower(Text[i]) != lower(Prefix[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::size_t ExtendedPrefixLength(std::string_view Name, TNameConvention Convention) noexcept {
    if (Convention != TNameConvention::Windows) {
        return 0;
    }
    // The longer prefixes are tried first, since they begin with the shorter ones: \\?\UNC\server
    // gives 8 and leaves "server", where the test below would give 4. \\?\C:\x gives 4.
    if (StartsWithNoCase(Name, "\\\\?\\UNC\\") || StartsWithNoCase(Name, "\\\\.\\UNC\\")) {
        return 8;
    }
    if (Name.starts_with("\\\\?\\") || Name.starts_with("\\\\.\\")) {
        return 4;
    }
    return 0;
}

bool IsInvalidWindowsNameCharacter(char C, bool Wildcards) noexcept {
    // Where char is signed, a UTF-8 byte of 0x80 or more is negative and would count as a control
    // character without the cast.
    const auto code = static_cast<unsigned char>(C);
    return code < 0x20 || C == '"' || C == '<' || C == '>' || C == '|' ||
           (Wildcards && (C == '*' || C == '?'));
}

void ThrowInvalidPathCharacters(const std::string& Path) {
    throw ocr::EInOutArgumentException("Invalid characters in path\r\n[" + Path + "]");
}

std::string DisplayPath(const std::string& Path) {
    int error = 0;
    std::string full = AbsolutePath(Path, error);
    // A message needs some name, so a failure or an empty result falls back to the text given.
    return error != 0 || full.empty() ? Path : full;
}

std::string FullPath(const std::string& Path) {
    // The characters are checked before the system sees the name; '*' and '?' pass.
    if (HasInvalidPathCharacters(Path, false)) {
        ThrowInvalidPathCharacters(Path);
    }
    int error = 0;
    std::string full = AbsolutePath(Path, error);
    if (error != 0) {
        throw ocr::ENotSupportedException(SystemErrorText(error));
    }
    return full;
}

}  // namespace vantor::platform
