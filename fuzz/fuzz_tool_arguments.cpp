// SPDX-License-Identifier: Apache-2.0
// Fuzzes the tools' command lines: the input, cut at every NUL into parameters, is read with
// vantor-ocr-render's table of options and taken literally as the word-list tool takes it.
// Only EUsageError escapes the reading, its line and the help are made without failing, the
// positionals are parameters as given, in their order, and a usage error about parameters
// that are UTF-8 is UTF-8.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "native/utf8.h"
#include "tool/options.h"
#include "tool/render_command.h"

namespace {

using namespace vantor::tool;
using vantor::fuzz::Check;
using vantor::fuzz::Escaped;
using vantor::fuzz::Fail;

bool IsUtf8(std::string_view Text) {
    return vantor::native::SanitizeUtf8(Text) == Text;
}

// Every one of `Positionals` is a non-empty parameter, and they come in the parameters' order.
// (The messages are made only for a failure: this runs for every input.)
void CheckPositionals(const std::vector<std::string>& Positionals,
                      const std::vector<std::string>& Parameters, std::string_view Reader) {
    std::size_t at = 0;
    for (const std::string& positional : Positionals) {
        if (positional.empty()) {
            Fail(std::string(Reader) + " kept an empty positional");
        }
        while (at < Parameters.size() && Parameters[at] != positional) {
            ++at;
        }
        if (at == Parameters.size()) {
            Fail(std::string(Reader) + " made up the positional \"" + Escaped(positional) + "\"");
        }
        ++at;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The help depends on the table alone.
    TRenderRequest request;
    Check(!HelpText(RenderCommand(request)).empty(), "the help is empty");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string_view input(reinterpret_cast<const char*>(Data), Size);
    std::vector<std::string> parameters;
    bool utf8 = true;
    for (std::size_t start = 0; start <= input.size();) {
        const std::size_t end = std::min(input.find('\0', start), input.size());
        parameters.emplace_back(input.substr(start, end - start));
        utf8 = utf8 && IsUtf8(parameters.back());
        start = end + 1;
    }

    TRenderRequest request;
    const TCommand command = RenderCommand(request);
    try {
        const TParsedCommandLine parsed = ParseCommandLine(parameters, command.Options);
        CheckPositionals(parsed.Positionals, parameters, "ParseCommandLine");
    } catch (const EUsageError& error) {
        const std::string line = UsageErrorLine(command, error.what());
        if (utf8 && !IsUtf8(line)) {
            Fail("a usage error about UTF-8 parameters is not UTF-8: " + Escaped(line));
        }
    } catch (const std::exception& error) {
        Fail(std::string("ParseCommandLine raised ") + typeid(error).name() + ": " + error.what());
    }
    CheckPositionals(LiteralPositionals(parameters), parameters, "LiteralPositionals");
    return 0;
}
