// SPDX-License-Identifier: Apache-2.0
// Many threads on one engine over the fake libraries. Eight threads share one engine for a
// fixed number of randomly mixed operations each: every loader, every recognition (some with
// a token that another thread cancels while the call waits or runs), clearing, variables,
// closing and initialising. Each thread's image has a size of its own, so a result tells
// whose image it was made from.
//
// Some recognitions have a token that calls the engine from inside the recognition (closing,
// clearing, or an operation the engine refuses as busy), and some threads hold the engine
// across a load and a recognition, which must then see their own image.
//
// A call may fail only in the ways the interleaving allows: another thread closed the engine,
// cleared the image, cancelled the call's token, or made its own smaller image current. Any
// other failure, a result made from the wrong image, a batch whose results come from more
// than one image, or a native object left behind fails the test. The seed is printed with
// every failure; VANTOR_STRESS_SEED=<n> repeats a run's choices (not its interleaving).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "tests/support/expect_throw.h"
#include "tests/support/fake_images.h"
#include "tests/support/fake_libraries.h"
#include "tests/support/known_texts.h"
#include "tests/support/test_files.h"
#include "tests/support/test_token.h"
#include "vantor/ocr/engine.h"
#include "vantor/ocr/errors.h"

namespace vantor::test {
namespace {

using ocr::EArgumentOutOfRangeException;
using ocr::ETesseractCancelled;
using ocr::ETesseractError;
using ocr::IOcrCancellation;
using ocr::TOcrOptions;
using ocr::TOcrRegion;
using ocr::TOcrResult;
using ocr::TRect;
using ocr::TTessEngineMode;
using ocr::TTesseractEngine;

constexpr int kThreads = 8;
constexpr int kOperationsPerThread = 2000;
// Each recognition in the fake sleeps 1 ms, then asks the token twice: long enough for the
// canceller to land inside a running recognition now and then.
constexpr int kRecognizeSleepMs = 1;
constexpr int kCancelPolls = 2;
// Far beyond what the run needs, even under ThreadSanitizer; below the ctest TIMEOUT, so that
// a hang reports where each thread stood.
constexpr std::chrono::seconds kWatchdog{240};

// The image of thread t; its size alone tells whose it is.
constexpr std::int32_t ThreadWidth(int Thread) {
    return 100 + Thread;
}
constexpr std::int32_t ThreadHeight(int Thread) {
    return 50 + Thread;
}
constexpr TRect ThreadImage(int Thread) {
    return TRect{0, 0, ThreadWidth(Thread), ThreadHeight(Thread)};
}
// Inside the images of thread t and of every thread after it, outside those before it.
constexpr TRect ThreadSubRegion(int Thread) {
    return TRect{Thread, Thread, ThreadWidth(Thread), ThreadHeight(Thread)};
}
// Inside every thread's image.
constexpr TRect kCommonSubRegion{3, 2, 90, 45};

// Whether `Rect` is the whole image of some thread.
bool IsSomeThreadImage(const TRect& Rect) {
    const int thread = Rect.Right - ThreadWidth(0);
    return thread >= 0 && thread < kThreads && Rect == ThreadImage(thread);
}

std::string RectText(const TRect& Rect) {
    return "(" + std::to_string(Rect.Left) + "," + std::to_string(Rect.Top) + "," +
           std::to_string(Rect.Right) + "," + std::to_string(Rect.Bottom) + ")";
}

// ---- What each operation may fail with ----

// Another thread closed the engine (the engine says so the same way for every operation).
const std::string kClosed =
    Failure(typeid(ETesseractError), "Initialize Tesseract before loading an image");
// Another thread cleared the image, or closed and initialised the engine again.
const std::string kNoImage = Failure(typeid(ETesseractError), "Load an image before recognition");
// The canceller stopped the call's token.
const std::string kCancelled = Failure(typeid(ETesseractCancelled), "OCR cancelled");
// Another thread's smaller image was current.
const std::string kOutside =
    Failure(typeid(EArgumentOutOfRangeException), "OCR region lies outside the image");
// The token called an operation that a running recognition does not allow.
const std::string kBusy = Failure(typeid(ETesseractError), kEngineBusyMessage);

enum class TOp {
    LoadPixels,
    LoadEncodedImage,
    LoadFile,
    LoadStream,
    Recognize,
    RecognizeWholeRegion,
    RecognizeSubRegion,
    RecognizeRegions,
    RecognizeFile,
    ClearImage,
    SetVariable,
    Close,
    Initialize,
    ReadProperties,
    RecognizeReentering,
    HoldLoadAndRecognize,
};

struct TOpKind {
    TOp Op;
    const char* Name;
    int Weight;  // relative frequency
};

// Closing is rarer than initialising, so that the engine is open about two thirds of the time.
constexpr TOpKind kKinds[] = {
    {TOp::LoadPixels, "LoadPixels", 6},
    {TOp::LoadEncodedImage, "LoadEncodedImage", 5},
    {TOp::LoadFile, "LoadFile", 5},
    {TOp::LoadStream, "LoadStream", 5},
    {TOp::Recognize, "Recognize", 8},
    {TOp::RecognizeWholeRegion, "RecognizeRegion(0,0,0,0)", 6},
    {TOp::RecognizeSubRegion, "RecognizeRegion(sub)", 6},
    {TOp::RecognizeRegions, "RecognizeRegions", 6},
    {TOp::RecognizeFile, "RecognizeFile", 8},
    {TOp::ClearImage, "ClearImage", 3},
    {TOp::SetVariable, "SetVariable", 4},
    {TOp::Close, "Close", 2},
    {TOp::Initialize, "Initialize", 4},
    {TOp::ReadProperties, "Initialized/ImageWidth/ImageHeight", 3},
    {TOp::RecognizeReentering, "Recognize, token calling the engine", 4},
    {TOp::HoldLoadAndRecognize, "scoped_lock: LoadPixels + Recognize", 4},
};
constexpr std::size_t kKindCount = std::size(kKinds);

// ---- Cancellation ----

// A token whose every question makes one call on the engine: from inside the recognition,
// Close or ClearImage (which stop it), an operation the engine refuses while it recognises
// (the refusal propagates, and counts as a request to stop inside Tesseract), or Version.
// Asked while its recognition still waits for the engine, the call is an ordinary one; the
// load then loads the thread's own image.
class TReenteringToken final : public IOcrCancellation {
  public:
    enum class TCall { Close, ClearImage, LoadPixels, Recognize, Version };

