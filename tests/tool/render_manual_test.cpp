// SPDX-License-Identifier: Apache-2.0
// What vantor-ocr-render's manual page and the README say of its formats and options, against
// the program's own tables: every row is described, and nothing is described that no row has.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"
#include "tool/render_command.h"
#include "tool/render_formats.h"

namespace vantor::test {
namespace {

const std::string kSourceDir = VANTOR_SOURCE_DIR;

// A manual page's text without roff's font changes and quotes, and with "\-" as "-".
std::string Plain(std::string Line) {
    std::string plain;
    for (std::size_t at = 0; at < Line.size(); ++at) {
        if (Line.compare(at, 2, "\\f") == 0 && at + 2 < Line.size()) {
            at += 2;  // \fB, \fI, \fR, \fP
        } else if (Line.compare(at, 2, "\\-") == 0) {
            plain += '-';
            ++at;
        } else if (Line[at] != '"') {
            plain += Line[at];
        }
    }
    return plain;
}

// The tags of the tagged paragraphs (the line after ".TP") in section `Section` of a manual
// page, without their macro (".B", ".BR", ...).
std::vector<std::string> SectionTags(const std::string& Page, const std::string& Section) {
    std::istringstream lines(Page);
    std::vector<std::string> tags;
    std::string line;
    bool inSection = false;
    bool tagNext = false;
    while (std::getline(lines, line)) {
        if (line.starts_with(".SH ")) {
            inSection = line == ".SH " + Section;
        } else if (inSection && tagNext) {
            const std::size_t space = line.find(' ');
            tags.push_back(Plain(line.starts_with(".") && space != std::string::npos
                                     ? line.substr(space + 1)
                                     : line));
        }
        tagNext = line == ".TP";
    }
    return tags;
}

// The words of a tag that begin with a dash: "-l, --languages=LANGS" gives -l and --languages.
std::set<std::string> Spellings(const std::string& Tag) {
    std::set<std::string> spellings;
    std::string word;
    for (const char c : Tag + " ") {
        if (c == ' ' || c == ',' || c == '=') {
            if (word.starts_with("-")) {
                spellings.insert(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    return spellings;
}

TEST(RenderManual, ListsEveryFormatAndOptionOfTheTablesAndNoOther) {
    const std::string page = ReadFile(kSourceDir + "/tool/vantor-ocr-render.1.in");

    std::set<std::string> formats;
    for (const tool::TRenderFormatRow& format : tool::kRenderFormats) {
        formats.emplace(format.Name);
    }
    const std::vector<std::string> formatTags = SectionTags(page, "DESCRIPTION");
    EXPECT_EQ(std::set<std::string>(formatTags.begin(), formatTags.end()), formats);
    EXPECT_EQ(formatTags.size(), formats.size()) << "a format is described twice";

    tool::TRenderRequest request;
    const tool::TCommand command = tool::RenderCommand(request);
    std::set<std::string> spellings;
    std::set<std::string> described;
    for (const tool::TOption& option : command.Options) {
        if (option.Short != 0) {
            spellings.insert(std::string{'-', option.Short});
        }
        if (!option.Long.empty()) {
            spellings.insert("--" + std::string(option.Long));
        }
    }
    for (const std::string& tag : SectionTags(page, "OPTIONS")) {
        SCOPED_TRACE(tag);
        const std::set<std::string> tagged = Spellings(tag);
        EXPECT_FALSE(tagged.empty());
        described.insert(tagged.begin(), tagged.end());
        // A row's value is named beside its names.
        for (const tool::TOption& option : command.Options) {
            const bool row = tagged.contains("--" + std::string(option.Long)) ||
                             tagged.contains(std::string{'-', option.Short});
            if (row && !option.Value.empty()) {
                EXPECT_NE(tag.find(option.Value), std::string::npos) << option.Value;
            }
        }
    }
    EXPECT_EQ(described, spellings);
}

TEST(RenderManual, TheReadmeShowsTheHelpAsTheProgramPrintsIt) {
    tool::TRenderRequest request;
    std::string help = tool::HelpText(tool::RenderCommand(request));
    std::erase(help, '\r');
    const std::string readme = ReadFile(kSourceDir + "/README.md");
    EXPECT_NE(readme.find("```\n" + help + "```\n"), std::string::npos)
        << "README.md should show vantor-ocr-render --help as:\n"
        << help;
}

}  // namespace
}  // namespace vantor::test
