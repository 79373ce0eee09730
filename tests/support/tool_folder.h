// SPDX-License-Identifier: Apache-2.0
// The command-line tool in a throw-away program folder, run as a child process against the
// fake libraries.
//
// The folder is laid out the way users lay out the tool: the tool, the fakes under the file
// names the tool loads, its worker and an empty tessdata in "program", and beside it a working
// folder "work" holding a 640 x 480 fake image "page.fakepix", from which the tool runs. The fake
// Tesseract is scripted through a script file named by FAKE_TESSERACT_SCRIPT and appends every
// call it receives to a log file, which shows what the tool asked for.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fake_libraries.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_files.h"

namespace vantor::test {

// One word line of the fake's script, without point size or beginnings; the confidence is
// text, so that it reaches the fake exactly as written.
std::string ScriptWord(int Left, int Top, int Right, int Bottom, std::string_view Confidence,
                       std::string_view Text);

// The page most tests recognise ("Straße" at 12 40 96 71, confidence 91.5), and the word
// list the tool writes for it.
extern const std::string kOneWordScript;
extern const std::string kOneWordFile;

class TToolFolder {
  public:
    TToolFolder();
    TToolFolder(const TToolFolder&) = delete;
    TToolFolder& operator=(const TToolFolder&) = delete;

    std::filesystem::path Tool() const;
    // vantor-ocr-render, beside the tool.
    std::filesystem::path Render() const;
    // The program folder as the tool spells it, with its trailing separator.
    std::string ProgramFolder() const;
    // The file names under which the tool loads the two libraries.
    static std::string TesseractFileName();
    static std::string LeptonicaFileName();

    // Replaces the fake's script; the fake always logs its calls to CallLog.
    void SetScript(const std::string& Text) const;

    // Runs the tool (or `Executable`) with `Arguments`, by default in the working folder, with
    // quiet fakes unless `Options` asks otherwise, whatever the test's own environment.
    TProcessResult Run(const std::vector<std::string>& Arguments,
                       TProcessOptions Options = {}) const;
    TProcessResult RunAs(const std::filesystem::path& Executable,
                         const std::vector<std::string>& Arguments,
                         TProcessOptions Options = {}) const;

    // The fake Tesseract's calls so far, one per line.
    std::vector<std::string> Calls() const;

  private:
    TTempFolder FTemp{"vantor-tool"};

  public:
    const std::filesystem::path Root = FTemp.Path();
    const std::filesystem::path Program = Root / "program";
    const std::filesystem::path Work = Root / "work";
    const std::filesystem::path Script = Root / "script.txt";
    const std::filesystem::path CallLog = Root / "calls.log";
};

}  // namespace vantor::test