    TReenteringToken(TTesseractEngine& Engine, TCall Call, std::span<const std::uint8_t> Pixels,
                     std::int32_t Width, std::int32_t Height)
        : FEngine(Engine), FCall(Call), FPixels(Pixels), FWidth(Width), FHeight(Height) {}

    bool IsCancellationRequested() override {
        switch (FCall) {
            case TCall::Close:
                FEngine.Close();
                break;
            case TCall::ClearImage:
                FEngine.ClearImage();
                break;
            case TCall::LoadPixels:
                FEngine.LoadPixels(FPixels, FWidth, FHeight, 1, FWidth);
                break;
            case TCall::Recognize:
                FEngine.Recognize(TOcrOptions::Default());
                break;
            case TCall::Version:
                (void)FEngine.Version();
                break;
        }
        return false;
    }

  private:
    TTesseractEngine& FEngine;
    TCall FCall;
    std::span<const std::uint8_t> FPixels;
    std::int32_t FWidth;
    std::int32_t FHeight;
};

// For one recognition with a token the engine asks once before calling Tesseract, the fake
// asks kCancelPolls times from inside it, and the engine asks once more afterwards. A first
// yes from inside means the token stopped a running recognition through the callback.
bool StoppedInsideRecognition(const TTestToken& Token) {
    return Token.FirstYes() >= 2 && Token.FirstYes() <= 1 + kCancelPolls;
}

// Tokens of calls under way; the canceller stops one of them now and then.
class TCancelBoard {
  public:
    void Add(const std::shared_ptr<TTestToken>& Token) {
        std::lock_guard lock(FLock);
        FTokens.push_back(Token);
    }
    void Remove(const std::shared_ptr<TTestToken>& Token) {
        std::lock_guard lock(FLock);
        std::erase(FTokens, Token);
    }
    // Stops and removes a random token of those under way; false when there is none.
    bool CancelOne(std::mt19937_64& Random) {
        std::lock_guard lock(FLock);
        if (FTokens.empty()) {
            return false;
        }
        const std::size_t index =
            std::uniform_int_distribution<std::size_t>(0, FTokens.size() - 1)(Random);
        FTokens[index]->Request();
        FTokens.erase(FTokens.begin() + static_cast<std::ptrdiff_t>(index));
        return true;
    }

