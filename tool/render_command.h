// SPDX-License-Identifier: Apache-2.0
// vantor-ocr-render's command line: its table of options, its formats as the help lists them,
// and the run a command line asks for.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tool/options.h"
#include "tool/render_batch.h"
#include "tool/render_formats.h"

namespace vantor::tool {

inline constexpr char kRenderProgram[] = "vantor-ocr-render";

// Whether the progress line is drawn.
enum class TProgressMode { Auto, Shown, Hidden };

// What a command line asks vantor-ocr-render to do; an option's setting is a field here.
struct TRenderRequest {
    // The one-file form: IMAGE OUTPUT FORMAT.
    std::string Image;
    std::string Output;
    const TRenderFormatRow* Format = nullptr;

    // The many-file form: -f (or --from) with the inputs as positionals.
    std::vector<const TRenderFormatRow*> Formats;
    std::vector<std::string> Inputs;
    std::optional<std::string> From;  // a list file; "-" is standard input
    bool NulSeparated = false;
    bool Recursive = false;
    std::string OutputFolder;
    bool SkipExisting = false;
    std::string LogFile;
    TProgressMode Progress = TProgressMode::Auto;
    unsigned Jobs = 0;  // 0: as many as the machine offers

    bool ListLanguages = false;
    // Empty: the tessdata folder beside the program.
    std::string Tessdata;
    // The settings, but for the tessdata folder and the libraries, which the program sets.
    TBatchSettings Settings;
    // --rotate auto, with its threshold.
    bool RotateAuto = false;
    float RotateThreshold = 14;

    // Whether this is the many-file form.
    bool Batch() const { return !Formats.empty() || From.has_value(); }
};

// The program's command: the options, whose Apply stores into `Request`, the formats and the
// help's lines. `Request` must outlive the reading of a command line with it.
TCommand RenderCommand(TRenderRequest& Request);

// What standard error shows for positionals it cannot take: the synopsis and the formats'
// names.
std::string RenderUsage();

struct TRenderCommandLine {
    // Set when the program ends at once with this exit code: its output is written.
    std::optional<int> Exit;
    TRenderRequest Request;
};

// Reads the program's parameters: the options, then either exactly three positionals (IMAGE,
// OUTPUT and a format's name; otherwise RenderUsage on standard error and exit code 2) or,
// with -f or --from, the inputs. The help, the version and option errors end it as
// ReadCommandLine says.
TRenderCommandLine ReadRenderCommandLine(std::span<const std::string> Parameters);

}  // namespace vantor::tool
