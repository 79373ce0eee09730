// SPDX-License-Identifier: Apache-2.0
#include "tool/render_run.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/pdfa.h"
#include "tool/command_line.h"
#include "tool/console.h"
#include "tool/render_inputs.h"
#include "tool/render_log.h"
#include "tool/render_progress.h"
#include "tool/tool_run.h"
#include "vantor/ocr/errors.h"
#include "vantor/ocr/ocr_engine.h"
#include "vantor/ocr/ocr_pool.h"

namespace vantor::tool {

namespace {

namespace fs = std::filesystem;

// The char8_t string makes the path read the name as UTF-8, whatever narrow encoding the platform
// uses.
fs::path ToPath(const std::string& Name) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(Name.data()), Name.size()));
}

// One line on standard error, as the program's: "vantor-ocr-render: <Text>".
void Say(const std::string& Text) {
    WriteStandardError(std::string(kRenderProgram) + ": " + Text + "\r\n");
}

// A message on one line: a path error's second line ("[name]") follows after a space.
std::string OneLine(std::string Text) {
    std::string line;
    for (std::size_t at = 0; at < Text.size(); ++at) {
        // The pair is tested first and its line feed skipped, so that CR LF gives one space and
        // not two. At the last character the comparison is cut to what remains, so it stays within
        // the text.
        if (Text.compare(at, 2, "\r\n") == 0) {
            line += ' ';
            ++at;
        } else {
            line += Text[at] == '\n' || Text[at] == '\r' ? ' ' : Text[at];
        }
    }
    return line;
}

// Thrown where the run cannot start; its message is the line to say.
class ECannotStart : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The languages a list asks to load: its items but those "~xyz" excludes, and empty ones.
std::vector<std::string> RequestedLanguages(std::string_view Languages) {
    std::vector<std::string> wanted;
    // A list ending in '+' leads to one more turn with an empty item, which is dropped.
    // "deu+~osd+eng" gives deu and eng. After the last item, start is past the size and the loop
    // ends.
    for (std::size_t start = 0; start <= Languages.size();) {
        std::size_t end = Languages.find('+', start);
        if (end == std::string_view::npos) {
            end = Languages.size();
        }
        const std::string_view item = Languages.substr(start, end - start);
        if (!item.empty() && !item.starts_with('~')) {
            wanted.emplace_back(item);
        }
        start = end + 1;
    }
    return wanted;
}

// Debian's package of a language's data: tesseract-ocr-chi-sim for chi_sim.
std::string DebianPackage(std::string Language) {
    // The parameter is unsigned because tolower is undefined for a negative char.
    std::transform(Language.begin(), Language.end(), Language.begin(), [](unsigned char C) {
        return C == '_' ? '-' : static_cast<char>(std::tolower(C));
    });
    return "tesseract-ocr-" + Language;
}

// Every language asked for is in the tessdata folder, and the folder is there.
void CheckLanguages(const TBatchSettings& Settings) {
    // The first missing language ends the check. Each failure leaves as ECannotStart, the one type
    // the callers turn into a line and an exit code.
    std::vector<std::string> offered;
    try {
        offered = ocr::OfferedLanguages(Settings.Ocr.DataPath);
    } catch (const ocr::Exception& error) {
        throw ECannotStart(error.Message());
    }
    for (const std::string& language : RequestedLanguages(Settings.Ocr.Languages)) {
        if (std::find(offered.begin(), offered.end(), language) == offered.end()) {
            throw ECannotStart("language " + language + " is not in the tessdata folder \"" +
                               Settings.Ocr.DataPath + "\"; Debian's package " +
                               DebianPackage(language) + " brings it");
        }
    }
}

// A PDF/A run has the sRGB profile its output intent carries.
void CheckOutputProfile(const TBatchSettings& Settings) {
    if (!Settings.PdfA) {
        return;
    }
    try {
        // Read only to learn whether it can be; the result is dropped.
        pdf::ReadOutputProfile();
    } catch (const ocr::Exception& error) {
        throw ECannotStart(error.Message());
    }
}