  private:
    std::mutex FLock;
    std::vector<std::shared_ptr<TTestToken>> FTokens;
};

// ---- Figures and problems ----

struct TKindFigures {
    int Calls = 0;
    int Succeeded = 0;
    int WithToken = 0;
    int StoppedInside = 0;  // cancelled through the callback while Tesseract ran
    std::map<std::string, int> Failures;
};

struct TThreadFigures {
    std::array<TKindFigures, kKindCount> Kinds{};
    std::vector<std::string> Problems;
};

// ---- One worker ----

struct TShared {
    TTesseractEngine& Engine;
    TCancelBoard& Board;
    std::string Tessdata;
    std::vector<std::string> Files;  // thread t's image file
    std::uint64_t Seed = 0;
    std::array<std::atomic<int>, kThreads> Position{};  // operation under way, for the watchdog
    std::array<std::atomic<int>, kThreads> CurrentKind{};
};

std::string ScriptedPageText() {
    return "stress page\n";
}
constexpr int kScriptedWords = 3;

class TWorker {
  public:
    TWorker(TShared& Shared, int Thread)
        : FShared(Shared),
          FThread(Thread),
          FRandom(Shared.Seed * 1000003u + static_cast<std::uint64_t>(Thread)),
          FEncoded(FakeImageBytes(ThreadWidth(Thread), ThreadHeight(Thread))),
          // Room for the largest layout: RGBA32 with three bytes of padding per row.
          FPixels(static_cast<std::size_t>(ThreadWidth(Thread) * 4 + 3) *
                      static_cast<std::size_t>(ThreadHeight(Thread)),
                  0x7F) {}

    void Run(TThreadFigures& Figures) {
        std::vector<int> weights;
        for (const TOpKind& kind : kKinds) {
            weights.push_back(kind.Weight);
        }
        std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
        for (int position = 0; position < kOperationsPerThread; ++position) {
            const std::size_t kind = pick(FRandom);
            FShared.Position[static_cast<std::size_t>(FThread)].store(position);
            FShared.CurrentKind[static_cast<std::size_t>(FThread)].store(static_cast<int>(kind));
            RunOne(position, kind, Figures);
        }
        FShared.CurrentKind[static_cast<std::size_t>(FThread)].store(-1);
    }

  private:
    bool Chance(int Percent) {
        return std::uniform_int_distribution<int>(0, 99)(FRandom) < Percent;
    }

    TOcrOptions RandomOptions() {
        TOcrOptions options = TOcrOptions::Default();
        options.CollectWords = Chance(70);
        if (Chance(20)) {
            options.CharacterWhitelist = "abcdefghijklmnopqrstuvwxyz";
        }
        // A deadline that never passes still puts a monitor into the recognition.
        if (Chance(10)) {
            options.TimeoutMS = 600000;
        }
        return options;
    }

