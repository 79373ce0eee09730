// SPDX-License-Identifier: Apache-2.0
// One run of the command-line tool, apart from parameter handling.
#pragma once

#include <string>

#include "output_file.h"

namespace vantor::tool {

// Recognises every page of `ImageFile` in order with the tool's fixed settings and writes
// their words, the first page's first, to `OutputFile`; each page's boxes are in its own
// pixels. One deadline covers all pages. The libraries and tessdata come from the program's
// own folder. Throws on any failure; the output file is only written once the complete list
// exists.
void RecogniseToWordList(const std::string& ImageFile, const TOutputFile& OutputFile);

}  // namespace vantor::tool
