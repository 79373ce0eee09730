// SPDX-License-Identifier: Apache-2.0
// vantor-ocr IMAGE OUTPUT: writes the words recognised in IMAGE to OUTPUT, one line each.
//
// Exit codes: 0 written; 1 an error stopped the run (its message on standard error);
// 2 not exactly two parameters.
#include <string>
#include <vector>

#include "tool/command_line.h"
#include "tool/console.h"
#include "tool/ocr_tool.h"
#include "tool/options.h"
#include "tool/output_file.h"
#include "tool/tool_run.h"

int main(int argc, char** argv) {
    // Taken literally, an empty parameter ("") not counted: a file may be named "--help".
    const std::vector<std::string> parameters =
        vantor::tool::LiteralPositionals(vantor::tool::CommandLineParameters(argc, argv));
    if (parameters.size() != 2) {
        return vantor::tool::kExitUsage;
    }
    vantor::tool::LetFileSizeLimitFailWrites();
    // Settled while the standard streams are still the user's: the output may name one.
    const vantor::tool::TOutputFile output(parameters[1]);
    // Tesseract and Leptonica print their own diagnostics; the user sees only ours.
    vantor::tool::SilenceStandardStreams();
    return vantor::tool::RunReported(
        [&] { vantor::tool::RecogniseToWordList(parameters[0], output); });
}