    // Runs one operation, checks what came back, and records it.
    void RunOne(int Position, std::size_t Kind, TThreadFigures& Figures) {
        const TOp op = kKinds[Kind].Op;
        TKindFigures& figures = Figures.Kinds[Kind];
        ++figures.Calls;

        const bool recognition = op == TOp::Recognize || op == TOp::RecognizeWholeRegion ||
                                 op == TOp::RecognizeSubRegion || op == TOp::RecognizeRegions ||
                                 op == TOp::RecognizeFile;
        std::shared_ptr<TTestToken> token;
        if (recognition && Chance(30)) {
            token = std::make_shared<TTestToken>();
            ++figures.WithToken;
            FShared.Board.Add(token);
        }

        // What the interleaving allows this call to fail with.
        std::vector<std::string> allowed;
        switch (op) {
            case TOp::LoadPixels:
            case TOp::LoadEncodedImage:
            case TOp::LoadFile:
            case TOp::LoadStream:
            case TOp::SetVariable:
                allowed = {kClosed};
                break;
            case TOp::Recognize:
            case TOp::RecognizeWholeRegion:
            case TOp::RecognizeRegions:
                allowed = {kClosed, kNoImage};
                break;
            case TOp::RecognizeSubRegion:
                allowed = {kClosed, kNoImage};
                // Thread 0's sub-region lies inside every thread's image.
                if (FThread > 0) {
                    allowed.push_back(kOutside);
                }
                break;
            case TOp::RecognizeFile:
                // The file is loaded and recognised under one hold of the lock: nobody can
                // clear it or replace it in between.
                allowed = {kClosed};
                break;
            case TOp::RecognizeReentering:
                // What its own token may do to it comes on top (see Call).
                allowed = {kClosed, kNoImage, kCancelled, kBusy};
                break;
            case TOp::HoldLoadAndRecognize:
                // Only a closed engine refuses the load; nobody can come in between.
                allowed = {kClosed};
                break;
            case TOp::ClearImage:
            case TOp::Close:
            case TOp::Initialize:
            case TOp::ReadProperties:
                break;
        }
        if (token) {
            allowed.push_back(kCancelled);
        }

        std::string problem;
        bool returned = false;
        try {
            problem = Call(op, token);
            returned = true;
        } catch (...) {
            const std::string failure = Describe(std::current_exception());
            if (std::find(allowed.begin(), allowed.end(), failure) == allowed.end()) {
                problem = "unexpected failure " + failure;
            } else if (failure == kCancelled && token && token->FirstYes() == 0) {
                problem = "cancelled, but the token never asked to stop";
            } else {
                ++figures.Failures[failure];
                if (failure == kCancelled && token && StoppedInsideRecognition(*token) &&
                    op != TOp::RecognizeRegions) {
                    ++figures.StoppedInside;
                }
            }
        }
        if (token) {
            FShared.Board.Remove(token);
        }
        if (!problem.empty()) {
            Figures.Problems.push_back("thread " + std::to_string(FThread) + ", operation " +
                                       std::to_string(Position) + " (" + kKinds[Kind].Name +
                                       (token ? ", with token" : "") + "): " + problem);
        } else if (returned) {
            ++figures.Succeeded;
        }
    }

    // Makes one call; answers what is wrong with its result, empty when nothing is. Failures
    // propagate to RunOne.
    std::string Call(TOp Op, const std::shared_ptr<TTestToken>& Token) {
        TTesseractEngine& engine = FShared.Engine;
        const std::int32_t width = ThreadWidth(FThread);
        const std::int32_t height = ThreadHeight(FThread);
        const std::int32_t dpi = Chance(50) ? 300 : 0;
        std::string problem;
        switch (Op) {
            case TOp::LoadPixels: {
                const std::int32_t bytesPerPixel =
                    std::array{1, 3, 4}[std::uniform_int_distribution<std::size_t>(0, 2)(FRandom)];
                const std::int32_t stride =
                    width * bytesPerPixel +
                    std::uniform_int_distribution<std::int32_t>(0, 3)(FRandom);
                engine.LoadPixels(FPixels, width, height, bytesPerPixel, stride, dpi);
                break;
            }
            case TOp::LoadEncodedImage:
                engine.LoadEncodedImage(FEncoded, dpi);
                break;
            case TOp::LoadFile:
                engine.LoadFile(FShared.Files[static_cast<std::size_t>(FThread)], dpi);
                break;
            case TOp::LoadStream: {
                std::istringstream stream(FakeImageText(width, height));
                engine.LoadStream(&stream, dpi);
                break;
            }
            case TOp::Recognize: {
                const TOcrOptions options = RandomOptions();
                problem = CheckPage(engine.Recognize(options, Token), options);
                if (problem.empty()) {
                    problem = CheckWholeImage(FLastResult);
                }
                break;
            }
            case TOp::RecognizeWholeRegion: {
                const TOcrOptions options = RandomOptions();
                problem = CheckPage(engine.RecognizeRegion(TRect{}, options, Token), options);
                if (problem.empty()) {
                    problem = CheckWholeImage(FLastResult);
                }
                break;
            }
            case TOp::RecognizeSubRegion: {
                const TOcrOptions options = RandomOptions();
                const TRect region = ThreadSubRegion(FThread);
                problem = CheckPage(engine.RecognizeRegion(region, options, Token), options);
                if (problem.empty() && FLastResult.Bounds != region) {
                    problem = "bounds " + RectText(FLastResult.Bounds) + " for the region " +
                              RectText(region);
                }
                break;
            }
            case TOp::RecognizeRegions:
                problem = RecognizeBatch(Token);
                break;
            case TOp::RecognizeFile: {
                const TOcrOptions options = RandomOptions();
                problem =
                    CheckPage(engine.RecognizeFile(FShared.Files[static_cast<std::size_t>(FThread)],
                                                   options, dpi, Token),
                              options);
                // Loaded and recognised under one hold of the lock: always this thread's image.
                if (problem.empty() && FLastResult.Bounds != ThreadImage(FThread)) {
                    problem = "the file of " + RectText(ThreadImage(FThread)) + " gave bounds " +
                              RectText(FLastResult.Bounds);
                }
                break;
            }
            case TOp::ClearImage:
                engine.ClearImage();
                break;
            case TOp::SetVariable:
                engine.SetVariable("user_defined_dpi", Chance(50) ? "300" : "200");
                break;
            case TOp::Close:
                engine.Close();
                break;
            case TOp::Initialize:
                engine.Initialize(FShared.Tessdata, "eng", TTessEngineMode::temLSTM);
                break;
            case TOp::RecognizeReentering: {
                using TCall = TReenteringToken::TCall;
                const auto call =
                    static_cast<TCall>(std::uniform_int_distribution<int>(0, 4)(FRandom));
                const TOcrOptions options = RandomOptions();
                problem =
                    CheckPage(engine.Recognize(options, std::make_shared<TReenteringToken>(
                                                            engine, call, FPixels, width, height)),
                              options);
                // Close and ClearImage from the token never let the recognition succeed, and
                // the refused operations never let it succeed either.
                if (problem.empty() && call != TCall::Version) {
                    problem = "succeeded although its token called the engine";
                }
                break;
            }
            case TOp::HoldLoadAndRecognize: {
                const std::scoped_lock hold(engine);
                engine.LoadPixels(FPixels, width, height, 1, width, dpi);
                const TOcrOptions options = RandomOptions();
                problem = CheckPage(engine.Recognize(options), options);
                if (problem.empty() && FLastResult.Bounds != ThreadImage(FThread)) {
                    problem = "held the engine, loaded " + RectText(ThreadImage(FThread)) +
                              " and recognised " + RectText(FLastResult.Bounds);
                }
                break;
            }
            case TOp::ReadProperties: {
                // Read without the lock: each value on its own is one that was current.
                (void)engine.Initialized();
                const std::int32_t w = engine.ImageWidth();
                const std::int32_t h = engine.ImageHeight();
                const bool widthOk = w == 0 || (w >= ThreadWidth(0) && w < ThreadWidth(kThreads));
                const bool heightOk =
                    h == 0 || (h >= ThreadHeight(0) && h < ThreadHeight(kThreads));
                if (!widthOk || !heightOk) {
                    problem = "image size read as " + std::to_string(w) + " x " + std::to_string(h);
                }
                break;
            }
        }
        return problem;
    }

