// SPDX-License-Identifier: Apache-2.0
// vantor-ocr-render run as a child process against the fake libraries: its parameters and
// options, with expectations from its tables, the document it asks the engine for (the fake
// renderer's lines show pages, names and order), JSON and orientation, and its failures, which
// leave the output as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/fake_images.h"
#include "tests/support/image_headers.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_files.h"
#include "tests/support/tool_folder.h"
#include "tool/options.h"
#include "tool/render_command.h"
#include "tool/render_tool.h"

namespace vantor::test {
namespace {

namespace fs = std::filesystem;

// What standard error shows for positionals the program cannot take: the synopsis, and the
// names of the formats' table in its order.
std::string Usage() {
    std::string names;
    for (const tool::TRenderFormatRow& format : tool::kRenderFormats) {
        const bool last = &format == std::end(tool::kRenderFormats) - 1;
        names += (names.empty() ? "" : last ? " or " : ", ") + std::string(format.Name);
    }
    return "Usage: vantor-ocr-render IMAGE OUTPUT FORMAT\r\nFORMAT: " + names + "\r\n";
}

std::string Traced(const std::vector<std::string>& Arguments) {
    std::string trace = "vantor-ocr-render";
    for (const std::string& argument : Arguments) {
        trace += " \"" + argument + "\"";
    }
    return trace;
}

TEST(RenderWithFakes, TakesThreeParametersAndAKnownFormat) {
    const TToolFolder folder;
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{},
                                               {"page.fakepix", "out"},
                                               {"page.fakepix", "out", "docx"},
                                               {"page.fakepix", "out", "HOCR"},
                                               {"page.fakepix", "out", "txt", "more"},
                                               // After "--", an option's name is a parameter.
                                               {"page.fakepix", "out", "--", "--help"}}) {
        SCOPED_TRACE(Traced(arguments));
        const TProcessResult result = folder.RunAs(folder.Render(), arguments);
        EXPECT_EQ(result.ExitCode, 2);
        EXPECT_EQ(result.Stdout, "");
        EXPECT_EQ(result.Stderr, Usage());
        EXPECT_FALSE(fs::exists(folder.Work / "out"));
    }
}

TEST(RenderWithFakes, PrintsItsHelpAndVersionAndNamesAWrongOption) {
    tool::TRenderRequest request;
    const std::string help = tool::HelpText(tool::RenderCommand(request));
    const std::string version = std::string("vantor-ocr-render ") + VANTOR_PROJECT_VERSION + "\r\n";
    const auto error = [](const std::string& Problem) {
        return "vantor-ocr-render: " + Problem + "; see vantor-ocr-render --help\r\n";
    };
    struct TCase {
        std::vector<std::string> Arguments;
        int ExitCode;
        std::string Stdout;
        std::string Stderr;
    };
    const TCase cases[] = {
        {{"--help"}, 0, help, ""},
        // Options stand anywhere; --help ends the reading, whatever follows.
        {{"page.fakepix", "out", "txt", "--help"}, 0, help, ""},
        {{"--help", "--frobnicate"}, 0, help, ""},
        {{"--version"}, 0, version, ""},
        {{"--frobnicate", "page.fakepix", "out", "txt"},
         2,
         "",
         error("unknown option \"--frobnicate\"")},
        {{"--frobnicate", "--help"}, 2, "", error("unknown option \"--frobnicate\"")},
        {{"-page.fakepix", "out", "txt"}, 2, "", error("unknown option \"-p\"")},
        {{"--help=yes"}, 2, "", error("option \"--help\" takes no value")},
        // --pdfa changes only the pdf output, in either form.
        {{"--pdfa", "page.fakepix", "out", "txt"},
         2,
         "",
         error("--pdfa needs pdf among the formats")},
        {{"--pdfa", "-f", "txt,hocr", "page.fakepix"},
         2,
         "",
         error("--pdfa needs pdf among the formats")},
        {{"--version", "1"}, 0, version, ""},
        // After "--" a name that begins with a dash is a file's.
        {{"--", "-page.fakepix", "out", "txt"}, 0, "", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Traced(c.Arguments));
        const TToolFolder folder;
        fs::copy_file(folder.Work / "page.fakepix", folder.Work / "-page.fakepix");
        const TProcessResult result = folder.RunAs(folder.Render(), c.Arguments);
        EXPECT_EQ(result.ExitCode, c.ExitCode);
        EXPECT_EQ(result.Stdout, c.Stdout);
        EXPECT_EQ(result.Stderr, c.Stderr);
        const bool ran = c.Stdout.empty() && c.ExitCode == 0;
        EXPECT_EQ(fs::exists(folder.Work / "out"), ran);
        EXPECT_EQ(fs::exists(folder.CallLog), ran) << "the library was loaded";
    }
}

