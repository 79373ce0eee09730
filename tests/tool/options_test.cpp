// SPDX-License-Identifier: Apache-2.0
// The tools' option reader on a table of its own, shaped like a tool's: how each spelling of an
// option is read, what stays a positional, the errors' messages, and the help made from the
// table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/expect_throw.h"
#include "tool/options.h"

namespace vantor::test {
namespace {

using tool::EInvalidValue;
using tool::EUsageError;
using tool::ParseCommandLine;
using tool::TOption;
using tool::TParsedCommandLine;
using tool::TRequest;

// Every kind of row: a flag, an option with a value and both names, a repeatable one with a
// short name only, a long one whose value is checked, and --help and --version. Each Apply
// logs what it received, so that a case shows what was applied and in which order.
class TTestOptions {
  public:
    TTestOptions()
        : Options{
              tool::HelpOption(),
              tool::VersionOption(),
              {'q', "quiet", "", "say less", [this](std::string_view) { Log += "quiet;"; }},
              {'l', "languages", "LANGS", "the languages",
               [this](std::string_view Value) { Log += "languages=" + std::string(Value) + ";"; }},
              {'c', "", "VAR=VALUE", "set a variable",
               [this](std::string_view Value) { Log += "c=" + std::string(Value) + ";"; }},
              {0, "dpi", "N", "the resolution",
               [this](std::string_view Value) {
                   if (Value.empty() || Value.find_first_not_of("0123456789") != Value.npos) {
                       throw EInvalidValue("must be a whole number");
                   }
                   Log += "dpi=" + std::string(Value) + ";";
               }},
          } {}
    TTestOptions(const TTestOptions&) = delete;
    TTestOptions& operator=(const TTestOptions&) = delete;

    TParsedCommandLine Parse(const std::vector<std::string>& Parameters) {
        return ParseCommandLine(Parameters, Options);
    }

