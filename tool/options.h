// SPDX-License-Identifier: Apache-2.0
// The tools' command lines: one table of options per tool, from which the parameters are read,
// the --help text is made and the errors are worded.
//
// The conventions are those of Unix and Windows commands alike: `--name`, `--name=value` and
// `--name value`; `-x value`, `-xvalue` and flags bundled as `-xy`; options anywhere among the
// positionals; `--` ends the options; a lone `-` is a positional (standard input or output);
// an empty parameter ("") counts as nothing, unless it is an option's value.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantor::tool {

// A command line the tool cannot take. The message names the problem and the option as it was
// spelled, without the program: `unknown option "--frobnicate"`.
class EUsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Raised by an option's Apply for a value it cannot take; the message says what it takes
// ("must be a whole number from 1 to 2400"), and the reader names the option and the value.
class EInvalidValue : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What meeting an option does.
enum class TOptionKind : std::uint8_t {
    Setting,  // Apply takes the value, or for a flag its presence, each time the option is given
    Help,     // the reading ends; the tool prints its help
    Version,  // the reading ends; the tool prints its version
};

// One row of a tool's options: its names, its value, its line of the help and where it goes.
struct TOption {
    char Short = 0;          // `-x`; 0: none
    std::string_view Long;   // `--name`, without the dashes; empty: none
    std::string_view Value;  // the value's name in the help (`LANGS`); empty: a flag
    std::string_view Help;   // its line of the help
    // Stores the value (empty for a flag); raises EInvalidValue for a value it cannot take.
    // Given again, the option applies again: a list grows, a single value is replaced.
    std::function<void(std::string_view Value)> Apply;
    TOptionKind Kind = TOptionKind::Setting;
};

// --help and --version, as every tool with options offers them.
TOption HelpOption();
TOption VersionOption();

// What a command line asks for.
enum class TRequest : std::uint8_t { Run, Help, Version };

struct TParsedCommandLine {
    TRequest Request = TRequest::Run;
    std::vector<std::string> Positionals;
};

// Reads `Parameters` (without the program name) against `Options`, applying each option in
// the order given; --help or --version ends the reading, so what follows it is not looked at.
// Raises EUsageError for an unknown option, a missing value, a value given to a flag, and a
// value that Apply refuses.
TParsedCommandLine ParseCommandLine(std::span<const std::string> Parameters,
                                    std::span<const TOption> Options);

// Every parameter taken literally as a positional, an empty one not counted: the command line
// of a tool without options, where `--help` or `-x` names a file.
std::vector<std::string> LiteralPositionals(std::span<const std::string> Parameters);

// A list in the help: a title and rows of a name and its line.
struct THelpList {
    std::string_view Title;
    std::vector<std::pair<std::string, std::string>> Rows;
};

// A tool's command line as its help shows it.
struct TCommand {
    std::string_view Program;      // "vantor-ocr-render"
    std::string_view Version;      // the project's version
    std::string_view Operands;     // the positionals in the synopsis: "IMAGE OUTPUT FORMAT"
    std::string_view Summary;      // one line under the synopsis
    std::vector<THelpList> Lists;  // what the positionals name, listed before the options
    std::vector<TOption> Options;  // with HelpOption and VersionOption
};

// The --help text: the synopsis, the summary, the lists and the options, each line ended by
// CR LF as every line the tools print.
std::string HelpText(const TCommand& Command);

// The one line, with its CR LF, that reports a usage error: `PROGRAM: MESSAGE; see PROGRAM
// --help`.
std::string UsageErrorLine(const TCommand& Command, std::string_view Message);

struct TCommandLine {
    // Set when the tool ends at once with this exit code: its output is written.
    std::optional<int> Exit;
    // Otherwise the positionals to run with.
    std::vector<std::string> Positionals;
};

// Reads `Parameters` for `Command`. The help or the version goes to standard output, with exit
// code 0, or 1 when standard output does not take it all; a usage error's line goes to
// standard error, with exit code 2.
TCommandLine ReadCommandLine(const TCommand& Command, std::span<const std::string> Parameters);

}  // namespace vantor::tool
