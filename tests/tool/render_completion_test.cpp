// SPDX-License-Identifier: Apache-2.0
// vantor-ocr-render's bash completion, run by bash against a program folder with the fake
// libraries: what it offers for a command line typed so far, and that its options are the
// program's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/subprocess.h"
#include "tests/support/test_files.h"
#include "tests/support/tool_folder.h"
#include "tool/render_command.h"
#include "tool/render_completion.h"
#include "tool/render_formats.h"

namespace vantor::test {
namespace {

namespace fs = std::filesystem;

// Completes the last of `Words` (the program first, the word being typed last) as bash does
// for a TAB, and returns what the completion offers.
class RenderCompletion : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* language : {"deu", "eng", "fra"}) {
            WriteFile(Folder.Program / "tessdata" / (std::string(language) + ".traineddata"), "x");
        }
        fs::create_directories(Folder.Work / "lang");
        WriteFile(Folder.Work / "lang" / "ita.traineddata", "x");
        WriteFile(Folder.Work / "scan.tif", "x");
        fs::create_directories(Folder.Work / "scans");
        WriteFile(Folder.Root / "completion", tool::RenderBashCompletion());
    }

    std::set<std::string> Offered(std::vector<std::string> Words) const {
        Words[0] = Folder.Render().string();
        std::vector<std::string> arguments = {
            "--norc",
            "--noprofile",
            "-c",
            "source \"$1\" || exit 3; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
            "_vantor_ocr_render; printf '%s\\n' \"${COMPREPLY[@]}\"",
            "bash",
            (Folder.Root / "completion").string()};
        arguments.insert(arguments.end(), Words.begin(), Words.end());
        const TProcessResult result = Folder.RunAs("/bin/bash", arguments);
        EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
        EXPECT_EQ(result.Stderr, "");
        std::set<std::string> offered;
        std::istringstream lines(result.Stdout);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty()) {
                offered.insert(line);
            }
        }
        return offered;
    }

    const TToolFolder Folder;
};

std::set<std::string> AllFormats() {
    std::set<std::string> formats;
    for (const tool::TRenderFormatRow& format : tool::kRenderFormats) {
        formats.emplace(format.Name);
    }
    return formats;
}

TEST_F(RenderCompletion, OffersEveryOptionOfTheTableAndNoOther) {
    tool::TRenderRequest request;
    std::set<std::string> spellings;
    for (const tool::TOption& option : tool::RenderCommand(request).Options) {
        if (option.Short != 0) {
            spellings.insert(std::string{'-', option.Short});
        }
        if (!option.Long.empty()) {
            spellings.insert("--" + std::string(option.Long));
        }
    }
    EXPECT_EQ(Offered({"", "-"}), spellings);
    EXPECT_EQ(Offered({"", "--rot"}), (std::set<std::string>{"--rotate", "--rotate-threshold"}));
    // After "--", a dash begins a file's name.
    EXPECT_EQ(Offered({"", "--", "-"}), std::set<std::string>{});
}

TEST_F(RenderCompletion, CompletesOptionValuesAndOperandsByTheirKind) {
    struct TCase {
        std::vector<std::string> Words;
        std::set<std::string> Offered;
    };
    const std::set<std::string> formats = AllFormats();
    const TCase cases[] = {
        {{"", "-f", "t"}, {"txt", "tsv"}},                     // a format of the list
        {{"", "--format", "txt,h"}, {"txt,hocr"}},             // the next one after a comma
        {{"", "--format", "=", "j"}, {"json"}},                // --format=j, as bash splits it
        {{"", "--rotate", ""}, {"auto", "none"}},              // the words the value names
        {{"", "--dpi", ""}, {"file"}},                         // N|file: only the word
        {{"", "--psm", ""}, {}},                               // a number: nothing to offer
        {{"", "-l", ""}, {"deu", "eng", "fra"}},               // the program's own tessdata
        {{"", "-l", "deu+f"}, {"deu+fra"}},                    // the next language of a list
        {{"", "--tessdata", "lang", "-l", ""}, {"ita"}},       // the folder the line names
        {{"", "--tessdata", "=", "lang", "-l", ""}, {"ita"}},  // --tessdata=lang, split
        {{"", "-o", ""}, {"lang", "scans"}},                   // folders only
        {{"", "--log", "sc"}, {"scan.tif", "scans"}},          // any file
        {{"", "scan.tif", "scan.pdf", "p"}, {"pdf"}},          // the one-file form's FORMAT
        {{"", "-l", "eng", "scan.tif", "out", ""}, formats},   // an option's value is no operand
        {{"", "--psm", "=", "6", "scan.tif", "out", ""}, formats},              // nor one after "="
        {{"", "-f", "txt", "scan.tif", "scans", "sc"}, {"scan.tif", "scans"}},  // many files
        {{"", "-ftxt", "scan.tif", "out", "sc"}, {"scan.tif", "scans"}},  // -f's value attached
        {{"", "sc"}, {"scan.tif", "scans"}},                              // IMAGE
    };
    for (const TCase& c : cases) {
        std::string line;
        for (const std::string& word : c.Words) {
            line += word + " ";
        }
        SCOPED_TRACE(line);
        EXPECT_EQ(Offered(c.Words), c.Offered);
    }
}

}  // namespace
}  // namespace vantor::test
