// SPDX-License-Identifier: Apache-2.0
// One run of the command-line tool, apart from parameter handling.
#pragma once

#include <string>

#include "output_file.h"

namespace vantor::tool {

// Recognises `ImageFile` with the tool's fixed settings and writes the word list to
// `OutputFile`. The libraries and tessdata come from the program's own folder. Throws on
// any failure; the output file is only written once the complete list exists.
void RecogniseToWordList(const std::string& ImageFile, const TOutputFile& OutputFile);

}  // namespace vantor::tool
