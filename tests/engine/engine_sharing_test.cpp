// SPDX-License-Identifier: Apache-2.0
// The engine shared with the caller's own code and with other threads: operations called from
// inside a recognition through its token, recognitions waiting for an engine that another
// thread holds, and holding the engine across several calls (Lockable). The fake Tesseract
// counts every call that touches a handle while it recognises with it as invalid, which the
// real library would not survive (checked after every test, see TEngineOnFakes::TearDown).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "tests/support/engine_on_fakes.h"
#include "tests/support/fake_images.h"
#include "tests/support/known_texts.h"
#include "tests/support/test_token.h"

namespace vantor::test {
namespace {

using ocr::ETesseractCancelled;
using ocr::ETesseractError;
using ocr::ETesseractTimeout;
using ocr::IOcrCancellation;
using ocr::TOcrOptions;
using ocr::TOcrRegion;
using ocr::TOcrResult;
using ocr::TRect;
using ocr::TTesseractEngine;

const std::string kBusyFailure = Failure(typeid(ETesseractError), kEngineBusyMessage);
const std::string kCancelledFailure = Failure(typeid(ETesseractCancelled), "OCR cancelled");
const std::string kTimeoutFailure = Failure(typeid(ETesseractTimeout), "OCR deadline exceeded");

TOcrOptions WithDeadline(std::int32_t TimeoutMS) {
    TOcrOptions options;
    options.TimeoutMS = TimeoutMS;
    options.CollectWords = false;
    return options;
}

// What a call raised, as Describe writes it; empty when it returned.
std::string Outcome(const std::function<void()>& Call) {
    try {
        Call();
    } catch (...) {
        return Describe(std::current_exception());
    }
    return {};
}

// From its `First`-th question on, makes `Call` on the engine and lets what that throws
// propagate; answers false itself. The engine asks once before Tesseract starts (question
// 1), the fake from inside Tesseract (2), the engine once more afterwards (3).
class TReenteringToken final : public IOcrCancellation {
  public:
    TReenteringToken(std::function<void()> Call, int First)
        : FCall(std::move(Call)), FFirst(First) {}

    bool IsCancellationRequested() override {
        if (++FAsked < FFirst) {
            return false;
        }
        try {
            FCall();
        } catch (...) {
            if (FirstFailure.empty()) {
                FirstFailure = Describe(std::current_exception());
            }
            throw;
        }
        return false;
    }

    std::string FirstFailure;

