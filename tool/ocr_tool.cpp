// SPDX-License-Identifier: Apache-2.0
#include "ocr_tool.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "command_line.h"
#include "console.h"
#include "files.h"
#include "output_file.h"
#include "vantor/ocr/engine.h"
#include "vantor/ocr/isolated_engine.h"
#include "word_list.h"

namespace vantor::tool {

namespace {

using TClock = std::chrono::steady_clock;

constexpr char kLanguages[] = "deu+eng";
constexpr std::chrono::milliseconds kTimeout{90000};
constexpr std::int32_t kDPI = 300;
constexpr char kDeadlineMessage[] = "OCR deadline exceeded";
// How long past the deadline the watchdog waits for the engine's own timeout, which comes
// within 100 ms of it.
constexpr std::chrono::milliseconds kWatchdogSlack{500};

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

}  // namespace

void RecogniseToWordList(const std::string& ImageFile, const TOutputFile& OutputFile) {
    // One page on one thread is faster than OpenMP's default team on a loaded machine and
    // never slower on a free one; a user's own OpenMP settings still win. The worker
    // inherits the setting.
    ocr::LimitTesseractThreads(1);
    const TClock::time_point deadline = TClock::now() + kTimeout;
    const std::string folder = ProgramFolder();
    std::vector<ocr::TOcrWord> words;
    {
        const TWatchdog watchdog(deadline);
        // Tesseract runs in a worker beside the tool: a crash or a hang inside it ends this
        // run with a message, not without one.
        // The run's one deadline bounds every call (the watchdog ends a start or a decode
        // that outlasts it): no call has a bound of its own.
        ocr::TIsolationSettings settings;
        settings.ResponseTimeoutMS = 0;
        ocr::TIsolatedEngine engine(folder + VANTOR_TOOL_TESSERACT_FILE,
                                    folder + VANTOR_TOOL_LEPTONICA_FILE, settings);
        engine.Initialize(folder + "tessdata", kLanguages, ocr::TTessEngineMode::temLSTM);
        // Read once, so that a pipe delivers every page; the worker keeps the bytes for all
        // the pages.
        const ocr::TKeptBytes image =
            std::make_shared<const std::vector<std::uint8_t>>(platform::ReadWholeFile(ImageFile));
        ocr::TOcrOptions options = ocr::TOcrOptions::Default();
        options.CollectWords = true;
        options.PageSegMode = ocr::TTessPageSegMode::psmAuto;
        // One deadline for the whole run; each page gets what is left.
        for (std::int32_t page = 0, pages = 1; page < pages; ++page) {
            engine.LoadEncodedImage(image, kDPI, page);
            pages = engine.PageCount();
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
            if (left.count() <= 0) {
                throw ocr::ETesseractTimeout(kDeadlineMessage);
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
