// SPDX-License-Identifier: Apache-2.0
// vantor-ocr-render's run: every page of an image through one isolated engine, into one of
// the documents Tesseract writes, JSON of the results, or the page's orientation.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tool/output_file.h"

namespace vantor::tool {

enum class TRenderFormat { Text, HOCR, ALTO, TSV, PDF, JSON, OSD };

// The format a FORMAT parameter names (txt, hocr, alto, tsv, pdf, json, osd), if any.
std::optional<TRenderFormat> RenderFormatNamed(std::string_view Name);

// Recognises every page of `ImageFile` with the tool's settings and writes the document to
// `OutputFile`. Raises what the library and the output file raise.
void RenderToFile(const std::string& ImageFile, TRenderFormat Format,
                  const TOutputFile& OutputFile);

}  // namespace vantor::tool