    std::string Log;
    const std::vector<TOption> Options;
};

std::string Traced(const std::vector<std::string>& Parameters) {
    std::string trace;
    for (const std::string& parameter : Parameters) {
        trace += " \"" + parameter + "\"";
    }
    return trace;
}

TEST(Options, ReadsEverySpellingAndKeepsThePositionalsInOrder) {
    struct TCase {
        std::vector<std::string> Parameters;
        TRequest Request;
        std::vector<std::string> Positionals;
        std::string Log;
    };
    const TCase cases[] = {
        {{"a", "b"}, TRequest::Run, {"a", "b"}, ""},
        // A long option's value after "=" or as the next parameter; a short one's attached or
        // next.
        {{"--languages=deu", "a"}, TRequest::Run, {"a"}, "languages=deu;"},
        {{"--languages", "deu", "a"}, TRequest::Run, {"a"}, "languages=deu;"},
        {{"-l", "deu"}, TRequest::Run, {}, "languages=deu;"},
        {{"-ldeu+eng"}, TRequest::Run, {}, "languages=deu+eng;"},
        // A value is taken as it is: empty, with "=" of its own, or looking like an option.
        {{"--languages=", "-l", ""}, TRequest::Run, {}, "languages=;languages=;"},
        {{"-cx=1", "-c", "y=2"}, TRequest::Run, {}, "c=x=1;c=y=2;"},
        {{"-l", "--help", "-c", "-q"}, TRequest::Run, {}, "languages=--help;c=-q;"},
        // Flags bundle, the last letter may take the rest as its value.
        {{"-qqldeu"}, TRequest::Run, {}, "quiet;quiet;languages=deu;"},
        // Options stand anywhere among the positionals, each applied as often as given.
        {{"a", "-q", "b", "--dpi=300", "--dpi", "150", "c"},
         TRequest::Run,
         {"a", "b", "c"},
         "quiet;dpi=300;dpi=150;"},
        // "--" ends the options; a lone "-" is a positional; "" counts as nothing.
        {{"--", "-q", "--help", "-", "--"}, TRequest::Run, {"-q", "--help", "-", "--"}, ""},
        {{"-", "", "a", ""}, TRequest::Run, {"-", "a"}, ""},
        // --help and --version end the reading: what follows is not looked at.
        {{"-q", "--help", "--frobnicate", "-l"}, TRequest::Help, {}, "quiet;"},
        {{"a", "--version", "--help"}, TRequest::Version, {"a"}, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Traced(c.Parameters));
        TTestOptions options;
        const TParsedCommandLine parsed = options.Parse(c.Parameters);
        EXPECT_EQ(parsed.Request, c.Request);
        EXPECT_EQ(parsed.Positionals, c.Positionals);
        EXPECT_EQ(options.Log, c.Log);
    }
}

TEST(Options, NamesTheOptionAsSpelledInEveryError) {
    struct TCase {
        std::vector<std::string> Parameters;
        const char* Message;
    };
    const TCase cases[] = {
        {{"a", "--frobnicate"}, "unknown option \"--frobnicate\""},
        {{"--frobnicate=1"}, "unknown option \"--frobnicate\""},
        // Names match exactly: no abbreviations, no other case.
        {{"--lang=deu"}, "unknown option \"--lang\""},
        {{"--HELP"}, "unknown option \"--HELP\""},
        {{"--=x"}, "unknown option \"--\""},
        {{"-x"}, "unknown option \"-x\""},
        {{"-qx"}, "unknown option \"-x\""},
        {{"-\xC3\xA4q"}, "unknown option \"-\xC3\xA4q\""},  // a letter beyond ASCII stays whole
        // A short name is no long one.
        {{"--c=1"}, "unknown option \"--c\""},
        {{"--languages"}, "option \"--languages\" needs a value"},
        {{"a", "-q", "-l"}, "option \"-l\" needs a value"},
        {{"--quiet=yes"}, "option \"--quiet\" takes no value"},
        {{"--help="}, "option \"--help\" takes no value"},
        {{"--dpi=3OO"}, "invalid value \"3OO\" for option \"--dpi\": must be a whole number"},
        {{"--dpi", ""}, "invalid value \"\" for option \"--dpi\": must be a whole number"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Traced(c.Parameters));
        TTestOptions options;
        ExpectThrowMessage<EUsageError>([&] { options.Parse(c.Parameters); }, c.Message);
    }
}

TEST(Options, LiteralPositionalsAreEveryParameterButTheEmpty) {
    EXPECT_EQ(tool::LiteralPositionals(std::vector<std::string>{"--help", "", "-x", "--", "-"}),
              (std::vector<std::string>{"--help", "-x", "--", "-"}));
}

TEST(Options, TheHelpLinesUpTheTableAndTheErrorLinePointsToIt) {
    TTestOptions options;
    const tool::TCommand command{
        .Program = "test-tool",
        .Version = "1.2.3",
        .Operands = "FILE MODE",
        .Summary = "Tests the help.",
        .Lists = {{"MODE", {{"a", "the first"}, {"bbb", "the second"}}}},
        .Options = options.Options,
    };
    EXPECT_EQ(tool::HelpText(command),
              "Usage: test-tool [OPTION]... FILE MODE\r\n"
              "Tests the help.\r\n"
              "\r\n"
              "MODE:\r\n"
              "  a    the first\r\n"
              "  bbb  the second\r\n"
              "\r\n"
              "Options:\r\n"
              "      --help             print this help and exit\r\n"
              "      --version          print the version and exit\r\n"
              "  -q, --quiet            say less\r\n"
              "  -l, --languages=LANGS  the languages\r\n"
              "  -c VAR=VALUE           set a variable\r\n"
              "      --dpi=N            the resolution\r\n");
    EXPECT_EQ(tool::UsageErrorLine(command, "unknown option \"-x\""),
              "test-tool: unknown option \"-x\"; see test-tool --help\r\n");
}

}  // namespace
}  // namespace vantor::test
