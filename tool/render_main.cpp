// SPDX-License-Identifier: Apache-2.0
// vantor-ocr-render [OPTION]... IMAGE OUTPUT FORMAT: writes every page of IMAGE to OUTPUT as
// FORMAT: txt, hocr, alto, tsv or pdf (the document Tesseract's renderer writes), json (the
// results' structure) or osd (each page's orientation and script).
// vantor-ocr-render [OPTION]... -f LIST INPUT...: writes each input's pages in every format of
// the list, on warm workers, each file failing alone.
//
// Exit codes: 0 written, or the help, version or languages printed; 1 an error stopped the run
// (its message on standard error), or a file of many failed; 2 an unknown option or a value it
// cannot take, a setting Tesseract refuses or a language the tessdata folder lacks (one line
// on standard error), or not exactly three parameters, or an unknown FORMAT (the usage on
// standard error).
#include <string>
#include <vector>

#include "tool/command_line.h"
#include "tool/console.h"
#include "tool/output_file.h"
#include "tool/render_command.h"
#include "tool/render_run.h"
#include "tool/render_tool.h"
#include "tool/tool_run.h"

int main(int argc, char** argv) {
    const std::vector<std::string> parameters = vantor::tool::CommandLineParameters(argc, argv);
    const vantor::tool::TRenderCommandLine line = vantor::tool::ReadRenderCommandLine(parameters);
    if (line.Exit) {
        return *line.Exit;
    }
    const vantor::tool::TRenderRequest& request = line.Request;
    if (request.ListLanguages) {
        return vantor::tool::ListLanguages(request);
    }
    vantor::tool::LetFileSizeLimitFailWrites();
    if (request.Batch()) {
        vantor::tool::SilenceStandardStreams();
        int code = vantor::tool::kExitFailure;
        vantor::tool::RunReported([&] { code = vantor::tool::RunRenderFiles(request); });
        return code;
    }
    const vantor::tool::TBatchSettings settings = vantor::tool::ProgramSettings(request);
    if (const auto refused = vantor::tool::RefuseMissingLanguages(settings)) {
        return *refused;
    }
    const vantor::tool::TOutputFile output(request.Output);
    vantor::tool::SilenceStandardStreams();
    return vantor::tool::RunReported(
        [&] { vantor::tool::RenderToFile(request.Image, *request.Format, output, settings); });
}
