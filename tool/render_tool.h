// SPDX-License-Identifier: Apache-2.0
// vantor-ocr-render's run over one image: every page through one isolated engine, into the
// file the command line names.
#pragma once

#include <string>

#include "tool/output_file.h"
#include "tool/render_batch.h"
#include "tool/render_formats.h"

namespace vantor::tool {

// Recognises every page of `ImageFile` with `Settings` and writes the format's content to
// `OutputFile`; the whole run, from reading the image to the last page, has the settings'
// page timeout. Raises what the library and the output file raise.
void RenderToFile(const std::string& ImageFile, const TRenderFormatRow& Format,
                  const TOutputFile& OutputFile, const TBatchSettings& Settings);

}  // namespace vantor::tool
