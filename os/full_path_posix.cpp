// SPDX-License-Identifier: Apache-2.0
// POSIX paths: any bytes but NUL, joined to the current directory as they are.
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "os/full_path.h"
#include "os/full_path_system.h"

namespace vantor::platform {

const TNameConvention kPlatformNameConvention = TNameConvention::Posix;

bool HasInvalidPathCharacters(std::string_view Path, bool) noexcept {
    return Path.find('\0') != std::string_view::npos;
}

std::string AbsolutePath(const std::string& Path, int& Error) {
    Error = 0;
    if (!Path.empty() && Path.front() == '/') {
        return Path;
    }
    std::error_code failure;
    std::string full = std::filesystem::current_path(failure).string();
    if (failure) {
        // A working folder deeper than the system can name: relative names still work as
        // they are.
        if (failure.value() == ENAMETOOLONG) {
            return Path;
        }
        Error = failure.value();
        return {};
    }
    if (!full.ends_with('/')) {
        full += '/';
    }
    return full + Path;
}

std::string SystemName(const std::string& Name, const std::string&) {
    return Name;
}

}  // namespace vantor::platform
