// SPDX-License-Identifier: Apache-2.0
// TOcrPool on the fake libraries. Its workers load the fakes, which decode page n of any TIFF
// file as an image 100 + n pixels wide, so a result's bounds say which page it was; a fault
// scripted with fault_width strikes only the page of that width.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "engine/pool/pool_size.h"
#include "fake_paths.h"
#include "tests/support/engine_on_fakes.h"
#include "tests/support/expect_throw.h"
#include "tests/support/fake_images.h"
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

// A page in the fake's own format, which no page of the TIFF file resembles: its load shows in
// the log by its size.
const ocr::TKeptBytes kOtherImage =
    std::make_shared<const std::vector<std::uint8_t>>(FakeImageBytes(77, 50));
const std::string kOtherImageDecoded = "pixReadMem " + std::to_string(kOtherImage->size());

// Whether the other image reached a worker's Leptonica.
bool OtherImageLoaded(const std::vector<std::string>& Calls) {
    const std::string size = std::to_string(kOtherImage->size());
    return Contains(Calls, "pixReadHeaderMem " + size) || Contains(Calls, kOtherImageDecoded);
}

bool Ready(const std::future<ocr::TOcrResult>& Result) {
    return Result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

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

// A page that waits behind a busy engine ends while it waits, with what an engine would raise,
// as soon as its deadline has passed or its token asks (which is asked meanwhile), and never
// reaches a worker.
TEST_F(Pool, AWaitingPageEndsAtItsDeadlineOrItsTokensRequest) {
    struct TCase {
        const char* Name;
        std::int32_t TimeoutMS;
        std::optional<TTestToken::TYes> Token;  // none: no token
        bool Request;                           // the token asks once the page waits
        std::type_index Class;
        const char* Message;
    };
    const TCase cases[] = {
        {"deadline", 300, std::nullopt, false, kTimeout, "OCR deadline exceeded"},
        {"token", 0, TTestToken::TYes::Cancel, true, kCancelled, "OCR cancelled"},
        {"throwing token", 0, TTestToken::TYes::Throw, true, typeid(std::runtime_error),
         "token failed"},
        {"deadline, token asked in vain", 300, TTestToken::TYes::Cancel, false, kTimeout,
         "OCR deadline exceeded"},
        {"token before a far deadline", 600000, TTestToken::TYes::Cancel, true, kCancelled,
         "OCR cancelled"},
    };
    Fakes.SetScript(kPage + "hang_ms 600000\nfault_width 101\n");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto pool = MakePool(1);
        std::future<ocr::TOcrResult> busy = pool->Submit(File, 0, 1, ocr::TOcrOptions{});
        const auto token = c.Token ? std::make_shared<TTestToken>(INT_MAX, *c.Token) : nullptr;
        std::future<ocr::TOcrResult> waiting =
            pool->Submit(kOtherImage, 0, 0, WithTimeout(c.TimeoutMS), token);
        if (c.Request) {
            token->Request();
        }
        ExpectThrowMessage([&] { waiting.get(); }, c.Class, c.Message);
        EXPECT_FALSE(Ready(busy));
        if (token && !c.Request) {
            EXPECT_GT(token->Asked(), 0);
        }
        pool.reset();
        EXPECT_FALSE(OtherImageLoaded(Fakes.Calls()));
        ExpectThrowMessage<ocr::ETesseractCancelled>([&] { busy.get(); }, "OCR cancelled");
    }
}

// Loading is part of the page: a decoding that takes long ends at the page's deadline, at its
// token's request, and at the pool's end, whichever comes first.
TEST_F(Pool, ALongDecodingEndsAtTheDeadlineTheTokenOrThePoolsEnd) {
    struct TCase {
        const char* Name;
        std::int32_t TimeoutMS;
        bool Request;  // a token asks once the decoding runs
        bool EndPool;  // the pool is destroyed once the decoding runs
        std::type_index Class;
        const char* Message;
    };
    const TCase cases[] = {
        {"deadline", 300, false, false, kTimeout, "OCR deadline exceeded"},
        {"token", 0, true, false, kCancelled, "OCR cancelled"},
        {"the pool's end", 0, false, true, kCancelled, "OCR cancelled"},
    };
    const TScopedVariable slow("FAKE_LEPTONICA_DECODE_MS", "600000");
    Fakes.SetScript(kPage);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto pool = MakePool(1);
        const auto token = std::make_shared<TTestToken>();
        std::future<ocr::TOcrResult> page =
            pool->Submit(kOtherImage, 0, 0, WithTimeout(c.TimeoutMS), token);
        if (c.Request || c.EndPool) {
            Fakes.WaitForCall(kOtherImageDecoded);
        }
        if (c.Request) {
            token->Request();
        }
        if (c.EndPool) {
            pool.reset();
        }
        ExpectThrowMessage([&] { page.get(); }, c.Class, c.Message);
    }
}

