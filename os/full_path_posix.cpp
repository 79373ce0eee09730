// SPDX-License-Identifier: Apache-2.0
// POSIX paths: any bytes but NUL, resolved against the current directory.
#include <filesystem>
#include <system_error>

#include "full_path.h"
#include "full_path_system.h"

namespace vantor::platform {

const TNameConvention kPlatformNameConvention = TNameConvention::Posix;

bool HasInvalidPathCharacters(std::string_view Path, bool) noexcept {
    return Path.find('\0') != std::string_view::npos;
}

std::string AbsolutePath(const std::string& Path, int& Error) {
    Error = 0;
    std::filesystem::path full(Path);
    if (full.is_relative()) {
        std::error_code failure;
        full = std::filesystem::current_path(failure) / full;
        if (failure) {
            Error = failure.value();
            return {};
        }
    }
    return full.lexically_normal().string();
}

}  // namespace vantor::platform
