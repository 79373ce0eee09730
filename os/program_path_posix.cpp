// SPDX-License-Identifier: Apache-2.0
#include <filesystem>
#include <system_error>

#include "program_path_system.h"

namespace vantor::platform {

std::string ExecutablePath(int& Error) {
    std::error_code failure;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", failure);
    Error = failure.value();
    return failure ? std::string() : path.lexically_normal().string();
}

}  // namespace vantor::platform
