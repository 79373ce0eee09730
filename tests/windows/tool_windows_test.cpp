// The tool's contract on Windows, on the tool itself run as a child process: a throw-away
// program folder holds vantor-ocr.exe, the fake DLLs under the names the tool loads
// (tesseract55.dll, leptonica-1.85.0.dll) and an empty tessdata; the fake Tesseract is
// scripted through FAKE_TESSERACT_SCRIPT.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fake_images.h"
#include "fake_paths.h"
#include "subprocess.h"
#include "unique_folder.h"

namespace vantor::test {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& File) {
    std::ifstream in(File, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + File.string());
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Backslashes are the fake script's escape character.
std::string ScriptText(std::string_view Text) {
    std::string result;
    for (const char c : Text) {
        result += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    return result;
}

// The program folder, and a working folder beside it with a 640 x 480 fake "page.fakepix".
// Paths are ASCII only: under Wine standard error is no console and takes the ANSI code page.
class TWindowsToolFolder {
  public:
    TWindowsToolFolder() {
        Root = MakeUniqueFolder("vantor-wintool");
        Program = Root / "program";
        Work = Root / "work";
        fs::create_directories(Program / "tessdata");
        fs::create_directory(Work);
        fs::copy_file(VANTOR_TOOL_PATH, Program / "vantor-ocr.exe");
        fs::copy_file(kFakeTesseractPath, Program / VANTOR_TOOL_TESSERACT_FILE);
        fs::copy_file(kFakeLeptonicaPath, Program / VANTOR_TOOL_LEPTONICA_FILE);
        WriteFakeImageFile(Work / "page.fakepix", 640, 480);
        std::ofstream(Root / "script.txt", std::ios::binary)
            << "log_file " << ScriptText((Root / "calls.log").string()) << "\n"
            << "word 12 40 96 71 91.5 - - Stra\xC3\x9F"
               "e\n";
    }
    ~TWindowsToolFolder() {
        std::error_code ignored;
        fs::remove_all(Root, ignored);
    }
    TWindowsToolFolder(const TWindowsToolFolder&) = delete;
    TWindowsToolFolder& operator=(const TWindowsToolFolder&) = delete;

    TProcessResult Run(const std::vector<std::string>& Arguments) const {
        TProcessOptions options;
        options.WorkingDirectory = Work.string();
        options.Environment = {{"FAKE_TESSERACT_SCRIPT", (Root / "script.txt").string()},
                               {"FAKE_TESSERACT_STDERR", "0"},
                               {"FAKE_LEPTONICA_STDERR", "0"}};
        return RunProcess((Program / "vantor-ocr.exe").string(), Arguments, options);
    }

    fs::path Root;
    fs::path Program;
    fs::path Work;
};

TEST(WindowsTool, LoadsTheFakeDllsBesideItAndWritesTheWordListBytes) {
    ASSERT_EQ(std::string_view(VANTOR_TOOL_TESSERACT_FILE), "tesseract55.dll");
    ASSERT_EQ(std::string_view(VANTOR_TOOL_LEPTONICA_FILE), "leptonica-1.85.0.dll");
    const TWindowsToolFolder folder;
    const TProcessResult result = folder.Run({"page.fakepix", "out.txt"});
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Stdout, "");
    EXPECT_EQ(result.Stderr, "");
    // BOM, "12 40 96 71 92 Straße", CR LF: no text-mode translation anywhere.
    const std::string expected = {'\xEF', '\xBB', '\xBF', '\x31', '\x32', '\x20', '\x34',
                                  '\x30', '\x20', '\x39', '\x36', '\x20', '\x37', '\x31',
                                  '\x20', '\x39', '\x32', '\x20', '\x53', '\x74', '\x72',
                                  '\x61', '\xC3', '\x9F', '\x65', '\x0D', '\x0A'};
    EXPECT_EQ(ReadFile(folder.Work / "out.txt"), expected);
}

TEST(WindowsTool, ExitCodesAndTheErrorLine) {
    struct TRow {
        const char* Comment;
        std::vector<std::string> Arguments;
        int ExitCode;
        std::string Stderr;
    };
    const TRow rows[] = {
        {"success", {"page.fakepix", "out.txt"}, 0, ""},
        // The path as the user gave it, then CR LF; nothing else on standard error.
        {"missing image",
         {"missing.fakepix", "out.txt"},
         1,
         "The specified file was not found\r\n[missing.fakepix]\r\n"},
        {"one parameter only", {"page.fakepix"}, 2, ""},
        {"three parameters", {"page.fakepix", "out.txt", "more.txt"}, 2, ""},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Comment);
        const TWindowsToolFolder folder;
        const TProcessResult result = folder.Run(row.Arguments);
        EXPECT_EQ(result.ExitCode, row.ExitCode);
        EXPECT_EQ(result.Stdout, "");
        EXPECT_EQ(result.Stderr, row.Stderr);
        EXPECT_EQ(fs::exists(folder.Work / "out.txt"), row.ExitCode == 0);
    }
}

TEST(WindowsTool, AMissingDllIsReportedWithItsFullPath) {
    const TWindowsToolFolder folder;
    fs::remove(folder.Program / "tesseract55.dll");
    const TProcessResult result = folder.Run({"page.fakepix", "out.txt"});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Stdout, "");
    // The loader's own words differ between Windows and Wine; where they go does not.
    const std::string start =
        "Cannot load native OCR library. Check architecture and "
        "dependencies.\r\n" +
        (folder.Program / "tesseract55.dll").string() + ": ";
    EXPECT_TRUE(result.Stderr.starts_with(start) && result.Stderr.ends_with("\r\n\r\n") &&
                result.Stderr.size() > start.size() + 4)
        << "stderr: \"" << result.Stderr << "\"";
    EXPECT_FALSE(fs::exists(folder.Work / "out.txt"));
}

}  // namespace
}  // namespace vantor::test
