// SPDX-License-Identifier: Apache-2.0
// The Windows build carries no sRGB profile, and Windows keeps none where a program could rely
// on its licence: PDF/A output is refused before a run.
#include "pdf/pdfa.h"

namespace vantor::pdf {

std::vector<std::string> KnownProfilePaths() {
    return {};
}

const char kMissingProfileMessage[] =
    "PDF/A output needs an sRGB colour profile, which this build does not carry";

}  // namespace vantor::pdf