TEST(RenderWithFakes, EveryPageGoesIntoTheDocumentUnderTheNameGiven) {
    const TToolFolder folder;
    folder.SetScript(kOneWordScript + "page_text words\\n\n");
    const std::vector<std::uint8_t> pages =
        TiffHeaders({TTiffPage{640, 480}, TTiffPage{640, 480}, TTiffPage{640, 480}});
    WriteFile(folder.Work / "pages.tif", std::string(pages.begin(), pages.end()));
    struct TCase {
        const char* Format;
        const char* Renderer;  // the fake's log line of the renderer's creation
        const char* Opening;   // the fake PDF renderer names its font folder first
        const char* Ending;    // and ends hOCR, ALTO and PDF as the format must
    };
    const TCase cases[] = {
        {"txt", "TessTextRendererCreate", "", ""},
        {"hocr", "TessHOcrRendererCreate", "", "</html>\n"},
        {"alto", "TessAltoRendererCreate", "", "</alto>\n"},
        {"tsv", "TessTsvRendererCreate", "", ""},
        {"pdf", "TessPDFRendererCreate 0", "fonts ", "%%EOF\n"},
    };
    // Every format of the table that Tesseract renders, and no other, is one of the cases.
    for (const tool::TRenderFormatRow& format : tool::kRenderFormats) {
        EXPECT_EQ(format.Document.has_value(),
                  std::any_of(std::begin(cases), std::end(cases),
                              [&](const TCase& c) { return c.Format == format.Name; }))
            << format.Name;
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Format);
        fs::remove(folder.CallLog);
        const TProcessResult result = folder.RunAs(folder.Render(), {"pages.tif", "out", c.Format});
        EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
        EXPECT_EQ(result.Stderr, "");
        const std::vector<std::string> calls = folder.Calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), c.Renderer), 1);
        const std::string document = ReadFile(folder.Work / "out");
        const bool pdf = std::string(c.Format) == "pdf";
        const std::string name = pdf ? "(none)" : "pages.tif";
        // The fake's pages are 100 + n pixels wide for page n of a TIFF; the text renderer
        // writes each page's text.
        const std::string written = std::string(c.Format) == "txt"
                                        ? "words\nwords\nwords\n"
                                        : "page 0 " + name + " 100 1\npage 1 " + name +
                                              " 101 1\npage 2 " + name + " 102 1\n";
        EXPECT_TRUE(document.ends_with("begin \n" + written + "end\n" + c.Ending)) << document;
        EXPECT_TRUE(document.starts_with(c.Opening)) << document;
    }
}

TEST(RenderWithFakes, JsonAndOrientation) {
    const TToolFolder folder;
    folder.SetScript(
        "page_text Stra\xC3\x9F"
        "e\\n\nmean_confidence 92\nword 12 40 96 71 91.5 11 BPLD Stra\xC3\x9F"
        "e\nlayout 1 1 0 0\n");
    TProcessResult result = folder.RunAs(folder.Render(), {"page.fakepix", "out.json", "json"});
    EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
    EXPECT_EQ(ReadFile(folder.Work / "out.json"),
              "{\"pages\":[{\"page\":1,\"bbox\":[0,0,640,480],\"text\":\"Stra\xC3\x9F"
              "e\\n\",\"confidence\":92,\"blocks\":[{\"bbox\":[12,40,96,71],\"type\":"
              "\"flowing_text\",\"paragraphs\":[{\"bbox\":[12,40,96,71],\"justification\":"
              "\"left\",\"list_item\":false,\"first_line_indent\":0,\"lines\":[{\"bbox\":"
              "[12,40,96,71],\"baseline\":[12,69,96,69],\"words\":[{\"bbox\":[12,40,96,71],"
              "\"text\":\"Stra\xC3\x9F"
              "e\",\"confidence\":91.5,\"font_size\":11,\"baseline\":[12,69,96,69],"
              "\"dictionary\":true}]}]}]}]}]}\n");

    // The fake finds a page wider than high turned.
    result = folder.RunAs(folder.Render(), {"page.fakepix", "out.osd", "osd"});
    EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
    EXPECT_EQ(ReadFile(folder.Work / "out.osd"),
              "Page number: 0\nOrientation in degrees: 270\nRotate: 90\n"
              "Orientation confidence: 3.50\nScript: Latin\nScript confidence: 1.25\n");
}

