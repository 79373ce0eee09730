// SPDX-License-Identifier: Apache-2.0
// vantor-ocr IMAGE OUTPUT: writes the words recognised in IMAGE to OUTPUT, one line each.
//
// Exit codes: 0 written; 1 an error stopped the run (its message on standard error);
// 2 not exactly two parameters.
#include <exception>
#include <string>
#include <vector>

#include "command_line.h"
#include "console.h"
#include "ocr_tool.h"
#include "output_file.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Parameters as the tool counts them: an empty parameter ("") does not count.
std::vector<std::string> Parameters(int Argc, char** Argv) {
    std::vector<std::string> parameters = vantor::tool::CommandLineParameters(Argc, Argv);
    std::erase(parameters, std::string());
    return parameters;
}

int Fail(const std::string& Message) {
    vantor::tool::WriteStandardError(Message + "\r\n");
    return kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> parameters = Parameters(argc, argv);
    if (parameters.size() != 2) {
        return kExitUsage;
    }
    vantor::tool::LetFileSizeLimitFailWrites();
    // Settled while the standard streams are still the user's: the output may name one.
    const vantor::tool::TOutputFile output(parameters[1]);
    // Tesseract and Leptonica print their own diagnostics; the user sees only ours.
    vantor::tool::SilenceStandardStreams();
    try {
        vantor::tool::RecogniseToWordList(parameters[0], output);
        return kExitSuccess;
    } catch (const std::exception& error) {
        return Fail(error.what());
    } catch (...) {
        return Fail("Unexpected error");
    }
}