  private:
    std::function<void()> FCall;
    int FFirst;
    int FAsked = 0;
};

TLog Join(std::initializer_list<TLog> Parts) {
    TLog all;
    for (const TLog& part : Parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The log after the line `After` (everything when it is missing).
TLog LogAfter(const TLog& Log, std::string_view After) {
    const auto at = std::find(Log.begin(), Log.end(), After);
    return at == Log.end() ? Log : TLog(at + 1, Log.end());
}

class EngineReentry : public TEngineOnFakes {
  protected:
    void SetUp() override {
        Prepare(40, 30);
        Fakes.SetPageText("page\n");
        Fakes.SetWords({TWord("page", TFakeBox{1, 1, 9, 6}).Begins(true, true, true)});
        Fakes.Tesseract().cancel_polls = 2;
        WriteFakeImageFile(File, 20, 10);
    }

    const std::string File = Temp.File("page.fake");
};

TEST_F(EngineReentry, OperationsFromInsideARecognitionNeverPullItsImageAway) {
    ocr::IOcrEngine& engine = *Engine;
    const std::vector<std::uint8_t> pixels(20 * 10, 0x40);
    const std::vector<std::uint8_t> encoded = FakeImageBytes(20, 10);
    const TOcrOptions options = WithDeadline(0);
    struct TCase {
        const char* What;
        std::function<void()> Call;
        int First;          // the question from which on the token makes the call
        std::string Outer;  // what the recognition raises; empty: it returns
        bool InitializedAfter;
        std::int32_t WidthAfter;
        TLog AfterRecognize;  // the native calls after TessBaseAPIRecognize
    };
    const TLog released = {"TessMonitorDelete"};
    const TLog result = {"TessBaseAPIGetIterator",
                         "TessResultIteratorGetPageIterator",
                         "TessPageIteratorBoundingBox 0",
                         "TessBaseAPIGetUTF8Text",
                         "TessDeleteText",
                         "TessBaseAPIMeanTextConf",
                         "TessResultIteratorDelete",
                         "TessMonitorDelete"};
    const auto busy = [&](const char* What, std::function<void()> Call) {
        // Inside Tesseract the refusal stops it; the engine's own question afterwards hands
        // the refusal to the caller.
        return TCase{What, std::move(Call), 2, kBusyFailure, true, 40, released};
    };
    const TCase cases[] = {
        // Stops Tesseract, then closes once it has returned: recogniser and image go after
        // the monitor.
        {"Close",
         [&] { engine.Close(); },
         2,
         kCancelledFailure,
         false,
         0,
         {"TessMonitorDelete", "TessBaseAPIClear", "TessBaseAPIDelete"}},
        {"ClearImage",
         [&] { engine.ClearImage(); },
         2,
         kCancelledFailure,
         true,
         0,
         {"TessMonitorDelete", "TessBaseAPIClear"}},
        // Asked before Tesseract starts: it never starts.
        {"Close before Tesseract runs",
         [&] { engine.Close(); },
         1,
         kCancelledFailure,
         false,
         0,
         {"TessBaseAPIClear", "TessBaseAPIDelete"}},
        busy("Initialize",
             [&] {
                 engine.Initialize(std::filesystem::temp_directory_path().string(), "eng",
                                   ocr::TTessEngineMode::temLSTM);
             }),
        busy("SetVariable", [&] { engine.SetVariable("user_defined_dpi", "300"); }),
        busy("LoadPixels", [&] { engine.LoadPixels(pixels, 20, 10, 1, 20); }),
        busy("LoadEncodedImage", [&] { engine.LoadEncodedImage(encoded); }),
        busy("LoadFile", [&] { engine.LoadFile(File); }),
        busy("LoadStream",
             [&] {
                 std::istringstream stream(FakeImageText(20, 10));
                 engine.LoadStream(&stream);
             }),
        busy("Recognize", [&] { engine.Recognize(options); }),
        busy("RecognizeRegion",
             [&] {
                 engine.RecognizeRegion(TRect{0, 0, 5, 5}, options);
             }),
        busy("RecognizeRegions",
             [&] { engine.RecognizeRegions({TOcrRegion::Create("a", TRect{}, options)}); }),
        busy("RecognizeFile", [&] { engine.RecognizeFile(File, options); }),
        // Reading what changes nothing is allowed.
        // Asked twice from inside Tesseract and once after it.
        {"Version", [&] { EXPECT_EQ(engine.Version(), "5.3.0"); }, 2, "", true, 40,
         Join({{"TessVersion", "TessVersion", "TessVersion"}, result})},
        {"properties",
         [&] {
             EXPECT_TRUE(engine.Initialized());
             EXPECT_EQ(engine.ImageWidth(), 40);
         },
         2, "", true, 40, result},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        Prepare(40, 30);
        const auto token = std::make_shared<TReenteringToken>(c.Call, c.First);

        EXPECT_EQ(Outcome([&] { Engine->Recognize(options, token); }), c.Outer);

        if (c.Outer == kBusyFailure) {
            EXPECT_EQ(token->FirstFailure, kBusyFailure) << "what the call inside was told";
        }
        EXPECT_EQ(Engine->Initialized(), c.InitializedAfter);
        EXPECT_EQ(Engine->ImageWidth(), c.WidthAfter);
        EXPECT_EQ(LogAfter(Fakes.Log(), "TessBaseAPIRecognize"), c.AfterRecognize);
        EXPECT_EQ(Fakes.Tesseract().frame.invalid_calls, 0);

        // Nothing of the request outlives the call: the next recognition runs to its end.
        Prepare(40, 30);
        EXPECT_EQ(Engine->Recognize(options, std::make_shared<TTestToken>()).Text, "page\n");
    }
}

TEST_F(EngineReentry, ACloseFromInsideEndsEveryKindOfRecognition) {
    const TOcrOptions options = WithDeadline(0);
    struct TCase {
        const char* What;
        std::function<void(const std::shared_ptr<IOcrCancellation>&)> Recognise;
        TLog AfterRecognize;
    };
    const TLog closed = {"TessMonitorDelete", "TessBaseAPIClear", "TessBaseAPIDelete"};
    const TCase cases[] = {
        // The whole image goes back to Tesseract before the rectangle's copy goes.
        {"RecognizeRegion",
         [&](const auto& Token) {
             Engine->RecognizeRegion(TRect{0, 0, 10, 10}, options, Token);
         },
         {"TessBaseAPISetImage 40 30 1 40", "TessMonitorDelete", "TessBaseAPIClear",
          "TessBaseAPIDelete"}},
        // The later regions are not recognised.
        {"RecognizeRegions",
         [&](const auto& Token) {
             Engine->RecognizeRegions({TOcrRegion::Create("a", TRect{}, options),
                                       TOcrRegion::Create("b", TRect{}, options)},
                                      Token);
         },
         closed},
        // The file's decoded image goes after the recogniser let go of it.
        {"RecognizeFile",
         [&](const auto& Token) { Engine->RecognizeFile(File, options, 0, Token); },
         {"TessMonitorDelete", "TessBaseAPIClear", "pixDestroy", "TessBaseAPIDelete"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        Prepare(40, 30);
        const auto token = std::make_shared<TReenteringToken>([&] { Engine->Close(); }, 2);

        EXPECT_EQ(Outcome([&] { c.Recognise(token); }), kCancelledFailure);

        EXPECT_FALSE(Engine->Initialized());
        EXPECT_EQ(Engine->ImageWidth(), 0);
        const TLog log = Fakes.Log();
        EXPECT_EQ(Count(log, "TessBaseAPIRecognize"), 1);
        EXPECT_EQ(LogAfter(log, "TessBaseAPIRecognize"), c.AfterRecognize);
    }
}

// ---- Waiting for an engine that another thread holds ----

// Holds the engine on a thread of its own from construction until Release (at the latest
// until destruction, so that a failing test still ends).
class THolder {
  public:
    explicit THolder(ocr::IOcrEngine& Engine) {
        FThread = std::thread([this, &Engine] {
            std::unique_lock hold(Engine);
            std::unique_lock lock(FLock);
            FHolding = true;
            FChanged.notify_all();
            FChanged.wait(lock, [this] { return FReleased; });
            FHolding = false;
        });
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [this] { return FHolding; });
    }
    ~THolder() {
        Release();
        FThread.join();
    }
    THolder(const THolder&) = delete;
    THolder& operator=(const THolder&) = delete;

    void Release() {
        std::lock_guard lock(FLock);
        FReleased = true;
        FChanged.notify_all();
    }
    bool Holding() {
        std::lock_guard lock(FLock);
        return FHolding;
    }

  private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FHolding = false;
    bool FReleased = false;
    std::thread FThread;
};

class EngineWaiting : public EngineReentry {};

TEST_F(EngineWaiting, ADeadlineEndsTheWaitForABusyEngine) {
    struct TCase {
        const char* What;
        std::function<void()> Recognise;
    };
    const TOcrOptions options = WithDeadline(50);
    const TCase cases[] = {
        {"RecognizeRegion", [&] { Engine->RecognizeRegion(TRect{}, options); }},
        {"RecognizeRegions",
         [&] { Engine->RecognizeRegions({TOcrRegion::Create("a", TRect{}, options)}); }},
        {"RecognizeFile", [&] { Engine->RecognizeFile(File, options); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        THolder holder(*Engine);

        EXPECT_EQ(Outcome(c.Recognise), kTimeoutFailure);

        // Proof that the call did not wait for the other thread: it still holds the engine.
        EXPECT_TRUE(holder.Holding());
        EXPECT_EQ(Fakes.Log(), TLog{});
    }
}

TEST_F(EngineWaiting, ATokenIsAskedWhileTheCallWaits) {
    struct TCase {
        const char* What;
        std::shared_ptr<TTestToken> Token;
        std::string Outcome;
    };
    const TCase cases[] = {
        // Asked in short intervals: the fourth answer stops the wait.
        {"asks to stop", std::make_shared<TTestToken>(3), kCancelledFailure},
        // What the token throws reaches the caller, as when the engine asks it elsewhere.
        {"throws", std::make_shared<TTestToken>(3, TTestToken::TYes::Throw),
         Failure(typeid(std::runtime_error), "token failed")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        THolder holder(*Engine);

        EXPECT_EQ(Outcome([&] { Engine->Recognize(WithDeadline(0), c.Token); }), c.Outcome);

        EXPECT_TRUE(holder.Holding());
        EXPECT_EQ(c.Token->Asked(), 4);
        EXPECT_EQ(Fakes.Log(), TLog{});
    }
}

TEST_F(EngineWaiting, WithoutDeadlineAndTokenACallWaitsForTheEngine) {
    std::atomic<bool> returned{false};
    std::string outcome = "not run";
    {
        THolder holder(*Engine);
        std::thread caller([&] {
            outcome = Outcome([&] { Engine->Recognize(WithDeadline(0)); });
            returned = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(returned) << "returned while another thread held the engine";
        holder.Release();
        caller.join();
    }
    EXPECT_EQ(outcome, "");
}

TEST_F(EngineWaiting, TheDeadlineCountsFromTheStartOfTheWait) {
    const auto token = std::make_shared<TTestToken>();
    std::string outcome = "not run";
    {
        THolder holder(*Engine);
        std::thread caller(
            [&] { outcome = Outcome([&] { Engine->Recognize(WithDeadline(60000), token); }); });
        // Asked every few milliseconds while waiting: three answers mean it has waited.
        while (token->Asked() < 3) {
            std::this_thread::yield();
        }
        holder.Release();
        caller.join();
    }
    ASSERT_EQ(outcome, "");
    // Tesseract gets what the wait left of the deadline.
    const TLog log = Fakes.Log();
    const auto deadline = std::find_if(log.begin(), log.end(), [](const std::string& Line) {
        return Line.starts_with("TessMonitorSetDeadlineMSecs ");
    });
    ASSERT_NE(deadline, log.end());
    const int given =
        std::stoi(deadline->substr(std::string("TessMonitorSetDeadlineMSecs ").size()));
    EXPECT_LT(given, 60000);
    EXPECT_GT(given, 0);
}

// ---- Holding the engine across calls ----

TEST_F(EngineWaiting, HoldingTheEngineKeepsOtherThreadsOutBetweenCalls) {
    std::thread other;
    std::atomic<bool> otherLoaded{false};
    const std::vector<std::uint8_t> small(20 * 10, 0x40);
    {
        std::scoped_lock hold(*Engine);
        LoadGray(40, 30);
        // Another thread tries to hold the engine, and to load its own image.
        bool otherGotIt = true;
        std::thread([&] {
            otherGotIt = Engine->try_lock();
            if (otherGotIt) {
                Engine->unlock();
            }
        }).join();
        EXPECT_FALSE(otherGotIt);
        other = std::thread([&] {
            Engine->LoadPixels(small, 20, 10, 1, 20);
            otherLoaded = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The holder's own calls go through, and see its image.
        EXPECT_EQ(Engine->Recognize(WithDeadline(0)).Bounds, (TRect{0, 0, 40, 30}));
        EXPECT_FALSE(otherLoaded);
    }
    other.join();
    EXPECT_EQ(Engine->ImageWidth(), 20);
    EXPECT_TRUE(Engine->try_lock());
    Engine->unlock();
}

}  // namespace
}  // namespace vantor::test
