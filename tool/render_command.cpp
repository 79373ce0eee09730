// SPDX-License-Identifier: Apache-2.0
#include "tool/render_command.h"

#include "tool/console.h"
#include "tool/tool_run.h"

namespace vantor::tool {

namespace {

constexpr char kOperands[] = "IMAGE OUTPUT FORMAT";

}  // namespace

TCommand RenderCommand([[maybe_unused]] TRenderRequest& Request) {
    THelpList formats{"FORMAT", {}};
    for (const TRenderFormatRow& format : kRenderFormats) {
        formats.Rows.emplace_back(format.Name, format.Description);
    }
    return {
        .Program = kRenderProgram,
        .Version = VANTOR_OCR_VERSION,
        .Operands = kOperands,
        .Summary = "Recognises every page of IMAGE and writes OUTPUT in FORMAT.",
        .Lists = {std::move(formats)},
        .Options =
            {
                HelpOption(),
                VersionOption(),
            },
    };
}

std::string RenderUsage() {
    std::string names;
    for (const TRenderFormatRow& format : kRenderFormats) {
        const bool last = &format == std::end(kRenderFormats) - 1;
        names += (names.empty() ? "" : last ? " or " : ", ") + std::string(format.Name);
    }
    return "Usage: " + std::string(kRenderProgram) + " " + kOperands + "\r\nFORMAT: " + names +
           "\r\n";
}

TRenderCommandLine ReadRenderCommandLine(std::span<const std::string> Parameters) {
    TRenderCommandLine line;
    TCommandLine read = ReadCommandLine(RenderCommand(line.Request), Parameters);
    if (read.Exit) {
        line.Exit = read.Exit;
        return line;
    }
    const std::vector<std::string>& positionals = read.Positionals;
    line.Request.Format = positionals.size() == 3 ? RenderFormatNamed(positionals[2]) : nullptr;
    if (line.Request.Format == nullptr) {
        WriteStandardError(RenderUsage());
        line.Exit = kExitUsage;
        return line;
    }
    line.Request.Image = positionals[0];
    line.Request.Output = positionals[1];
    return line;
}

}  // namespace vantor::tool
