// SPDX-License-Identifier: Apache-2.0
#include "tests/support/loaded_library.h"

#include <system_error>

namespace vantor::test {

::testing::AssertionResult IsSameFile(const std::string& Loaded,
                                      const std::filesystem::path& Expected) {
    std::error_code error;
    // An empty name means no library was found and is no path to compare. An error from equivalent
    // counts as a mismatch, so a missing file fails the check without throwing.
    if (!Loaded.empty() && std::filesystem::equivalent(Loaded, Expected, error)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "loaded \"" << Loaded << "\", expected the file " << Expected;
}

}  // namespace vantor::test