// The inputs' names: the positionals, then --from's, folders replaced by their images.
std::vector<std::string> InputNames(const TRenderRequest& Request) {
    // Folders are expanded after both sources are joined, so a folder named in the list is
    // expanded like one on the command line. The test for no names comes last, and so also covers
    // an empty list and whatever the expansion leaves empty.
    std::vector<std::string> names = Request.Inputs;
    if (Request.From) {
        std::vector<std::string> listed;
        if (*Request.From == "-") {
            listed = ReadNameList(std::cin, Request.NulSeparated);
        } else {
            // Binary mode hands the bytes to ReadNameList without line-end translation.
            std::ifstream list(ToPath(*Request.From), std::ios::binary);
            if (!list) {
                throw ECannotStart(*Request.From + ": cannot read the list of inputs");
            }
            listed = ReadNameList(list, Request.NulSeparated);
        }
        names.insert(names.end(), listed.begin(), listed.end());
    }
    try {
        names = ExpandFolders(names, Request.Recursive);
    } catch (const std::exception& error) {
        throw ECannotStart(error.what());
    }
    if (names.empty()) {
        throw ECannotStart("no input given; see " + std::string(kRenderProgram) + " --help");
    }
    return names;
}

// Each input with its outputs; two inputs whose outputs would share a name are refused.
std::vector<TBatchFile> Files(const TRenderRequest& Request,
                              const std::vector<std::string>& Names) {
    std::vector<const TRenderFormatRow*> formats = Request.Formats;
    // Without a format on the command line the run writes plain text.
    if (formats.empty()) {
        formats.push_back(RenderFormatNamed("txt"));
    }
    std::vector<TBatchFile> files;
    std::map<std::string, std::string> owners;  // an output's full name, its input
    for (const std::string& name : Names) {
        TBatchFile file{name, {}};
        for (const TRenderFormatRow* format : formats) {
            const std::string output = OutputName(name, Request.OutputFolder, format->Format);
            std::error_code ignored;
            // The key is absolute and normalised, so that "out/a.txt" and "./out/a.txt" count as
            // the same output. The normalisation is by text alone and does not follow symbolic
            // links.
            const std::string key =
                fs::absolute(ToPath(output), ignored).lexically_normal().string();
            // emplace leaves an entry that is already there unchanged, so owner->second is the
            // earlier input, which the message names. The same input given twice is refused as
            // well, since its outputs coincide.
            const auto [owner, added] = owners.emplace(key, name);
            if (!added) {
                throw ECannotStart(name + ": its output " + output + " is also " + owner->second +
                                   "'s; give the inputs different names or folders");
            }
            file.Outputs.emplace_back(format->Format, output);
        }
        files.push_back(std::move(file));
    }
    return files;
}

// The log of --log, a line per file as it ends; none without the option.
class TLog final {
  public:
    explicit TLog(const std::string& Name) {
        if (Name.empty()) {
            return;
        }
        // An existing log is emptied here. Opening it before the first file is processed lets a
        // name that cannot be written stop the run early.
        FStream.open(ToPath(Name), std::ios::binary | std::ios::trunc);
        if (!FStream) {
            throw ECannotStart(Name + ": cannot write the log");
        }
    }
    // Without a log name the stream was never opened, and the call does nothing. There is no lock
    // here, so calls must come one at a time.
    void Write(const std::string& Line) {
        if (FStream.is_open()) {
            FStream << Line;
            // Flushed line by line, so that a run that is ended early leaves the lines of the
            // files already done.
            FStream.flush();
        }
    }

  private:
    std::ofstream FStream;
};

}  // namespace

TBatchSettings ProgramSettings(const TRenderRequest& Request) {
    const std::string folder = ProgramFolder();
    TBatchSettings settings = Request.Settings;
    // The file names are appended without a separator, so the folder has to end in one.
    settings.LibraryName = folder + VANTOR_TOOL_TESSERACT_FILE;
    settings.LeptonicaName = folder + VANTOR_TOOL_LEPTONICA_FILE;
    settings.Ocr.DataPath = Request.Tessdata.empty() ? folder + "tessdata" : Request.Tessdata;
    // The threshold counts only with automatic rotation on; otherwise the confidence passed on is
    // 0.
    settings.RotateConfidence = Request.RotateAuto ? Request.RotateThreshold : 0;
    // Jobs of 0 means that no number was chosen, and the pool's default applies.
    settings.MaxWorkers = Request.Jobs != 0 ? Request.Jobs : ocr::DefaultPoolSize();
    return settings;
}

// The one-image form calls this before it opens its output; RunRenderFiles makes the same two
// checks itself. Only ECannotStart becomes an exit code, and other exceptions pass through to the
// caller.
std::optional<int> RefuseMissingLanguages(const TBatchSettings& Settings) {
    try {
        CheckLanguages(Settings);
        CheckOutputProfile(Settings);
    } catch (const ECannotStart& error) {
        Say(error.what());
        return kExitUsage;
    }
    return std::nullopt;
}

