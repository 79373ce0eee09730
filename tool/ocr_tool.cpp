// SPDX-License-Identifier: Apache-2.0
#include "ocr_tool.h"

#include <chrono>
#include <cstdint>
#include <vector>

#include "command_line.h"
#include "files.h"
#include "output_file.h"
#include "vantor/ocr/engine.h"
#include "word_list.h"

namespace vantor::tool {

namespace {

constexpr char kLanguages[] = "deu+eng";
constexpr std::chrono::milliseconds kTimeout{90000};
constexpr std::int32_t kDPI = 300;

}  // namespace

void RecogniseToWordList(const std::string& ImageFile, const TOutputFile& OutputFile) {
    // One page on one thread is faster than OpenMP's default team on a loaded machine and
    // never slower on a free one; a user's own OpenMP settings still win.
    ocr::LimitTesseractThreads(1);
    const std::string folder = ProgramFolder();
    std::vector<ocr::TOcrWord> words;
    {
        ocr::TTesseractEngine engine(folder + VANTOR_TOOL_TESSERACT_FILE,
                                     folder + VANTOR_TOOL_LEPTONICA_FILE);
        engine.Initialize(folder + "tessdata", kLanguages, ocr::TTessEngineMode::temLSTM);
        // Read once, so that a pipe delivers every page.
        const std::vector<std::uint8_t> image = platform::ReadWholeFile(ImageFile);
        ocr::TOcrOptions options = ocr::TOcrOptions::Default();
        options.CollectWords = true;
        options.PageSegMode = ocr::TTessPageSegMode::psmAuto;
        // The deadline runs from the first page's recognition; later pages get what is left,
        // their decoding included.
        std::chrono::steady_clock::time_point deadline;
        for (std::int32_t page = 0, pages = 1; page < pages; ++page) {
            engine.LoadEncodedImage(image, kDPI, page);
            pages = engine.PageCount();
            const auto now = std::chrono::steady_clock::now();
            if (page == 0) {
                deadline = now + kTimeout;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            if (left.count() <= 0) {
                throw ocr::ETesseractTimeout("OCR deadline exceeded");
            }
            options.TimeoutMS = static_cast<std::int32_t>(left.count());
            std::vector<ocr::TOcrWord> found = engine.Recognize(options).Words;
            words.insert(words.end(), std::make_move_iterator(found.begin()),
                         std::make_move_iterator(found.end()));
        }
    }
    OutputFile.Write(WordListFile(words));
}

}  // namespace vantor::tool