// A page's token hears its progress, as an engine's token does.
TEST_F(Pool, APagesTokenHearsItsProgress) {
    Fakes.SetScript(kPage + "cancel_polls 4\nrecognize_sleep_ms 120\n");
    const auto pool = MakePool(1);
    const auto token = std::make_shared<TProgressToken>();
    EXPECT_EQ(pool->Submit(File, 0, 2, ocr::TOcrOptions{}, token).get().Bounds.Right, 102);
    EXPECT_EQ(token->Heard(), (std::vector<std::int32_t>{20, 40, 60, 80, 100}));
}

}  // namespace
}  // namespace vantor::test

namespace vantor::test {
namespace {

// The workers the memory holds: the shared file counts once, a copied one twice per worker, and
// each worker its Tesseract and its largest page; never fewer than one.
TEST(PoolSize, WorkersFitTheMemoryWithTheFileAndTheirPages) {
    constexpr std::uint64_t kMiB = 1ULL << 20;
    constexpr std::uint64_t kWorker = ocr::kMemoryPerWorker;
    constexpr std::uint64_t kPixels = 1ULL << 20;  // a page of kPixels * kBytesPerPagePixel bytes
    struct TRow {
        std::uint64_t Available, File, Pixels;
        bool Shared;
        unsigned Workers;
    };
    const TRow rows[] = {
        {0, 0, 0, true, 1},                                      // none known is still one
        {8 * kWorker, 0, 0, true, 8},                            // Tesseract alone
        {8 * kWorker - 1, 0, 0, true, 7},                        // one byte short
        {8 * kWorker + 300 * kMiB, 300 * kMiB, 0, true, 8},      // the shared file once
        {8 * kWorker + 300 * kMiB - 1, 300 * kMiB, 0, true, 7},  // ... and no less
        {8 * (kWorker + 600 * kMiB), 300 * kMiB, 0, false, 8},   // copied: twice per worker
        {8 * (kWorker + kPixels * ocr::kBytesPerPagePixel), 0, kPixels, true, 8},  // a page each
        {8 * (kWorker + kPixels * ocr::kBytesPerPagePixel) - 1, 0, kPixels, true,
         7},                                          // ... and no less
        {100 * kMiB, 300 * kMiB, 0, true, 1},         // a file beyond the memory
        {1ULL << 62, 0, ~std::uint64_t{0}, true, 1},  // a page beyond any memory
    };
    for (const TRow& row : rows) {
        EXPECT_EQ(ocr::WorkersMemoryHolds(row.Available, row.File, row.Pixels, row.Shared),
                  row.Workers)
            << row.Available << " bytes, file " << row.File << ", page " << row.Pixels
            << (row.Shared ? " shared" : " copied");
    }
}

// Asked for more than memory could ever hold (a page of 2^62 pixels), a pool for the file
// gets one worker; no bytes, or one worker asked for, get what was asked.
TEST(PoolSize, AFileGetsTheWorkersMemoryHolds) {
    const ocr::TKeptBytes huge = std::make_shared<const std::vector<std::uint8_t>>(
        TiffHeaders({{640, 480}, {1U << 31, 1U << 31}}));
    EXPECT_EQ(ocr::PoolSizeFor(huge, 256), 1U);
    const ocr::TKeptBytes small =
        std::make_shared<const std::vector<std::uint8_t>>(TiffHeaders({{64, 48}, {32, 24}}));
    EXPECT_EQ(ocr::PoolSizeFor(small, 1), 1U);
    EXPECT_EQ(ocr::PoolSizeFor(nullptr, 3), 3U);
}

}  // namespace
}  // namespace vantor::test