// --deskew straightens each page after its load and any turn upright, before it is recognised;
// without it the skew finder is never asked.
TEST(RenderWithFakes, DeskewStraightensThePageAfterItsTurnBeforeItIsRecognised) {
    const TToolFolder folder;
    folder.SetScript(kOneWordScript);
    TProcessOptions options;
    options.Environment = {{"FAKE_LEPTONICA_LOG", folder.CallLog.string()},
                           {"FAKE_LEPTONICA_SKEW", "1.5"}};
    struct TCase {
        std::vector<std::string> Options;
        std::vector<std::string> Steps;  // the calls that matter, in their order
    };
    const TCase cases[] = {
        {{}, {"TessBaseAPIRecognize"}},
        {{"--deskew"},
         {"pixFindSkewAndDeskew 0", "TessBaseAPISetImage2 640 480", "TessBaseAPIRecognize"}},
        // The fake finds the page turned: it is turned upright first, then straightened.
        {{"--rotate", "auto", "--rotate-threshold", "1", "--deskew"},
         {"pixRotateOrth 1", "TessBaseAPISetImage2 480 640", "pixFindSkewAndDeskew 0",
          "TessBaseAPISetImage2 480 640", "TessBaseAPIRecognize"}},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> arguments = c.Options;
        arguments.insert(arguments.end(), {"page.fakepix", "out.json", "json"});
        SCOPED_TRACE(Traced(arguments));
        std::filesystem::remove(folder.CallLog);
        const TProcessResult result = folder.RunAs(folder.Render(), arguments, options);
        EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
        std::vector<std::string> steps;
        for (const std::string& call : folder.Calls()) {
            const bool matters =
                call.starts_with("pixFindSkewAndDeskew") || call.starts_with("pixRotateOrth") ||
                call.starts_with("TessBaseAPISetImage2") || call == "TessBaseAPIRecognize";
            if (matters && !(call.starts_with("TessBaseAPISetImage2") && steps.empty())) {
                steps.push_back(call);
            }
        }
        EXPECT_EQ(steps, c.Steps);
    }
}

// --dpi file leaves Tesseract the resolution the file records and tells it 300 where the file
// records none; a number is told as it is.
TEST(RenderWithFakes, DpiFileTakesTheFilesOwnResolutionAnd300WhereItHasNone) {
    const TToolFolder folder;
    folder.SetScript(kOneWordScript);
    WriteFile(folder.Work / "recorded.fakepix", "FAKEPIX 640 480 dpi 200");
    struct TCase {
        std::vector<std::string> Arguments;
        std::vector<std::string> Told;  // what Tesseract is told of the resolution
    };
    const TCase cases[] = {
        {{"--dpi", "file", "recorded.fakepix"}, {}},
        {{"--dpi", "file", "page.fakepix"}, {"TessBaseAPISetSourceResolution 300"}},
        {{"--dpi", "150", "recorded.fakepix"}, {"TessBaseAPISetSourceResolution 150"}},
        {{"recorded.fakepix"}, {"TessBaseAPISetSourceResolution 300"}},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> arguments = c.Arguments;
        arguments.insert(arguments.end(), {"out.json", "json"});
        SCOPED_TRACE(Traced(arguments));
        std::filesystem::remove(folder.CallLog);
        const TProcessResult result = folder.RunAs(folder.Render(), arguments);
        EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
        std::vector<std::string> told;
        for (const std::string& call : folder.Calls()) {
            if (call.starts_with("TessBaseAPISetSourceResolution")) {
                told.push_back(call);
            }
        }
        EXPECT_EQ(told, c.Told);
    }
}

