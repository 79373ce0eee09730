// SPDX-License-Identifier: Apache-2.0
// Debian's ghostscript and poppler-utils.
#include "pdf/renderer_programs.h"

namespace vantor::pdf {

const TRendererPrograms kRendererPrograms{
    "gs", "pdftoppm", "Ghostscript or poppler-utils: apt-get install ghostscript"};

}  // namespace vantor::pdf
