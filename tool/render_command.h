// SPDX-License-Identifier: Apache-2.0
// vantor-ocr-render's command line: its table of options, its formats as the help lists them,
// and the run a command line asks for.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "tool/options.h"
#include "tool/render_tool.h"

namespace vantor::tool {

inline constexpr char kRenderProgram[] = "vantor-ocr-render";

// What a command line asks vantor-ocr-render to do; an option's setting is a field here.
struct TRenderRequest {
    std::string Image;
    std::string Output;
    const TRenderFormatRow* Format = nullptr;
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

// Reads the program's parameters: the options, then exactly three positionals (IMAGE, OUTPUT
// and a format's name), or else RenderUsage on standard error and exit code 2. The help, the
// version and option errors end it as ReadCommandLine says.
TRenderCommandLine ReadRenderCommandLine(std::span<const std::string> Parameters);

}  // namespace vantor::tool