TEST(RenderWithFakes, AFailureIsReportedAndLeavesTheOutputAsItWas) {
    const TToolFolder folder;
    folder.SetScript(kOneWordScript + "render_fails 1\n");
    WriteFile(folder.Work / "out.hocr", "before");
    const TProcessResult result =
        folder.RunAs(folder.Render(), {"page.fakepix", "out.hocr", "hocr"});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Stderr, "Tesseract cannot add the page to the hOCR document\r\n");
    EXPECT_EQ(ReadFile(folder.Work / "out.hocr"), "before");
    const TProcessResult missing = folder.RunAs(folder.Render(), {"none.tif", "out.hocr", "hocr"});
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_TRUE(missing.Stderr.starts_with("The specified file was not found")) << missing.Stderr;
    EXPECT_EQ(ReadFile(folder.Work / "out.hocr"), "before");
}

#if !defined(_WIN32)
// The document is collected as the renderer writes it: a file-size limit (as a full disk)
// cannot cut it short, and nothing of it is in TMPDIR for a later look.
TEST(RenderWithFakes, AFileSizeLimitCannotCutTheDocumentShort) {
    const TToolFolder folder;
    folder.SetScript(kOneWordScript);
    const fs::path temporary = folder.Root / "tmp";
    fs::create_directory(temporary);
    TProcessOptions options;
    options.FileSizeLimit = 16;
    options.Environment = {{"TMPDIR", temporary.string()}};
    const TProcessResult result =
        folder.RunAs(folder.Render(), {"page.fakepix", "/dev/stdout", "hocr"}, options);
    EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
    EXPECT_EQ(result.Stdout, "begin \npage 0 page.fakepix 640 1\nend\n</html>\n");
    EXPECT_TRUE(fs::is_empty(temporary));
}

// SIGINT, SIGTERM or SIGHUP while a page is recognised ends the tool and its worker and
// leaves nothing of the document behind: neither the output nor anything in TMPDIR. The
// shell starts the tool with every signal at its default (a background job of a shell
// without job control would ignore SIGINT), waits for the recognition to begin and signals
// it.
TEST(RenderWithFakes, AStoppedRunLeavesNothingOfTheDocument) {
    const TToolFolder folder;
    folder.SetScript(kOneWordScript + "hang_ms 20000\n");
    const fs::path temporary = folder.Root / "tmp";
    fs::create_directory(temporary);
    const char* script =
        "env --default-signal \"$1\" page.fakepix out.hocr hocr & tool=$!\n"
        "i=0\n"
        "until grep -q TessBaseAPIRecognize \"$2\" 2>/dev/null || [ $i -ge 400 ]; do\n"
        "  sleep 0.05; i=$((i+1))\n"
        "done\n"
        "kill -s \"$3\" $tool\n"
        "wait $tool\n"
        "echo $?\n";
    const struct {
        const char* Signal;
        const char* Status;  // as the shell reports a child that the signal ended
    } cases[] = {{"INT", "130\n"}, {"TERM", "143\n"}, {"HUP", "129\n"}};
    for (const auto& [signal, status] : cases) {
        SCOPED_TRACE(signal);
        TProcessOptions options;
        options.Environment = {{"TMPDIR", temporary.string()}};
        const TProcessResult result = folder.RunAs(
            "/bin/sh",
            {"-c", script, "sh", folder.Render().string(), folder.CallLog.string(), signal},
            options);
        EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
        EXPECT_EQ(result.Stdout, status);
        const std::vector<std::string> calls = folder.Calls();
        EXPECT_NE(std::find_if(calls.begin(), calls.end(),
                               [](const std::string& Line) {
                                   return Line.starts_with("TessBaseAPIRecognize");
                               }),
                  calls.end());
        EXPECT_TRUE(fs::is_empty(temporary));
        EXPECT_FALSE(fs::exists(folder.Work / "out.hocr"));
    }
}
#endif

}  // namespace
}  // namespace vantor::test
