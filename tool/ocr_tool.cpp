// SPDX-License-Identifier: Apache-2.0
#include "ocr_tool.h"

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

#include "command_line.h"
#include "console.h"
#include "environment.h"
#include "files.h"
#include "output_file.h"
#include "vantor/ocr/engine.h"
#include "vantor/ocr/isolated_engine.h"
#include "vantor/ocr/ocr_pool.h"
#include "word_list.h"

namespace vantor::tool {

namespace {

using TClock = std::chrono::steady_clock;

constexpr char kLanguages[] = "deu+eng";
constexpr std::chrono::milliseconds kTimeout{90000};
constexpr std::int32_t kDPI = 300;
constexpr char kDeadlineMessage[] = "OCR deadline exceeded";
// The most workers VANTOR_OCR_JOBS may ask for.
constexpr unsigned kMostWorkers = 256;
// How long past the deadline the watchdog waits for the engine's own timeout, which comes
// within 100 ms of it.
constexpr std::chrono::milliseconds kWatchdogSlack{200};

// Ends the process with the deadline's message when the run has not finished by then:
// recognition stops on time in the worker, but reading, decoding and starting Tesseract
// have no deadline of their own. The worker dies with this process.
class TWatchdog final {
  public:
    explicit TWatchdog(TClock::time_point Deadline)
        : FThread([this, Deadline] {
              std::unique_lock lock(FLock);
              if (!FChanged.wait_until(lock, Deadline + kWatchdogSlack,
                                       [this] { return FFinished; })) {
                  WriteStandardError(std::string(kDeadlineMessage) + "\r\n");
                  std::_Exit(1);
              }
          }) {}
    ~TWatchdog() {
        {
            const std::lock_guard lock(FLock);
            FFinished = true;
        }
        FChanged.notify_all();
        FThread.join();
    }
    TWatchdog(const TWatchdog&) = delete;
    TWatchdog& operator=(const TWatchdog&) = delete;

  private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FFinished = false;
    std::thread FThread;  // last: starts once the rest is ready
};

// The input's bytes; what cannot be read is said so, also a closed standard input.
std::vector<std::uint8_t> ReadInput(const std::string& ImageFile) {
    if (NamesClosedStandardInput(ImageFile)) {
        throw std::runtime_error("Cannot read file \"" + ImageFile +
                                 "\". Standard input is closed");
    }
    return platform::ReadWholeFile(ImageFile, platform::kMaxWholeFileSize,
                                   platform::TOpenWording::Read);
}

// The workers for a file of `Pages` pages: VANTOR_OCR_JOBS when it is set, otherwise one per
// core this process may use; never more than the pages.
unsigned WorkersFor(std::int32_t Pages) {
    unsigned workers = 0;
    std::string text;
    if (platform::GetEnvironment("VANTOR_OCR_JOBS", text)) {
        const char* const end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, workers);
        if (error != std::errc() || stop != end || workers == 0 || workers > kMostWorkers) {
            throw std::runtime_error("VANTOR_OCR_JOBS must be a whole number from 1 to " +
                                     std::to_string(kMostWorkers));
        }
    } else {
        workers = ocr::DefaultPoolSize();
    }
    return std::min(workers, static_cast<unsigned>(std::max(Pages, 1)));
}

// Runs `Recognise` for page `Page` of `Pages`: a failure of a page of several names it, but
// for the run's deadline, which concerns the run.
template <class TRecognise>
std::vector<ocr::TOcrWord> PageWords(std::int32_t Page, std::int32_t Pages,
                                     TRecognise&& Recognise) {
    try {
        return Recognise().Words;
    } catch (const ocr::ETesseractTimeout&) {
        throw;
    } catch (const std::exception& error) {
        if (Pages <= 1) {
            throw;
        }
        throw std::runtime_error(std::string(error.what()) + " (page " + std::to_string(Page + 1) +
                                 " of " + std::to_string(Pages) + ")");
    }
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
        // Read once, so that a pipe delivers every page; each worker keeps the bytes for all
        // the pages it recognises.
        const ocr::TKeptBytes image =
            std::make_shared<const std::vector<std::uint8_t>>(ReadInput(ImageFile));
        const std::int32_t pages = ocr::EncodedPageCount(*image);
        const unsigned workers = WorkersFor(pages);
        // Tesseract runs in workers beside the tool: a crash or a hang inside one ends this
        // run with a message, not without one. The run's one deadline bounds every call (the
        // watchdog ends a start or a decode that outlasts it): no call has a bound of its own.
        ocr::TIsolationSettings settings;
        settings.ResponseTimeoutMS = 0;
        ocr::TOcrOptions options = ocr::TOcrOptions::Default();
        options.CollectWords = true;
        options.PageSegMode = ocr::TTessPageSegMode::psmAuto;
        const auto left = [&] {
            const auto rest =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
            if (rest.count() <= 0) {
                throw ocr::ETesseractTimeout(kDeadlineMessage);
            }
            return static_cast<std::int32_t>(rest.count());
        };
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
