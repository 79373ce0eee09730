#include <filesystem>
#include <system_error>

#include "program_path.h"
#include "system_error.h"
#include "vantor/ocr/errors.h"

namespace vantor::platform {

std::string ProgramPath() {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw ocr::ENotSupportedException(SystemErrorText(error.value()));
    }
    return path.lexically_normal().string();
}

}  // namespace vantor::platform