int ListLanguages(const TRenderRequest& Request) {
    const TBatchSettings settings = ProgramSettings(Request);
    std::vector<std::string> languages;
    try {
        languages = ocr::OfferedLanguages(settings.Ocr.DataPath);
    } catch (const ocr::Exception& error) {
        Say(error.Message());
        return kExitUsage;
    }
    std::string text;
    for (const std::string& language : languages) {
        text += language + "\n";
    }
    // The list goes out in one write, and a write that fails gives exit code 1, unlike the 2 of an
    // unreadable folder.
    return WriteStandardOutput(text) ? kExitSuccess : kExitFailure;
}

int RunRenderFiles(const TRenderRequest& Request) {
    const TBatchSettings settings = ProgramSettings(Request);
    std::vector<TBatchFile> files;
    std::optional<TLog> log;
    // What can refuse the run comes before any recognition. The log is opened after the languages,
    // the profile and the inputs have passed, because opening it empties it: a run refused by one
    // of those leaves the previous log as it was.
    try {
        CheckLanguages(settings);
        CheckOutputProfile(settings);
        files = Files(Request, InputNames(Request));
        log.emplace(Request.LogFile);
        if (!Request.OutputFolder.empty()) {
            std::error_code error;
            fs::create_directories(ToPath(Request.OutputFolder), error);
            if (error) {
                throw ECannotStart(Request.OutputFolder +
                                   ": cannot make the output folder: " + error.message());
            }
        }
    } catch (const ECannotStart& error) {
        Say(error.what());
        return kExitUsage;
    }
    // Counted before files are skipped, for the summary: with 10 inputs, 4 of them skipped and 2
    // failed, it says "2 of 10 files failed". The progress line counts only the files left to
    // process.
    const std::size_t all = files.size();
    if (Request.SkipExisting) {
        // The predicate also writes the log. erase_if applies it exactly once to each element, so
        // each skipped file gets one line.
        std::erase_if(files, [&](const TBatchFile& File) {
            const bool current = OutputsAreCurrent(File);
            if (current) {
                log->Write(LogLine(File.Input, TLoggedStatus::Skipped, 0, 0, ""));
            }
            return current;
        });
        if (files.empty()) {
            return kExitSuccess;  // nothing left to do: no worker is started for it
        }
    }
    const bool progress = Request.Progress == TProgressMode::Shown ||
                          (Request.Progress == TProgressMode::Auto && StandardErrorIsTerminal());
    // Stays null when no progress is shown; the code below tests it before each use.
    std::unique_ptr<TProgressLine> line;
    if (progress) {
        line = std::make_unique<TProgressLine>(
            [](const std::string& Text) { WriteStandardError(Text); }, files.size());
    }
    TBatchReports reports;
    // The order matters: the progress line is erased before a note or an error is written, so that
    // the message does not land on it, and FileDone comes last to count the file and draw the line
    // again below the messages.
    reports.FileDone = [&](const TFileOutcome& Outcome) {
        if (line && (!Outcome.Succeeded || !Outcome.Notes.empty())) {
            line->Clear();
        }
        for (const std::string& note : Outcome.Notes) {
            Say(Outcome.File->Input + ": " + note);
        }
        if (!Outcome.Succeeded) {
            Say(Outcome.File->Input + ": " + OneLine(Outcome.Error));
        }
        // The log takes the error as it is, line breaks included, while the terminal gets it
        // through OneLine.
        log->Write(LogLine(Outcome.File->Input,
                           Outcome.Succeeded ? TLoggedStatus::Succeeded : TLoggedStatus::Failed,
                           Outcome.Pages, Outcome.Seconds, Outcome.Error, Outcome.Turned));
        if (line) {
            line->FileDone();
        }
    };
    if (line) {
        // Without a progress line PageDone stays unset, as nothing else here needs the pages.
        reports.PageDone = [&] { line->PageDone(); };
    }
    TBatchOutcome outcome;
    try {
        // A Tesseract library error has its handler before the general one, because it answers 1
        // where other refusals answer 2.
        outcome = RenderBatch(settings, files, reports);
    } catch (const ocr::ETesseractLibraryError& error) {
        // Destroying the progress line erases it, so this comes before the message; the same holds
        // for the two resets below.
        line.reset();
        Say(error.Message());
        return kExitFailure;
    } catch (const ocr::Exception& error) {
        // What Tesseract refused while it started: a variable, a file of the settings.
        line.reset();
        Say(error.Message());
        return kExitUsage;
    }
    line.reset();
    if (outcome.Failed > 0) {
        Say(std::to_string(outcome.Failed) + " of " + std::to_string(all) +
            " files failed; see the lines above");
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace vantor::tool
