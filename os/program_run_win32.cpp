// SPDX-License-Identifier: Apache-2.0
// No helper programs are run on Windows yet: the converters that need them are not built there.
#include "os/program_run.h"
#include "vantor/ocr/errors.h"

namespace vantor::platform {

TProgramOutcome RunProgram(const TProgramRun&, int&) {
    throw ocr::ENotSupportedException("Running a helper program is not supported in this build");
}

std::string FindProgram(const std::string&, const std::string&) {
    return {};
}

}  // namespace vantor::platform
