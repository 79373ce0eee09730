// SPDX-License-Identifier: Apache-2.0
// vantor-ocr IMAGE OUTPUT: writes the words recognised in IMAGE to OUTPUT, one line each.
//
// Exit codes: 0 written; 1 an error stopped the run (its message on standard error);
// 2 not exactly two parameters.
#include <exception>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "command_line.h"
#include "console.h"
#include "ocr_tool.h"
#include "output_file.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr char kOutOfMemory[] = "Not enough memory to recognise the image";

// Parameters as the tool counts them: an empty parameter ("") does not count.
std::vector<std::string> Parameters(int Argc, char** Argv) {
    std::vector<std::string> parameters = vantor::tool::CommandLineParameters(Argc, Argv);
    std::erase(parameters, std::string());
    return parameters;
}

// The message and one line break: a message that ends in line breaks of its own (the
// library's list of failed loads) is not followed by an empty line.
int Fail(std::string Message) {
    while (!Message.empty() && (Message.back() == '\n' || Message.back() == '\r')) {
        Message.pop_back();
    }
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
    } catch (const std::bad_alloc&) {
        return Fail(kOutOfMemory);
    } catch (const std::system_error& error) {
        // A thread that could not start for want of memory (or of a limit's room).
        const std::error_code code = error.code();
        if (code == std::errc::not_enough_memory ||
            code == std::errc::resource_unavailable_try_again) {
            return Fail(kOutOfMemory);
        }
        return Fail(error.what());
    } catch (const std::exception& error) {
        return Fail(error.what());
    } catch (...) {
        return Fail("Unexpected error");
    }
}
