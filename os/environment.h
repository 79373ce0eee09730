// SPDX-License-Identifier: Apache-2.0
// The process's environment variables, as UTF-8.
#pragma once

#include <string>

namespace vantor::platform {

// The value of an environment variable; false when it is not set.
bool GetEnvironment(const std::string& Name, std::string& Value);

// Sets an environment variable of this process.
bool SetEnvironment(const std::string& Name, const std::string& Value) noexcept;

}  // namespace vantor::platform
