// SPDX-License-Identifier: Apache-2.0
// TOcrPool on the fake libraries. Its workers load the fakes, which decode page n of any TIFF
// file as an image 100 + n pixels wide, so a result's bounds say which page it was; a fault
// scripted with fault_width strikes only the page of that width.
#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "fake_paths.h"
#include "tests/support/engine_on_fakes.h"
#include "tests/support/expect_throw.h"
#include "tests/support/image_headers.h"
#include "tests/support/isolated_fakes.h"
#include "tests/support/test_files.h"
#include "tests/support/test_token.h"
#include "vantor/ocr/isolated_engine.h"
#include "vantor/ocr/ocr_pool.h"

namespace vantor::test {
namespace {

const std::string kPage =
    "page_text Ein Wort\\n\n"
    "mean_confidence 87\n"
    "word 2 3 20 12 91 10 BPL Ein\n"
    "word 22 3 38 12 88 - - Wort\n";

constexpr std::int32_t kPages = 6;

class Pool : public ::testing::Test {
  protected:
    std::unique_ptr<ocr::TOcrPool> MakePool(unsigned Workers) const {
        ocr::TIsolationSettings settings;
        settings.WorkerPath = VANTOR_WORKER_PATH;
        auto pool = std::make_unique<ocr::TOcrPool>(kFakeTesseractPath, kFakeLeptonicaPath, Workers,
                                                    settings);
        pool->Initialize(Tessdata.string(), "eng", ocr::TTessEngineMode::temLSTM);
        return pool;
    }

    static ocr::TOcrOptions WithTimeout(std::int32_t TimeoutMS) {
        ocr::TOcrOptions options;
        options.TimeoutMS = TimeoutMS;
        return options;
    }

