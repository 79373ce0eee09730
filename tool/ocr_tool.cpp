// SPDX-License-Identifier: Apache-2.0
#include "tool/ocr_tool.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "os/environment.h"
#include "os/files.h"
#include "tool/command_line.h"
#include "tool/console.h"
#include "tool/output_file.h"
#include "tool/tool_run.h"
#include "tool/word_list.h"
#include "vantor/ocr/engine.h"
#include "vantor/ocr/isolated_engine.h"
#include "vantor/ocr/ocr_pool.h"

namespace vantor::tool {

namespace {

// The most workers VANTOR_OCR_JOBS may ask for.
constexpr unsigned kMostWorkers = 256;

// The workers for `Image` of `Pages` pages: VANTOR_OCR_JOBS when it is set, otherwise one per
// core this process may use; never more than the pages, nor than the memory available holds
// (the file once, and each worker's Tesseract and largest page). Fewer than VANTOR_OCR_JOBS
// asked for are taken silently: the list is the same bytes on any number of workers.
unsigned WorkersFor(const ocr::TKeptBytes& Image, std::int32_t Pages) {
    unsigned workers = 0;
    std::string text;
    if (platform::GetEnvironment("VANTOR_OCR_JOBS", text)) {
        const char* const end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, workers);
        if (error != std::errc() || stop != end || workers == 0 || workers > kMostWorkers) {
            throw std::runtime_error("VANTOR_OCR_JOBS must be a whole number from 1 to " +
                                     std::to_string(kMostWorkers) + ", not \"" + text + "\"");
        }
    } else {
        workers = ocr::DefaultPoolSize();
    }
    workers = std::min(workers, static_cast<unsigned>(std::max(Pages, 1)));
    return workers <= 1 ? workers : ocr::PoolSizeFor(Image, workers);
}

template <class TRecognise>
std::vector<ocr::TOcrWord> PageWords(std::int32_t Page, std::int32_t Pages,
                                     TRecognise&& Recognise) {
    return ForPage(Page, Pages, [&] { return Recognise().Words; });
}

void Append(std::vector<ocr::TOcrWord>& Words, std::vector<ocr::TOcrWord> Found) {
    Words.insert(Words.end(), std::make_move_iterator(Found.begin()),
                 std::make_move_iterator(Found.end()));
}

}  // namespace

void RecogniseToWordList(const std::string& ImageFile, const TOutputFile& OutputFile) {
    // One page on one thread is faster than OpenMP's default team on a loaded machine and
    // never slower on a free one; pages run in parallel instead. A user's own OpenMP settings
    // still win. The workers inherit the setting.
    ocr::LimitTesseractThreads(1);
    const TClock::time_point deadline = TClock::now() + kTimeout;
    const std::string folder = ProgramFolder();
    const std::string tesseract = folder + VANTOR_TOOL_TESSERACT_FILE;
    const std::string leptonica = folder + VANTOR_TOOL_LEPTONICA_FILE;
    std::vector<ocr::TOcrWord> words;
    {
        const TWatchdog watchdog(deadline);
        // Read once, so that a pipe delivers every page; the workers share one copy of the
        // bytes for all the pages they recognise.
        const ocr::TKeptBytes image =
            std::make_shared<const std::vector<std::uint8_t>>(ReadInput(ImageFile));
        const std::int32_t pages = ocr::EncodedPageCount(*image);
        const unsigned workers = WorkersFor(image, pages);
        // Tesseract runs in workers beside the tool: a crash or a hang inside one ends this
        // run with a message, not without one. The run's one deadline bounds every call (the
        // watchdog ends a start or a decode that outlasts it): no call has a bound of its own.
        ocr::TIsolationSettings settings;
        settings.ResponseTimeoutMS = 0;
        ocr::TOcrOptions options = ocr::TOcrOptions::Default();
        options.CollectWords = true;
        options.PageSegMode = ocr::TTessPageSegMode::psmAuto;
        const auto left = [&] { return TimeLeftMS(deadline); };
        if (workers <= 1) {
            ocr::TIsolatedEngine engine(tesseract, leptonica, settings);
            engine.Initialize(folder + "tessdata", kLanguages, ocr::TTessEngineMode::temLSTM);
            for (std::int32_t page = 0; page < std::max(pages, 1); ++page) {
                Append(words, PageWords(page, pages, [&] {
                           engine.LoadEncodedImage(image, kDPI, page);
                           options.TimeoutMS = left();
                           return engine.Recognize(options);
                       }));
            }
        } else {
            // Every page is queued at once with what is left of the run's deadline, which
            // counts from the queueing; the words are taken in page order.
            ocr::TOcrPool pool(tesseract, leptonica, workers, settings);
            pool.Initialize(folder + "tessdata", kLanguages, ocr::TTessEngineMode::temLSTM);
            options.TimeoutMS = left();
            std::vector<std::future<ocr::TOcrResult>> results;
            for (std::int32_t page = 0; page < pages; ++page) {
                results.push_back(pool.Submit(image, kDPI, page, options));
            }
            for (std::int32_t page = 0; page < pages; ++page) {
                Append(words, PageWords(page, pages, [&] {
                           return results[static_cast<std::size_t>(page)].get();
                       }));
            }
        }
    }
    OutputFile.Write(WordListFile(words));
}

}  // namespace vantor::tool
