// SPDX-License-Identifier: Apache-2.0
// What vantor-ocr-render does with a command line it has read: the settings completed with
// the program's libraries and data, the many-file run with its reports, and the languages.
#pragma once

#include <optional>

#include "tool/render_batch.h"
#include "tool/render_command.h"

namespace vantor::tool {

// The request's settings with the libraries beside the program and the tessdata folder
// (the request's, or the one beside the program).
TBatchSettings ProgramSettings(const TRenderRequest& Request);

// Refuses, with its line on standard error and exit code 2, a tessdata folder that is not there
// or lacks a language the settings ask for (naming Debian's package that brings it), and a
// PDF/A run without the sRGB colour profile (naming its package); nothing when all is there.
std::optional<int> RefuseMissingLanguages(const TBatchSettings& Settings);

// Prints the tessdata folder's languages on standard output, one a line; answers the exit
// code (2 for a folder that cannot be listed, with its line on standard error).
int ListLanguages(const TRenderRequest& Request);

// Runs the many-file form: every input (folders expanded, --from's names added) into each
// format, each failure on a line of its own, the progress line and the log as asked. Answers
// 0 when every file succeeded, 1 when one failed (after a summary line), 2 when the run could
// not start: no input, a setting Tesseract refuses, a language the folder lacks, the colour
// profile of --pdfa missing.
int RunRenderFiles(const TRenderRequest& Request);

}  // namespace vantor::tool
