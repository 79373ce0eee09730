// SPDX-License-Identifier: Apache-2.0
// Debian's sRGB profiles: icc-profiles-free installs one where colour-managed programs look,
// colord-data another.
#include "pdf/pdfa.h"

namespace vantor::pdf {

std::vector<std::string> KnownProfilePaths() {
    return {"/usr/share/color/icc/sRGB.icc", "/usr/share/color/icc/colord/sRGB.icc"};
}

const char kMissingProfileMessage[] =
    "PDF/A output needs an sRGB colour profile; Debian's package icc-profiles-free brings it";

}  // namespace vantor::pdf
