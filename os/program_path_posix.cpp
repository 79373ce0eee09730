// SPDX-License-Identifier: Apache-2.0
#include <dlfcn.h>
#include <link.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "os/program_path.h"
#include "os/program_path_system.h"

namespace vantor::platform {

const char kExecutableSuffix[] = "";

std::string ExecutablePath(int& Error) {
    std::error_code failure;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", failure);
    Error = failure.value();
    return failure ? std::string() : path.lexically_normal().string();
}

std::string ThisModulePath(int& Error) {
    Dl_info info{};
    link_map* module = nullptr;
    if (::dladdr1(reinterpret_cast<void*>(&ThisModulePath), &info,
                  reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0 ||
        module == nullptr || module->l_name == nullptr) {
        Error = ENOENT;
        return {};
    }
    // The program itself has no name in the loader's list (argv[0] is only what its starter
    // claimed); a shared library has the path it was loaded from.
    if (module->l_name[0] == '\0') {
        return ExecutablePath(Error);
    }
    std::error_code failure;
    const std::filesystem::path path = std::filesystem::weakly_canonical(module->l_name, failure);
    Error = failure.value();
    return failure ? std::string() : path.string();
}

}  // namespace vantor::platform