    // Three regions under one hold of the lock: the whole image, a part inside every image,
    // the whole image again. Both whole-image results must come from the same image.
    std::string RecognizeBatch(const std::shared_ptr<TTestToken>& Token) {
        const TOcrOptions options = RandomOptions();
        const std::vector<TOcrRegion> regions = {
            TOcrRegion::Create("first", TRect{}, options),
            TOcrRegion::Create("part", kCommonSubRegion, options),
            TOcrRegion::Create("again", TRect{}, options),
        };
        const std::vector<TOcrResult> results = FShared.Engine.RecognizeRegions(regions, Token);
        if (results.size() != regions.size()) {
            return std::to_string(results.size()) + " results for " +
                   std::to_string(regions.size()) + " regions";
        }
        for (std::size_t i = 0; i < results.size(); ++i) {
            if (results[i].Name != regions[i].Name) {
                return "result " + std::to_string(i) + " named \"" + results[i].Name + "\"";
            }
            if (std::string problem = CheckPage(results[i], options); !problem.empty()) {
                return problem;
            }
        }
        if (!IsSomeThreadImage(results[0].Bounds) || results[2].Bounds != results[0].Bounds) {
            return "one batch recognised the whole images " + RectText(results[0].Bounds) +
                   " and " + RectText(results[2].Bounds);
        }
        if (results[1].Bounds != kCommonSubRegion) {
            return "bounds " + RectText(results[1].Bounds) + " for the region " +
                   RectText(kCommonSubRegion);
        }
        return {};
    }

    // The scripted page, whole: any text or word from elsewhere means crossed wires.
    std::string CheckPage(TOcrResult Result, const TOcrOptions& Options) {
        FLastResult = std::move(Result);
        if (FLastResult.Text != ScriptedPageText()) {
            return "text \"" + FLastResult.Text + "\"";
        }
        const std::size_t words = Options.CollectWords ? kScriptedWords : 0;
        if (FLastResult.Words.size() != words) {
            return std::to_string(FLastResult.Words.size()) + " words, expected " +
                   std::to_string(words);
        }
        return {};
    }

