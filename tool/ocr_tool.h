// SPDX-License-Identifier: Apache-2.0
// One run of the command-line tool, apart from parameter handling.
#pragma once

#include <string>

#include "tool/output_file.h"

namespace vantor::tool {

// Recognises every page of `ImageFile` in order with the tool's fixed settings and writes
// their words, the first page's first, to `OutputFile`; each page's boxes are in its own
// pixels. One deadline of 90 s covers the whole run, from before Tesseract starts; past it
// (and a fifth of a second's slack) the process ends with "OCR deadline exceeded" whatever the
// run is doing. Tesseract runs in the worker beside the tool, which also holds the
// libraries and tessdata. Throws on any failure; the output file is only written once the
// complete list exists.
void RecogniseToWordList(const std::string& ImageFile, const TOutputFile& OutputFile);

}  // namespace vantor::tool
