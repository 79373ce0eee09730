// SPDX-License-Identifier: Apache-2.0
#include "tool/render_command.h"

#include <charconv>
#include <chrono>
#include <string_view>

#include "tool/console.h"
#include "tool/tool_run.h"

namespace vantor::tool {

namespace {

// Turns the command line of the render tool into a filled-in request, or into an exit code when
// there is nothing to run. A table of options pairs each option's help text with a handler that
// checks its value and stores it in the request, so parsing and help work from the same rows.
// Reading runs that table first and judges the operands afterwards, because the options decide
// whether they are a list of inputs or exactly an image, an output and a format. Values that are
// wrong in themselves raise EInvalidValue; wrong combinations are written to standard error and
// end in the usage exit code.
constexpr char kOperands[] = "IMAGE OUTPUT FORMAT";

// `Value` as a whole number from `Least` to `Most`; EInvalidValue otherwise.
int WholeNumber(std::string_view Value, int Least, int Most) {
    // from_chars skips no blanks and takes no plus sign, and it reports a number too large for int
    // as an error instead of wrapping it.
    int number = 0;
    const char* const end = Value.data() + Value.size();
    const auto [stop, error] = std::from_chars(Value.data(), end, number);
    // `stop != end` refuses a value that only begins with a number: "12x" parses as 12 but stops
    // at the x. The bounds are inclusive.
    if (Value.empty() || error != std::errc() || stop != end || number < Least || number > Most) {
        // The text is a fragment that names no option, as are the other EInvalidValue messages
        // here; keep new ones in the same form.
        throw EInvalidValue("must be a whole number from " + std::to_string(Least) + " to " +
                            std::to_string(Most));
    }
    return number;
}

// A comma-separated list of the formats' names, each once.
std::vector<const TRenderFormatRow*> FormatList(std::string_view Value) {
    std::vector<const TRenderFormatRow*> formats;
    // `<=` lets the loop run once more when the text ends in a comma or is empty, so that empty
    // name is looked up like any other. For "txt,pdf" (7 characters) start goes 0, 4, 8 and the
    // loop ends.
    for (std::size_t start = 0; start <= Value.size();) {
        std::size_t end = Value.find(',', start);
        if (end == std::string_view::npos) {
            end = Value.size();
        }
        const TRenderFormatRow* format = RenderFormatNamed(Value.substr(start, end - start));
        if (format == nullptr) {
            throw EInvalidValue("the formats are " + FormatNames(", ", ", "));
        }
        // Rows are compared by address, so a repeated format is found only because
        // RenderFormatNamed gives the same row for the same name.
        for (const TRenderFormatRow* known : formats) {
            if (known == format) {
                throw EInvalidValue("names " + std::string(format->Name) + " twice");
            }
        }
        formats.push_back(format);
        start = end + 1;
    }
    return formats;
}

bool HasPdf(const std::vector<const TRenderFormatRow*>& Formats) {
    for (const TRenderFormatRow* format : Formats) {
        if (format->Format == TRenderFormat::PDF) {
            return true;
        }
    }
    return false;
}

// --pdfa changes only the pdf output: without it, the option asks for nothing.
int RefusePdfAWithoutPdf() {
    // Writes the message and hands back the exit code; the caller must store it in the command
    // line's Exit and return.
    WriteStandardError(std::string(kRenderProgram) + ": --pdfa needs pdf among the formats; see " +
                       kRenderProgram + " --help\r\n");
    return kExitUsage;
}

// The handlers hold references to the caller's `Request` and write to it when they are called, so
// it must outlive the returned options and must not be moved while they are in use. A handler
// called twice overwrites its earlier value, except that of -c, which adds to a list.
std::vector<TOption> Options(TRenderRequest& Request) {
    TBatchSettings& settings = Request.Settings;
    // A first field of 0 means the option has no short letter; '0' in quotes is the letter of -0.
    // An empty third field marks an option whose handler ignores its value.
    return {
        {'l', "languages", "LANGS", "the languages, such as eng or deu+eng (default deu+eng)",
         [&](std::string_view Value) {
             if (Value.empty()) {
                 throw EInvalidValue("names no language");
             }
             settings.Ocr.Languages = Value;
         }},
        {0, "oem", "N", "the engine: 0 legacy, 1 LSTM (default), 2 both, 3 what the data has",
         [&](std::string_view Value) {
             // The number is cast as it stands, so the enumerators must keep Tesseract's own
             // numbering.
             settings.Ocr.Mode = static_cast<ocr::TTessEngineMode>(WholeNumber(Value, 0, 3));
         }},
        {0, "psm", "N", "page segmentation, 0 to 13 as tesseract --psm (default 3)",
         [&](std::string_view Value) {
             settings.PageSegMode = static_cast<ocr::TTessPageSegMode>(WholeNumber(Value, 0, 13));
         }},
        {0, "dpi", "N|file", "the resolution Tesseract is told (default 300); file: the image's",
         [&](std::string_view Value) {
             // "file" is stored as 0, the setting's mark for the file's own resolution; a typed 0
             // is refused, since the range starts at 1.
             settings.DPI = Value == "file" ? 0 : WholeNumber(Value, 1, 2400);
         }},
        {'c', "", "VAR=VALUE", "sets a Tesseract variable, as tesseract -c does (repeatable)",
         [&](std::string_view Value) {
             // Splits at the first equals sign: "a=b=c" sets a to "b=c", and "a=" sets a to an
             // empty value, while "=b" is refused for want of a name.
             const std::size_t equals = Value.find('=');
             if (equals == std::string_view::npos || equals == 0) {
                 throw EInvalidValue("takes NAME=VALUE");
             }
             settings.Ocr.InitVariables.push_back(
                 {std::string(Value.substr(0, equals)), std::string(Value.substr(equals + 1))});
         }},
        {0, "user-words", "FILE", "words, one a line, added to the dictionary",
         [&](std::string_view Value) { settings.Ocr.UserWords = Value; }},
        {0, "user-patterns", "FILE",
         "patterns of words, one a line, such as \\d\\d\\d-\\d\\d\\d\\d",
         [&](std::string_view Value) { settings.Ocr.UserPatterns = Value; }},
        {0, "tessdata", "DIR", "the languages' data (default: the tessdata beside the program)",
         [&](std::string_view Value) { Request.Tessdata = Value; }},
        {0, "timeout", "SECONDS", "the most a page may take (default 90)",
         [&](std::string_view Value) {
             // Converts to the setting's milliseconds: 90 becomes 90000.
             settings.PageTimeout = std::chrono::seconds(WholeNumber(Value, 1, 86400));
         }},
        {0, "rotate", "auto|none", "auto: a page found turned is recognised upright (default none)",
         [&](std::string_view Value) {
             if (Value != "auto" && Value != "none") {
                 throw EInvalidValue("takes auto or none");
             }
             // Stored apart from the threshold, so --rotate and --rotate-threshold may come in
             // either order.
             Request.RotateAuto = Value == "auto";
         }},
        {0, "rotate-threshold", "N",
         "the confidence --rotate auto needs to turn a page (default 14)",
         [&](std::string_view Value) {
             Request.RotateThreshold = static_cast<float>(WholeNumber(Value, 1, 1000));
         }},
        {0, "password", "TEXT", "opens an encrypted PDF input with this password",
         [&](std::string_view Value) { settings.PdfPassword = Value; }},
        {0, "force-ocr", "", "recognises PDF pages that already carry text too",
         [&](std::string_view) { settings.ForceOcr = true; }},
        {0, "redo-ocr", "", "replaces the text layer of an earlier run on PDF pages",
         [&](std::string_view) { settings.RedoOcr = true; }},
        {0, "pdfa", "", "writes pdf as PDF/A-2b for archiving; a file that cannot be fails",
         [&](std::string_view) { settings.PdfA = true; }},
        {0, "deskew", "", "straightens each page that is scanned askew before recognising it",
         [&](std::string_view) { settings.Deskew = true; }},
        {0, "list-languages", "", "lists the languages of the tessdata folder and exits",
         [&](std::string_view) { Request.ListLanguages = true; }},
        {'f', "format", "LIST", "formats to write for every INPUT, such as txt,hocr,pdf",
         [&](std::string_view Value) { Request.Formats = FormatList(Value); }},
        {'o', "output-dir", "DIR", "where the outputs go (default: beside each input)",
         [&](std::string_view Value) { Request.OutputFolder = Value; }},
        {0, "from", "FILE", "reads INPUT names from FILE, one a line; - is standard input",
         [&](std::string_view Value) { Request.From = std::string(Value); }},
        {'0', "null", "", "--from's names end with NUL, as find -print0 writes them",
         [&](std::string_view) { Request.NulSeparated = true; }},
        {'r', "recursive", "", "a folder's images include those of its folders",
         [&](std::string_view) { Request.Recursive = true; }},
        {'j', "jobs", "N", "the most workers at once (default: one per core)",
         [&](std::string_view Value) {
             Request.Jobs = static_cast<unsigned>(WholeNumber(Value, 1, 256));
         }},
        {0, "skip-existing", "", "skips an input whose every output is newer than it",
         [&](std::string_view) { Request.SkipExisting = true; }},
        {0, "log", "FILE", "one JSON line per input: name, status, pages, seconds, error",
         [&](std::string_view Value) { Request.LogFile = Value; }},
        {0, "progress", "", "draws the progress line also when standard error is no terminal",
         [&](std::string_view) { Request.Progress = TProgressMode::Shown; }},
        {'q', "quiet", "", "draws no progress line",
         [&](std::string_view) { Request.Progress = TProgressMode::Hidden; }},
        HelpOption(),
        VersionOption(),
    };
}

}  // namespace

TCommand RenderCommand(TRenderRequest& Request) {
    // The help's list of formats is built from kRenderFormats, so a format added to that table
    // shows up here without further change.
    THelpList formats{"FORMAT", {}};
    for (const TRenderFormatRow& format : kRenderFormats) {
        formats.Rows.emplace_back(format.Name, format.Description);
    }
    return {
        .Program = kRenderProgram,
        .Version = VANTOR_OCR_VERSION,
        .Operands = "IMAGE OUTPUT FORMAT | -f LIST INPUT...",
        .Summary =
            "Recognises every page of IMAGE and writes OUTPUT in FORMAT; with -f, each\r\n"
            "INPUT (a file, or a folder of images) in every format of LIST.",
        .Lists = {std::move(formats)},
        .Options = Options(Request),
    };
}

std::string RenderUsage() {
    return "Usage: " + std::string(kRenderProgram) + " " + kOperands +
           "\r\nFORMAT: " + FormatNames(", ", " or ") + "\r\n";
}

TRenderCommandLine ReadRenderCommandLine(std::span<const std::string> Parameters) {
    TRenderCommandLine line;
    // The command and its handlers are temporaries that end with this statement, so their
    // references to `line.Request` are gone before `line` is returned.
    TCommandLine read = ReadCommandLine(RenderCommand(line.Request), Parameters);
    // The request may be only partly filled at this point, so callers must look at Exit before
    // using it.
    if (read.Exit) {
        line.Exit = read.Exit;
        return line;
    }
    std::vector<std::string>& positionals = read.Positionals;
    // Comes before the other modes, so listing languages needs neither a format nor operands, and
    // --pdfa is not checked.
    if (line.Request.ListLanguages) {
        line.Request.Inputs = std::move(positionals);
        return line;
    }
    if (line.Request.Batch()) {
        // An empty list is not refused here; input names can also come through --from.
        line.Request.Inputs = std::move(positionals);
        if (line.Request.Settings.PdfA && !HasPdf(line.Request.Formats)) {
            line.Exit = RefusePdfAWithoutPdf();
        }
        return line;
    }
    // The count is tested before the third operand is read. A wrong count and an unknown format
    // both give null and so end in the same usage text.
    line.Request.Format = positionals.size() == 3 ? RenderFormatNamed(positionals[2]) : nullptr;
    if (line.Request.Format == nullptr) {
        WriteStandardError(RenderUsage());
        line.Exit = kExitUsage;
        return line;
    }
    // Reads through Format, so it must stay below the null check.
    if (line.Request.Settings.PdfA && line.Request.Format->Format != TRenderFormat::PDF) {
        line.Exit = RefusePdfAWithoutPdf();
        return line;
    }
    // A non-null Format implies exactly three operands, which is what makes these two indexes
    // valid.
    line.Request.Image = positionals[0];
    line.Request.Output = positionals[1];
    return line;
}

}  // namespace vantor::tool