    static std::string CheckWholeImage(const TOcrResult& Result) {
        if (!IsSomeThreadImage(Result.Bounds)) {
            return "whole-image bounds " + RectText(Result.Bounds) + " match no thread's image";
        }
        return {};
    }

    TShared& FShared;
    const int FThread;
    std::mt19937_64 FRandom;
    const std::vector<std::uint8_t> FEncoded;
    const std::vector<std::uint8_t> FPixels;
    TOcrResult FLastResult;
};

// ---- The test ----

std::uint64_t ChooseSeed() {
    if (const char* text = std::getenv("VANTOR_STRESS_SEED"); text != nullptr && *text != '\0') {
        return std::strtoull(text, nullptr, 10);
    }
    return std::random_device{}();
}

void ScriptFakes(TFakeLibraries& Fakes) {
    FakeTesseract& tesseract = Fakes.Tesseract();
    // No call log and no checksums: at this volume they would only cost time and memory.
    tesseract.frame.quiet = true;
    Fakes.Leptonica().frame.quiet = true;
    tesseract.recognize_sleep_ms = kRecognizeSleepMs;
    tesseract.cancel_polls = kCancelPolls;
    tesseract.mean_confidence = 87;
    Fakes.SetPageText(ScriptedPageText());
    std::vector<TFakeWordScript> words;
    for (int i = 0; i < kScriptedWords; ++i) {
        TFakeWordScript word;
        word.Text = "word" + std::to_string(i);
        word.Box = TFakeBox{10 * i, 5, 10 * i + 8, 15};
        word.Confidence = 90.0F;
        word.PointSize = 10;
        word.BeginsBlock = i == 0;
        word.BeginsParagraph = i == 0;
        word.BeginsLine = i == 0;
        words.push_back(word);
    }
    Fakes.SetWords(words);
}

void PrintFigures(const std::array<TKindFigures, kKindCount>& Totals, int Cancellations,
                  std::chrono::milliseconds Took, std::uint64_t Seed) {
    int calls = 0;
    for (const TKindFigures& kind : Totals) {
        calls += kind.Calls;
    }
    std::printf("stress: %d threads, %d operations (%d each), %lld ms, seed %llu\n", kThreads,
                calls, kOperationsPerThread, static_cast<long long>(Took.count()),
                static_cast<unsigned long long>(Seed));
    std::printf("stress: the canceller stopped %d tokens\n", Cancellations);
    std::printf("%-36s %7s %7s %7s %7s  %s\n", "operation", "calls", "ok", "token", "inside",
                "failures");
    for (std::size_t i = 0; i < kKindCount; ++i) {
        const TKindFigures& kind = Totals[i];
        std::string failures;
        for (const auto& [what, count] : kind.Failures) {
            failures += (failures.empty() ? "" : "; ") + std::to_string(count) + " x " + what;
        }
        std::printf("%-36s %7d %7d %7d %7d  %s\n", kKinds[i].Name, kind.Calls, kind.Succeeded,
                    kind.WithToken, kind.StoppedInside, failures.empty() ? "-" : failures.c_str());
    }
    std::fflush(stdout);
}

TEST(EngineStress, EightThreadsShareOneEngineOnFakes) {
    const std::uint64_t seed = ChooseSeed();
    std::printf("stress: seed %llu (VANTOR_STRESS_SEED=%llu repeats the choices)\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    SCOPED_TRACE("seed " + std::to_string(seed));

    const TTempFolder scratch{"vantor-stress"};
    const std::filesystem::path tessdata = scratch.Path() / "tessdata";
    std::filesystem::create_directories(tessdata);
    std::vector<std::string> files;
    for (int t = 0; t < kThreads; ++t) {
        const std::filesystem::path file =
            scratch.Path() / ("thread" + std::to_string(t) + ".fake");
        WriteFakeImageFile(file, ThreadWidth(t), ThreadHeight(t));
        files.push_back(file.string());
    }

    TFakeLibraries fakes;
    ScriptFakes(fakes);
    auto engine = std::make_unique<TTesseractEngine>(fakes.TesseractPath(), fakes.LeptonicaPath());
    engine->Initialize(tessdata.string(), "eng", TTessEngineMode::temLSTM);

    TCancelBoard board;
    TShared shared{*engine, board, tessdata.string(), files, seed, {}, {}};
    std::vector<TThreadFigures> figures(kThreads);

    std::mutex doneLock;
    std::condition_variable doneChanged;
    int done = 0;
    std::atomic<bool> finished{false};
    std::atomic<int> cancellations{0};

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            TWorker worker(shared, t);
            try {
                worker.Run(figures[static_cast<std::size_t>(t)]);
            } catch (const std::exception& error) {
                // Only the test's own code can get here (every engine call is caught).
                figures[static_cast<std::size_t>(t)].Problems.push_back(
                    "thread " + std::to_string(t) + " stopped: " + error.what());
            }
            {
                std::lock_guard lock(doneLock);
                ++done;
            }
            doneChanged.notify_all();
        });
    }
    std::thread canceller([&] {
        std::mt19937_64 random(seed ^ 0x9E3779B97F4A7C15ull);
        std::uniform_int_distribution<int> pause(0, 1500);
        while (!finished.load()) {
            std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
            if (board.CancelOne(random)) {
                cancellations.fetch_add(1);
            }
        }
    });

