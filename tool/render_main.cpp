// SPDX-License-Identifier: Apache-2.0
// vantor-ocr-render [OPTION]... IMAGE OUTPUT FORMAT: writes every page of IMAGE, recognised
// with the tool's settings, to OUTPUT as FORMAT: txt, hocr, alto, tsv or pdf (the document
// Tesseract's renderer writes), json (the results' structure) or osd (each page's orientation
// and script).
//
// Exit codes: 0 written, or the help or version printed; 1 an error stopped the run (its
// message on standard error); 2 an unknown option or a value it cannot take (one line on
// standard error), or not exactly three parameters, or an unknown FORMAT (the usage on
// standard error).
#include <string>
#include <vector>

#include "tool/command_line.h"
#include "tool/console.h"
#include "tool/output_file.h"
#include "tool/render_command.h"
#include "tool/render_tool.h"
#include "tool/tool_run.h"

int main(int argc, char** argv) {
    const std::vector<std::string> parameters = vantor::tool::CommandLineParameters(argc, argv);
    const vantor::tool::TRenderCommandLine line = vantor::tool::ReadRenderCommandLine(parameters);
    if (line.Exit) {
        return *line.Exit;
    }
    const vantor::tool::TRenderRequest& request = line.Request;
    vantor::tool::LetFileSizeLimitFailWrites();
    const vantor::tool::TOutputFile output(request.Output);
    vantor::tool::SilenceStandardStreams();
    return vantor::tool::RunReported(
        [&] { vantor::tool::RenderToFile(request.Image, *request.Format, output); });
}
