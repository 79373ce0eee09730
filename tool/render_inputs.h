// SPDX-License-Identifier: Apache-2.0
// The inputs of a vantor-ocr-render run over many files, and the names of their outputs.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "tool/render_batch.h"

namespace vantor::tool {

// The names of a list file: one a line (a CR before the line break is dropped, so lists
// written on Windows read alike, and empty lines are skipped), or NUL-separated when
// `NulSeparated` (as `find -print0` writes them).
std::vector<std::string> ReadNameList(std::istream& List, bool NulSeparated);

// `Names` with each folder replaced by the image files in it, by name (and in its folders
// too when `Recursive`); a name that is not a folder stays as it is, whatever it is, so
// that reading it says what is wrong with it. Image files are known by their extension:
// TIFF, PNG, JPEG, JPEG 2000, GIF, WebP, BMP, the PNM family and PDF, in any case.
std::vector<std::string> ExpandFolders(const std::vector<std::string>& Names, bool Recursive);

// The file `Input` gives for `Format`: its name without its last extension, plus the
// format's, in `OutputFolder` or, when that is empty, beside the input.
std::string OutputName(const std::string& Input, const std::string& OutputFolder,
                       TRenderFormat Format);

// Whether every output of `File` exists and was changed after its input: a run started again
// with --skip-existing leaves such a file alone.
bool OutputsAreCurrent(const TBatchFile& File);

}  // namespace vantor::tool