    TTempFolder Temp{"vantor-pool"};
    const std::filesystem::path Tessdata = Temp.Folder("tessdata");
    const TIsolatedFakes Fakes{Temp.Path()};
    const ocr::TKeptBytes File = [] {
        std::vector<TTiffPage> pages(kPages, TTiffPage{640, 480});
        return std::make_shared<const std::vector<std::uint8_t>>(TiffHeaders(pages));
    }();
};

TEST_F(Pool, EachPageGetsWhatASingleEngineGivesIt) {
    Fakes.SetScript(kPage);
    EXPECT_EQ(ocr::EncodedPageCount(*File), kPages);
    const auto engine = Fakes.MakeEngine();
    engine->Initialize(Tessdata.string(), "eng", ocr::TTessEngineMode::temLSTM);
    engine->LoadEncodedImage(File, 300, 0);
    const std::vector<ocr::TOcrWord> words = engine->Recognize(ocr::TOcrOptions{}).Words;
    ASSERT_EQ(words.size(), 2U);

    const auto pool = MakePool(2);
    EXPECT_EQ(pool->Workers(), 2U);
    std::vector<std::future<ocr::TOcrResult>> results;
    for (std::int32_t page = 0; page < kPages; ++page) {
        results.push_back(pool->Submit(File, 300, page, ocr::TOcrOptions{}));
    }
    for (std::int32_t page = 0; page < kPages; ++page) {
        SCOPED_TRACE(page);
        const ocr::TOcrResult result = results[static_cast<std::size_t>(page)].get();
        EXPECT_EQ(result.Bounds, (ocr::TRect{0, 0, 100 + page, 50}));
        EXPECT_EQ(result.Words, words);
    }
    ExpectThrowMessage<ocr::EArgumentNilException>(
        [&] { pool->Submit(nullptr, 300, 0, ocr::TOcrOptions{}); }, "Bytes");
}

TEST_F(Pool, APageThatKillsItsWorkerFailsAloneAndItsEngineGoesOn) {
    Fakes.SetScript(kPage + "fault_signal 11\nfault_width 102\n");
    const auto pool = MakePool(2);
    std::vector<std::future<ocr::TOcrResult>> results;
    for (std::int32_t page = 0; page < kPages; ++page) {
        results.push_back(pool->Submit(File, 0, page, ocr::TOcrOptions{}));
    }
    for (std::int32_t page = 0; page < kPages; ++page) {
        SCOPED_TRACE(page);
        std::future<ocr::TOcrResult>& result = results[static_cast<std::size_t>(page)];
        if (page == 2) {
            const std::string message = ThrownMessage<ocr::ETesseractError>([&] {
                                            result.get();
                                        }).value_or("nothing raised");
            EXPECT_TRUE(message.starts_with("The OCR worker ended unexpectedly")) << message;
        } else {
            EXPECT_EQ(result.get().Bounds.Right, 100 + page);
        }
    }
}

// Initialize fails only when every engine failed; their pages then fail as an engine's do.
TEST_F(Pool, InitializeFailsWhenEveryEngineFailed) {
    Fakes.SetScript(kPage + "init_result -1\n");
    ocr::TIsolationSettings settings;
    settings.WorkerPath = VANTOR_WORKER_PATH;
    ocr::TOcrPool pool(kFakeTesseractPath, kFakeLeptonicaPath, 2, settings);
    ExpectThrowMessage<ocr::ETesseractError>(
        [&] { pool.Initialize(Tessdata.string(), "eng", ocr::TTessEngineMode::temLSTM); },
        "Tesseract initialization failed. Check traineddata, language eng and engine mode. "
        "Data: " +
            Tessdata.string());
    std::future<ocr::TOcrResult> page = pool.Submit(File, 0, 0, ocr::TOcrOptions{});
    ExpectThrowMessage<ocr::ETesseractError>([&] { page.get(); },
                                             "Initialize Tesseract before loading an image");
}

// A page's deadline counts from its submission: behind a page that hangs past its own
// deadline, the next page's has passed before it could start.
TEST_F(Pool, DeadlinesCountFromSubmissionAndTokensStopTheirPage) {
    Fakes.SetScript(kPage + "hang_ms 600000\nfault_width 101\n");
    const auto pool = MakePool(1);
    std::future<ocr::TOcrResult> hanging = pool->Submit(File, 0, 1, WithTimeout(300));
    std::future<ocr::TOcrResult> behind = pool->Submit(File, 0, 0, WithTimeout(300));
    ExpectThrowMessage<ocr::ETesseractTimeout>([&] { hanging.get(); }, "OCR deadline exceeded");
    ExpectThrowMessage<ocr::ETesseractTimeout>([&] { behind.get(); }, "OCR deadline exceeded");

    const auto token = std::make_shared<TTestToken>();
    std::future<ocr::TOcrResult> stopped = pool->Submit(File, 0, 1, ocr::TOcrOptions{}, token);
    std::future<ocr::TOcrResult> free = pool->Submit(File, 0, 3, ocr::TOcrOptions{});
    token->Request();
    ExpectThrowMessage<ocr::ETesseractCancelled>([&] { stopped.get(); }, "OCR cancelled");
    EXPECT_EQ(free.get().Bounds.Right, 103);
}

// Pages waiting end at once when the queue is cancelled; the pool's end stops the one
// running, which has neither deadline nor token of its own.
TEST_F(Pool, CancellingTheQueueAndEndingThePoolEndEveryPage) {
    Fakes.SetScript(kPage + "hang_ms 600000\nfault_width 101\n");
    auto pool = MakePool(1);
    std::future<ocr::TOcrResult> running = pool->Submit(File, 0, 1, ocr::TOcrOptions{});
    std::vector<std::future<ocr::TOcrResult>> waiting;
    for (std::int32_t page = 2; page < kPages; ++page) {
        waiting.push_back(pool->Submit(File, 0, page, ocr::TOcrOptions{}));
    }
    pool->CancelPending();
    for (std::future<ocr::TOcrResult>& page : waiting) {
        ExpectThrowMessage<ocr::ETesseractCancelled>([&] { page.get(); }, "OCR cancelled");
    }
    pool.reset();
    ExpectThrowMessage<ocr::ETesseractCancelled>([&] { running.get(); }, "OCR cancelled");
}

}  // namespace
}  // namespace vantor::test
