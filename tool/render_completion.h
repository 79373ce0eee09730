// SPDX-License-Identifier: Apache-2.0
// vantor-ocr-render's bash completion, written from the program's tables of options and
// formats, so that it offers what the program takes and nothing else.
#pragma once

#include <string>

namespace vantor::tool {

// The completion script: defines _vantor_ocr_render and registers it for vantor-ocr-render.
// It completes the options' spellings; their values (the formats of a list, the languages
// that --list-languages prints for the --tessdata given, folders, files, the words an option
// names); and the operands: FORMAT as the third of the one-file form, files otherwise.
std::string RenderBashCompletion();

}  // namespace vantor::tool
