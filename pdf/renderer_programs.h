// SPDX-License-Identifier: Apache-2.0
// The names under which the platform's packages install the renderers' command-line programs,
// and what a user is told to install when neither is found (renderer_programs_posix.cpp,
// renderer_programs_win32.cpp; CMake picks one).
#pragma once

namespace vantor::pdf {

struct TRendererPrograms {
    const char* Ghostscript;  // for platform::FindProgram: "gs"; on Windows the console "gswin64c"
    const char* Poppler;      // "pdftoppm"
    const char* Needed;       // follows "Rasterising page N needs "
};

extern const TRendererPrograms kRendererPrograms;

}  // namespace vantor::pdf
