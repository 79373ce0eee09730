// SPDX-License-Identifier: Apache-2.0
#include "ocr_tool.h"

#include "command_line.h"
#include "output_file.h"
#include "vantor/ocr/engine.h"
#include "word_list.h"

namespace vantor::tool {

namespace {

constexpr char kLanguages[] = "deu+eng";
constexpr std::int32_t kTimeoutMS = 90000;
constexpr std::int32_t kDPI = 300;

}  // namespace

void RecogniseToWordList(const std::string& ImageFile, const TOutputFile& OutputFile) {
    // One page on one thread is faster than OpenMP's default team on a loaded machine and
    // never slower on a free one; a user's own OpenMP settings still win.
    ocr::LimitTesseractThreads(1);
    const std::string folder = ProgramFolder();
    std::vector<std::uint8_t> content;
    {
        ocr::TTesseractEngine engine(folder + VANTOR_TOOL_TESSERACT_FILE,
                                     folder + VANTOR_TOOL_LEPTONICA_FILE);
        engine.Initialize(folder + "tessdata", kLanguages, ocr::TTessEngineMode::temLSTM);
        ocr::TOcrOptions options = ocr::TOcrOptions::Default();
        options.CollectWords = true;
        options.PageSegMode = ocr::TTessPageSegMode::psmAuto;
        options.TimeoutMS = kTimeoutMS;
        content = WordListFile(engine.RecognizeFile(ImageFile, options, kDPI).Words);
    }
    OutputFile.Write(content);
}

}  // namespace vantor::tool
