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
#include "tool/output_file.h"
#include "tool/tool_run.h"

namespace {

// Parameters as the tool counts them: an empty parameter ("") does not count.
std::vector<std::string> Parameters(int Argc, char** Argv) {
    std::vector<std::string> parameters = vantor::tool::CommandLineParameters(Argc, Argv);
    std::erase(parameters, std::string());
    return parameters;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> parameters = Parameters(argc, argv);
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
