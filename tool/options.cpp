// SPDX-License-Identifier: Apache-2.0
#include "tool/options.h"

#include <algorithm>
#include <cstddef>

#include "tool/console.h"
#include "tool/tool_run.h"

namespace vantor::tool {

namespace {

// Turns a program's parameters into positionals and applied options, and builds its help, version
// and usage-error text. ReadCommandLine drives this: ParseCommandLine runs a TReader over the
// parameters, which calls a setting's Apply as soon as it meets the option and stops at a request
// for help or the version. A usage error thrown on the way becomes one line on standard error and
// an exit code; otherwise the positionals are handed back or the requested text is printed.
// LiteralPositionals bypasses the reader and takes no parameter as an option.
constexpr char kLineEnd[] = "\r\n";

std::string Quoted(std::string_view Text) {
    return "\"" + std::string(Text) + "\"";
}

// Reads the parameters one after the other; an option's value may be the next one.
class TReader {
  public:
    TReader(std::span<const std::string> Parameters, std::span<const TOption> Options)
        : FParameters(Parameters), FOptions(Options) {}

    // Moves the result out at the end, so a reader serves for one call only.
    TParsedCommandLine Read() {
        bool optionsEnded = false;
        // A request for help or the version ends the reading: in "--help --bogus" the unknown
        // option is not reported.
        while (FNext < FParameters.size() && FParsed.Request == TRequest::Run) {
            const std::string& parameter = FParameters[FNext++];
            // The size is tested before the first character is read, and it makes a lone "-" a
            // positional. Once "--" has been met everything lands here, a second "--" included.
            if (optionsEnded || parameter.size() < 2 || parameter[0] != '-') {
                if (!parameter.empty()) {
                    FParsed.Positionals.push_back(parameter);
                }
            } else if (parameter == "--") {
                optionsEnded = true;
            } else if (parameter[1] == '-') {
                ReadLong(std::string_view(parameter).substr(2));
            } else {
                ReadShort(std::string_view(parameter).substr(1));
            }
        }
        return std::move(FParsed);
    }

  private:
    // `Body` follows "--": a name, and maybe "=" and the value.
    void ReadLong(std::string_view Body) {
        // Only the first "=" separates: "--name=a=b" gives the value "a=b". Without one, find
        // returns npos and substr takes the whole body as the name.
        const std::size_t equals = Body.find('=');
        const std::string_view name = Body.substr(0, equals);
        const std::string spelling = "--" + std::string(name);
        const auto option = std::find_if(FOptions.begin(), FOptions.end(), [&](const TOption& O) {
            // Options without a long name are passed over, or "--=x", whose name is empty, would
            // match one of them.
            return !O.Long.empty() && O.Long == name;
        });
        if (option == FOptions.end()) {
            throw EUsageError("unknown option " + Quoted(spelling));
        }
        if (equals == std::string_view::npos) {
            // The next parameter is consumed only when the option takes a value, and then whatever
            // it looks like, even if it starts with "-".
            Meet(*option, spelling,
                 option->Value.empty() ? std::string_view() : NextValue(spelling));
        } else if (option->Value.empty()) {
            throw EUsageError("option " + Quoted(spelling) + " takes no value");
        } else {
            // "--name=" counts as a value given: Apply receives the empty text and the next
            // parameter is left alone.
            Meet(*option, spelling, Body.substr(equals + 1));
        }
    }

    // `Letters` follow "-": flags, and maybe last an option with its value attached or next.
    void ReadShort(std::string_view Letters) {
        for (std::size_t at = 0; at < Letters.size() && FParsed.Request == TRequest::Run; ++at) {
            const char letter = Letters[at];
            const auto option = std::find_if(FOptions.begin(), FOptions.end(),
                                             [&](const TOption& O) { return O.Short == letter; });
            if (option == FOptions.end()) {
                // A letter beyond ASCII is the start of a character no option has: name the rest,
                // so that the message stays UTF-8.
                const bool ascii = static_cast<unsigned char>(letter) < 0x80;
                throw EUsageError(
                    "unknown option " +
                    Quoted("-" + std::string(ascii ? Letters.substr(at, 1) : Letters.substr(at))));
            }
            const std::string spelling = {'-', letter};
            if (option->Value.empty()) {
                Meet(*option, spelling, {});
            } else {
                // The first letter that takes a value ends the group. If a is a flag and l takes a
                // value, "-aleng" meets a, then l with "eng"; "-al eng" finds nothing attached and
                // takes the next parameter. An "=" after the letter would be part of the value.
                const std::string_view attached = Letters.substr(at + 1);
                Meet(*option, spelling, attached.empty() ? NextValue(spelling) : attached);
                return;
            }
        }
    }

    std::string_view NextValue(const std::string& Spelling) {
        if (FNext >= FParameters.size()) {
            throw EUsageError("option " + Quoted(Spelling) + " needs a value");
        }
        // The view points into the caller's parameter, not into a copy, so it stays valid while
        // the option is applied.
        return FParameters[FNext++];
    }

