// SPDX-License-Identifier: Apache-2.0
// vantor-ocr-render IMAGE OUTPUT FORMAT: writes every page of IMAGE, recognised with the
// tool's settings, to OUTPUT as FORMAT: txt, hocr, alto, tsv or pdf (the document Tesseract's
// renderer writes), json (the results' structure) or osd (each page's orientation and
// script).
//
// Exit codes: 0 written; 1 an error stopped the run (its message on standard error);
// 2 not exactly three parameters, or an unknown FORMAT (the usage on standard error).
#include <optional>
#include <string>
#include <vector>

#include "tool/command_line.h"
#include "tool/console.h"
#include "tool/output_file.h"
#include "tool/render_tool.h"
#include "tool/tool_run.h"

int main(int argc, char** argv) {
    std::vector<std::string> parameters = vantor::tool::CommandLineParameters(argc, argv);
    std::erase(parameters, std::string());
    const std::optional<vantor::tool::TRenderFormat> format =
        parameters.size() == 3 ? vantor::tool::RenderFormatNamed(parameters[2]) : std::nullopt;
    if (!format) {
        vantor::tool::WriteStandardError(
            "Usage: vantor-ocr-render IMAGE OUTPUT FORMAT\r\n"
            "FORMAT: txt, hocr, alto, tsv, pdf, json or osd\r\n");
        return vantor::tool::kExitUsage;
    }
    vantor::tool::LetFileSizeLimitFailWrites();
    const vantor::tool::TOutputFile output(parameters[1]);
    vantor::tool::SilenceStandardStreams();
    return vantor::tool::RunReported(
        [&] { vantor::tool::RenderToFile(parameters[0], *format, output); });
}
