// SPDX-License-Identifier: Apache-2.0
// Ghostscript's Windows installer puts its console program, gswin64c.exe, in its bin folder and
// leaves the PATH alone; poppler's Windows builds bring pdftoppm.exe.
#include "pdf/renderer_programs.h"

namespace vantor::pdf {

const TRendererPrograms kRendererPrograms{
    "gswin64c", "pdftoppm",
    "Ghostscript or poppler's pdftoppm: install Ghostscript and put the folder of "
    "gswin64c.exe on the PATH"};

}  // namespace vantor::pdf