    void Meet(const TOption& Option, const std::string& Spelling, std::string_view Value) {
        // Help and version are only recorded here, and return before Apply, which HelpOption and
        // VersionOption leave empty.
        switch (Option.Kind) {
            case TOptionKind::Help:
                FParsed.Request = TRequest::Help;
                return;
            case TOptionKind::Version:
                FParsed.Request = TRequest::Version;
                return;
            case TOptionKind::Setting:
                break;
        }
        // Apply knows the reason but not the option, so the value and the spelling the user typed
        // are added here. Exceptions of other types pass through unchanged.
        try {
            Option.Apply(Value);
        } catch (const EInvalidValue& error) {
            throw EUsageError("invalid value " + Quoted(Value) + " for option " + Quoted(Spelling) +
                              ": " + error.what());
        }
    }

    std::span<const std::string> FParameters;
    std::span<const TOption> FOptions;
    // Index of the next unread parameter, shared by Read and NextValue, so that a value taken by
    // an option is not read again as a parameter.
    std::size_t FNext = 0;
    TParsedCommandLine FParsed;
};

// An option's name in the help: "-l, --languages=LANGS", "    --help" beside options with a
// short name, "-c VAR=VALUE" for one without a long name.
std::string OptionName(const TOption& Option, bool AnyShort) {
    std::string name;
    if (Option.Short != 0) {
        name = std::string{'-', Option.Short} + (Option.Long.empty() ? "" : ", ");
    } else if (AnyShort) {
        // Four spaces are as wide as "-l, ", which puts the long names under one another.
        name = "    ";
    }
    if (!Option.Long.empty()) {
        name += "--" + std::string(Option.Long);
    }
    if (!Option.Value.empty()) {
        name += (Option.Long.empty() ? " " : "=") + std::string(Option.Value);
    }
    return name;
}

// The rows indented by two spaces, their lines in one column two spaces after the longest name.
std::string Columns(const std::vector<std::pair<std::string, std::string>>& Rows) {
    // Two passes, as the padding depends on the longest name: with names of 6 and 10 bytes the
    // shorter gets 10 - 6 + 2 = 8 spaces and the longer 2. Widths are counted in bytes, which
    // match columns for ASCII names.
    std::size_t width = 0;
    for (const auto& [name, line] : Rows) {
        width = std::max(width, name.size());
    }
    std::string text;
    for (const auto& [name, line] : Rows) {
        text += "  " + name + std::string(width - name.size() + 2, ' ') + line + kLineEnd;
    }
    return text;
}

}  // namespace

TOption HelpOption() {
    return {0, "help", "", "print this help and exit", {}, TOptionKind::Help};
}

TOption VersionOption() {
    return {0, "version", "", "print the version and exit", {}, TOptionKind::Version};
}

TParsedCommandLine ParseCommandLine(std::span<const std::string> Parameters,
                                    std::span<const TOption> Options) {
    return TReader(Parameters, Options).Read();
}

std::vector<std::string> LiteralPositionals(std::span<const std::string> Parameters) {
    std::vector<std::string> positionals(Parameters.begin(), Parameters.end());
    // Only empty parameters go; "--" and "--help" stay as positionals in their given order.
    std::erase(positionals, std::string());
    return positionals;
}

std::string HelpText(const TCommand& Command) {
    std::string text = "Usage: " + std::string(Command.Program) +
                       (Command.Options.empty() ? "" : " [OPTION]...") + " " +
                       std::string(Command.Operands) + kLineEnd;
    if (!Command.Summary.empty()) {
        text += std::string(Command.Summary) + kLineEnd;
    }
    for (const THelpList& list : Command.Lists) {
        text += kLineEnd + std::string(list.Title) + ":" + kLineEnd + Columns(list.Rows);
    }
    if (!Command.Options.empty()) {
        const bool anyShort = std::any_of(Command.Options.begin(), Command.Options.end(),
                                          [](const TOption& O) { return O.Short != 0; });
        std::vector<std::pair<std::string, std::string>> rows;
        for (const TOption& option : Command.Options) {
            rows.emplace_back(OptionName(option, anyShort), option.Help);
        }
        text += std::string(kLineEnd) + "Options:" + kLineEnd + Columns(rows);
    }
    return text;
}

std::string UsageErrorLine(const TCommand& Command, std::string_view Message) {
    const std::string program(Command.Program);
    return program + ": " + std::string(Message) + "; see " + program + " --help" + kLineEnd;
}

// Exit is set here for a usage error, help or version; for an ordinary run only the positionals
// are filled in. Settings are applied during parsing, so those before a faulty parameter have
// already taken effect when the error is reported.
TCommandLine ReadCommandLine(const TCommand& Command, std::span<const std::string> Parameters) {
    TCommandLine line;
    TParsedCommandLine parsed;
    try {
        parsed = ParseCommandLine(Parameters, Command.Options);
    } catch (const EUsageError& error) {
        WriteStandardError(UsageErrorLine(Command, error.what()));
        line.Exit = kExitUsage;
        return line;
    }
    switch (parsed.Request) {
        case TRequest::Run:
            line.Positionals = std::move(parsed.Positionals);
            break;
        case TRequest::Help:
            // Help that could not be written in full is a failure, so a script sees it in the exit
            // code; the version below follows the same rule.
            line.Exit = WriteStandardOutput(HelpText(Command)) ? kExitSuccess : kExitFailure;
            break;
        case TRequest::Version:
            line.Exit = WriteStandardOutput(std::string(Command.Program) + " " +
                                            std::string(Command.Version) + kLineEnd)
                            ? kExitSuccess
                            : kExitFailure;
            break;
    }
    return line;
}

}  // namespace vantor::tool
