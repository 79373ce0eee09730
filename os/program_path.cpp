// SPDX-License-Identifier: Apache-2.0
// The running program's path, with the one message for a system that cannot tell.
#include "os/program_path.h"

#include "os/program_path_system.h"
#include "os/system_error.h"
#include "vantor/ocr/errors.h"

namespace vantor::platform {

std::string ProgramPath() {
    int error = 0;
    std::string path = ExecutablePath(error);
    if (error != 0) {
        throw ocr::ENotSupportedException(SystemErrorText(error));
    }
    return path;
}

std::string LibraryPath() {
    int error = 0;
    std::string path = ThisModulePath(error);
    if (error != 0) {
        throw ocr::ENotSupportedException(SystemErrorText(error));
    }
    return path;
}

}  // namespace vantor::platform
