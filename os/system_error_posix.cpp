// SPDX-License-Identifier: Apache-2.0
#include <cerrno>
#include <system_error>

#include "os/system_error.h"

namespace vantor::platform {

// Words errno values through the generic category, whose codes are those values, and recognises
// the one for over-long names.
bool IsNameTooLongError(int Code) noexcept {
    return Code == ENAMETOOLONG;
}

std::string SystemMessage(int Code) {
    return std::error_code(Code, std::generic_category()).message();
}

}  // namespace vantor::platform
