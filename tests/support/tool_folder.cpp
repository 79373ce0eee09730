// SPDX-License-Identifier: Apache-2.0
#include "tests/support/tool_folder.h"
#include "tests/support/known_texts.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "fake_paths.h"
#include "tests/support/fake_images.h"

namespace vantor::test {

namespace fs = std::filesystem;

// Builds a folder in which the command-line programs run against fake libraries, and starts them
// there as child processes. The constructor copies programs and fakes into place, SetScript writes
// what the fake Tesseract will answer, Run and RunAs pass the script's path through the
// environment, and Calls reads the log afterwards. Every path lies under the object's own
// temporary folder, so two objects share neither script nor log.
std::string ScriptWord(int Left, int Top, int Right, int Bottom, std::string_view Confidence,
                       std::string_view Text) {
    // The two dashes hold the places of the values left out. 12, 40, 96, 71 and "91.5" give "word
    // 12 40 96 71 91.5 - - " and then the text.
    return "word " + std::to_string(Left) + " " + std::to_string(Top) + " " +
           std::to_string(Right) + " " + std::to_string(Bottom) + " " + std::string(Confidence) +
           " - - " + ScriptText(Text) + "\n";
}

// The literal is split before the "e" because a hexadecimal escape takes in every hex digit that
// follows it.
const std::string kOneWordScript = ScriptWord(12, 40, 96, 71, "91.5",
                                              "Stra\xC3\x9F"
                                              "e");
// The script's confidence of 91.5 is expected as the whole number 92.
const std::string kOneWordFile = kWordListBom +
                                 "12 40 96 71 92 Stra\xC3\x9F"
                                 "e\r\n";

TToolFolder::TToolFolder() {
    fs::create_directories(Program / "tessdata");
    // The languages of the tools' settings are there, as in a real runtime folder: the fake
    // Tesseract reads none of them.
    for (const char* language : {"deu", "eng"}) {
        WriteFile(Program / "tessdata" / (std::string(language) + ".traineddata"), "x");
    }
    fs::create_directory(Work);
    fs::copy_file(VANTOR_TOOL_PATH, Tool());
    fs::permissions(Tool(), fs::perms::owner_all, fs::perm_options::add);
    fs::copy_file(VANTOR_RENDER_PATH, Render());
    fs::permissions(Render(), fs::perms::owner_all, fs::perm_options::add);
    const fs::path worker = Program / fs::path(VANTOR_WORKER_PATH).filename();
    fs::copy_file(VANTOR_WORKER_PATH, worker);
    fs::permissions(worker, fs::perms::owner_all, fs::perm_options::add);
    fs::copy_file(kFakeTesseractPath, Program / TesseractFileName());
    fs::copy_file(kFakeLeptonicaPath, Program / LeptonicaFileName());
    WriteFakeImageFile(Work / "page.fakepix", 640, 480);
    // A valid script is there from the start, so a test that needs no special page can run at
    // once.
    SetScript(kOneWordScript);
}

fs::path TToolFolder::Tool() const {
    return Program / fs::path(VANTOR_TOOL_PATH).filename();
}

fs::path TToolFolder::Render() const {
    return Program / fs::path(VANTOR_RENDER_PATH).filename();
}

std::string TToolFolder::ProgramFolder() const {
    // Joining an empty path adds only the separator: "/t/program" becomes "/t/program/".
    return (Program / "").string();
}

std::string TToolFolder::TesseractFileName() {
    return VANTOR_TOOL_TESSERACT_FILE;
}

std::string TToolFolder::LeptonicaFileName() {
    return VANTOR_TOOL_LEPTONICA_FILE;
}

void TToolFolder::SetScript(const std::string& Text) const {
    // The log line is written anew with each script, so replacing the script never cuts off the
    // log.
    WriteFile(Script, "log_file " + ScriptText(CallLog.string()) + "\n" + Text);
}

TProcessResult TToolFolder::Run(const std::vector<std::string>& Arguments,
                                TProcessOptions Options) const {
    return RunAs(Tool(), Arguments, std::move(Options));
}

TProcessResult TToolFolder::RunAs(const fs::path& Executable,
                                  const std::vector<std::string>& Arguments,
                                  TProcessOptions Options) const {
    if (Options.WorkingDirectory.empty()) {
        Options.WorkingDirectory = Work.string();
    }
    std::vector<std::pair<std::string, std::string>> environment = {
        {"FAKE_TESSERACT_SCRIPT", Script.string()},
        {"FAKE_TESSERACT_STDERR", "0"},
        {"FAKE_LEPTONICA_STDERR", "0"},
    };
    // The caller's values replace the defaults in place, so each name occurs once; for a name
    // given twice the last value wins.
    for (const auto& [name, value] : Options.Environment) {
        const auto same = std::find_if(environment.begin(), environment.end(),
                                       [&](const auto& Entry) { return Entry.first == name; });
        if (same != environment.end()) {
            same->second = value;
        } else {
            environment.emplace_back(name, value);
        }
    }
    Options.Environment = std::move(environment);
    return RunProcess(Executable.string(), Arguments, Options);
}

std::vector<std::string> TToolFolder::Calls() const {
    std::vector<std::string> lines;
    // ReadFile throws if there is no log file yet, so a missing log is not mistaken for an empty
    // list.
    std::istringstream in(ReadFile(CallLog));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace vantor::test