    {
        std::unique_lock lock(doneLock);
        if (!doneChanged.wait_for(lock, kWatchdog, [&] { return done == kThreads; })) {
            // A hang: say where every thread stands, then end the process (the threads cannot
            // be joined).
            std::fprintf(stderr, "stress: no end after %lld s, seed %llu\n",
                         static_cast<long long>(kWatchdog.count()),
                         static_cast<unsigned long long>(seed));
            for (std::size_t t = 0; t < kThreads; ++t) {
                const int kind = shared.CurrentKind[t].load();
                std::fprintf(stderr, "stress: thread %zu at operation %d: %s\n", t,
                             shared.Position[t].load(),
                             kind < 0 ? "finished" : kKinds[static_cast<std::size_t>(kind)].Name);
            }
            std::fflush(stderr);
            std::abort();
        }
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    finished = true;
    canceller.join();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);

    std::array<TKindFigures, kKindCount> totals{};
    std::vector<std::string> problems;
    for (const TThreadFigures& thread : figures) {
        for (std::size_t i = 0; i < kKindCount; ++i) {
            const TKindFigures& from = thread.Kinds[i];
            TKindFigures& into = totals[i];
            into.Calls += from.Calls;
            into.WithToken += from.WithToken;
            into.StoppedInside += from.StoppedInside;
            into.Succeeded += from.Succeeded;
            for (const auto& [what, count] : from.Failures) {
                into.Failures[what] += count;
            }
        }
        problems.insert(problems.end(), thread.Problems.begin(), thread.Problems.end());
    }
    PrintFigures(totals, cancellations.load(), took, seed);

    constexpr std::size_t kShown = 20;
    for (std::size_t i = 0; i < std::min(problems.size(), kShown); ++i) {
        ADD_FAILURE() << problems[i];
    }
    EXPECT_TRUE(problems.empty()) << problems.size() << " operations went wrong";

    // The run was no idle one: every kind of operation got through at least once, and tokens
    // stopped recognitions both before and while Tesseract ran.
    int stoppedInside = 0;
    int cancelled = 0;
    for (std::size_t i = 0; i < kKindCount; ++i) {
        EXPECT_GT(totals[i].Succeeded, 0) << kKinds[i].Name << " never succeeded";
        stoppedInside += totals[i].StoppedInside;
        if (const auto found = totals[i].Failures.find(kCancelled);
            found != totals[i].Failures.end()) {
            cancelled += found->second;
        }
    }
    EXPECT_GT(cancelled, 0);
    EXPECT_GT(stoppedInside, 0);

    // Between calls nothing of a recognition is left; after the engine nothing at all.
    const FakeTesseract& tesseract = fakes.Tesseract();
    EXPECT_EQ(tesseract.live_texts, 0);
    EXPECT_EQ(tesseract.live_iterators, 0);
    EXPECT_EQ(tesseract.live_monitors, 0);
    EXPECT_EQ(tesseract.frame.invalid_calls, 0);
    EXPECT_EQ(fakes.Leptonica().frame.invalid_calls, 0);
    engine.reset();
    EXPECT_TRUE(fakes.AllReleased());
}

}  // namespace
}  // namespace vantor::test
