// SPDX-License-Identifier: Apache-2.0
// The engine against the installed Tesseract 5 and Leptonica, on the scanned test pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/real/leptonica_pixels.h"
#include "tests/real/real_support.h"
#include "tests/support/floating_point_state.h"
#include "tests/support/loaded_library.h"
#include "tests/support/test_token.h"
#include "vantor/ocr/engine.h"

namespace vantor::test {
namespace {

using ocr::ETesseractCancelled;
using ocr::ETesseractError;
using ocr::ETesseractTimeout;
using ocr::TOcrOptions;
using ocr::TOcrResult;
using ocr::TOcrWord;
using ocr::TRect;
using ocr::TTessEngineMode;
using ocr::TTesseractEngine;

constexpr char kLanguages[] = "deu+eng";
constexpr std::int32_t kDPI = 300;

std::string RectText(const TRect& Rect) {
    return std::to_string(Rect.Left) + " " + std::to_string(Rect.Top) + " " +
           std::to_string(Rect.Right) + " " + std::to_string(Rect.Bottom);
}

// "left top right bottom text" per word: what must agree between two ways to one page.
std::vector<std::string> BoxesAndTexts(const std::vector<TOcrWord>& Words) {
    std::vector<std::string> lines;
    for (const TOcrWord& word : Words) {
        lines.push_back(RectText(word.Bounds) + " " + word.Text);
    }
    return lines;
}

// Every field of every word, the confidence to the last bit.
std::vector<std::string> FullWords(const std::vector<TOcrWord>& Words) {
    std::vector<std::string> lines;
    for (const TOcrWord& word : Words) {
        char confidence[32];
        std::snprintf(confidence, sizeof confidence, "%a", static_cast<double>(word.Confidence));
        lines.push_back(
            RectText(word.Bounds) + " " + confidence + " pt" + std::to_string(word.FontPointSize) +
            " b" + std::to_string(word.BlockIndex) + " p" + std::to_string(word.ParagraphIndex) +
            " l" + std::to_string(word.LineIndex) + " " + word.Text);
    }
    return lines;
}

std::vector<std::string> Texts(const std::vector<TOcrWord>& Words) {
    std::vector<std::string> texts;
    for (const TOcrWord& word : Words) {
        texts.push_back(word.Text);
    }
    return texts;
}

std::vector<std::string> WhitespaceTokens(const std::string& Text) {
    std::istringstream in(Text);
    std::vector<std::string> tokens;
    for (std::string token; in >> token;) {
        tokens.push_back(token);
    }
    return tokens;
}

// The edits (insertions, deletions, substitutions of a byte) that turn `Recognised` into
// `Transcript`, per byte of the transcript, both read as words separated by single spaces.
double CharacterErrorRate(const std::string& Recognised, const std::string& Transcript) {
    const auto joined = [](const std::string& Text) {
        std::string line;
        for (const std::string& token : WhitespaceTokens(Text)) {
            line += (line.empty() ? "" : " ") + token;
        }
        return line;
    };
    const std::string from = joined(Recognised);
    const std::string to = joined(Transcript);
    std::vector<std::size_t> previous(to.size() + 1);
    std::vector<std::size_t> current(to.size() + 1);
    for (std::size_t j = 0; j <= to.size(); ++j) {
        previous[j] = j;
    }
    for (std::size_t i = 1; i <= from.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= to.size(); ++j) {
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1,
                                   previous[j - 1] + (from[i - 1] == to[j - 1] ? 0 : 1)});
        }
        std::swap(previous, current);
    }
    return static_cast<double>(previous[to.size()]) / static_cast<double>(to.size());
}

bool Contains(const TRect& Outer, const TRect& Inner) {
    return Inner.Left >= Outer.Left && Inner.Top >= Outer.Top && Inner.Right <= Outer.Right &&
           Inner.Bottom <= Outer.Bottom && !Inner.IsEmpty();
}

// ---- Loading ----

TEST(RealLoading, InitializesWithCandidateNamesAndWithFullPaths) {
    struct TCase {
        const char* Name;
        std::string Tesseract;
        std::string Leptonica;
    };
    const TCase cases[] = {
        // Empty names: the built-in candidates. On Linux this program's folder holds no
        // library, so they come from the system's library search; on Windows the program
        // sits in the tool's folder, where the search starts.
        {"candidates", "", ""},
        // The tool's runtime copies, each named by its full path.
        {"full paths", RuntimeTesseract(), RuntimeLeptonica()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTesseractEngine engine(c.Tesseract, c.Leptonica);
        engine.Initialize(RuntimeTessdata(), kLanguages, TTessEngineMode::temLSTM);
        EXPECT_TRUE(engine.Initialized());
        EXPECT_TRUE(engine.Version().starts_with("5.")) << engine.Version();
        engine.LoadFile(PagePath("phototest"), kDPI);  // the first encoded image loads Leptonica
        EXPECT_EQ(engine.ImageWidth(), 640);
        EXPECT_EQ(engine.ImageHeight(), 480);
    }
}

TEST(RealLoading, UnknownLanguageClosesTheEngineButKeepsTheLibrary) {
    TTesseractEngine engine(RuntimeTesseract(), RuntimeLeptonica());
    // The message quotes the folder exactly as passed, not its normalised full path.
    const std::string dataPath = (RuntimeDir() / "." / "tessdata").string();
    engine.Initialize(dataPath, kLanguages, TTessEngineMode::temLSTM);
    engine.LoadFile(PagePath("phototest"), kDPI);

    ExpectThrowMessage<ETesseractError>(
        [&] { engine.Initialize(dataPath, "xyz", TTessEngineMode::temLSTM); },
        "Tesseract initialization failed. Check traineddata, language xyz and engine mode. "
        "Data: " +
            dataPath);
    EXPECT_FALSE(engine.Initialized());
    EXPECT_EQ(engine.ImageWidth(), 0);
    EXPECT_TRUE(engine.Version().starts_with("5.")) << engine.Version();
    ExpectThrowMessage<ETesseractError>([&] { engine.LoadFile(PagePath("phototest"), kDPI); },
                                        "Initialize Tesseract before loading an image");

    engine.Initialize(dataPath, kLanguages, TTessEngineMode::temLSTM);
    EXPECT_TRUE(engine.Initialized());
}

// Tesseract itself reports success for a list of which only the first language loaded; the
// engine names what is missing and stays closed.
TEST(RealLoading, ALanguageMissingFromTheDataFolderFailsInitialisation) {
    TTesseractEngine engine(RuntimeTesseract(), RuntimeLeptonica());
    const std::string dataPath = RuntimeTessdata();
    struct TCase {
        const char* Languages;
        const char* Message;
    };
    const TCase cases[] = {
        // The tool's runtime folder holds deu and eng only.
        {"deu+fra", "Tesseract initialization failed. Missing traineddata for language fra. "},
        {"eng+xyz", "Tesseract initialization failed. Missing traineddata for language xyz. "},
        {"xyz+eng", "Tesseract initialization failed. Missing traineddata for language xyz. "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Languages);
        engine.Initialize(dataPath, "eng", TTessEngineMode::temLSTM);
        ExpectThrowMessage<ETesseractError>(
            [&] { engine.Initialize(dataPath, c.Languages, TTessEngineMode::temLSTM); },
            std::string(c.Message) + "Data: " + dataPath);
        EXPECT_FALSE(engine.Initialized());
    }
    engine.Initialize(dataPath, "eng+deu", TTessEngineMode::temLSTM);
    EXPECT_TRUE(engine.Initialized());
}

// A Tesseract loaded by full path takes the Leptonica beside it, not the system's nor the one
// beside this program (on Windows the tool's folder holds both), so a folder that carries
// both libraries is used as a whole.
TEST(RealLoading, RootedTesseractBindsToTheLeptonicaBesideIt) {
    const TTempFolder folder;
    const std::string tesseract = (folder / VANTOR_TOOL_TESSERACT_FILE).string();
    const std::string leptonica = (folder / VANTOR_TOOL_LEPTONICA_FILE).string();
    std::filesystem::copy_file(RuntimeTesseract(), tesseract);
    std::filesystem::copy_file(RuntimeLeptonica(), leptonica);

    TTesseractEngine engine(tesseract, leptonica);
    engine.Initialize(RuntimeTessdata(), "eng", TTessEngineMode::temLSTM);
    // Only Tesseract has been asked for; its dependency is the copy beside it, not the
    // tool's.
    EXPECT_TRUE(IsLibraryLoaded(leptonica));
    EXPECT_FALSE(IsLibraryLoaded(RuntimeLeptonica()));
}

// ---- Floating-point state ----

// Tesseract's own arithmetic runs into exceptions a host may have unmasked: unless the engine
// masks them around its calls the run traps, and the host must get its own state back after
// every call.
TEST(RealFloatingPoint, ARecognitionUnderUnmaskedExceptionsRunsAndRestoresTheState) {
    if (!fp::kExamined) {
        GTEST_SKIP() << "the exception-mask register is only examined on x86-64";
    }
    // Every exception unmasked but precision, which ordinary code raises all the time, and
    // rounding toward zero.
    constexpr std::uint32_t kCaller = fp::kPrecisionMask | fp::kRoundTowardZero;
    TTesseractEngine engine(RuntimeTesseract(), RuntimeLeptonica());
    TOcrResult result;
    const struct {
        const char* Comment;
        std::function<void()> Call;
    } steps[] = {
        {"Initialize",
         [&] { engine.Initialize(RuntimeTessdata(), kLanguages, TTessEngineMode::temLSTM); }},
        {"LoadFile", [&] { engine.LoadFile(PagePath("phototest"), kDPI); }},
        {"Recognize", [&] { result = engine.Recognize(TOcrOptions::Default()); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Comment);
        const std::uint32_t after = fp::RunAsCaller(kCaller, step.Call);
        EXPECT_EQ(after, kCaller) << std::hex << after;
    }
    // The page was read for real, not given up on.
    const std::vector<std::string> texts = Texts(result.Words);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "quick"), texts.end());
}

// ---- Recognition ----

// One engine for the suite. Each page is recognised whole at most once per program run, when
// a test first asks for it, and kept for the tests to compare against; ctest runs every test
// in a process of its own, so only the pages a test asks for cost time. Page() loads an image
// of its own, so tests ask for their pages before they load what they work on.
class RealRecognition : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        FEngine = std::make_unique<TTesseractEngine>(RuntimeTesseract(), RuntimeLeptonica());
        FEngine->Initialize(RuntimeTessdata(), kLanguages, TTessEngineMode::temLSTM);
    }
    static void TearDownTestSuite() {
        FEngine.reset();
        FPages.clear();
    }

    static TTesseractEngine& Engine() { return *FEngine; }
    static const TOcrResult& Page(const std::string& Name) {
        if (const auto found = FPages.find(Name); found != FPages.end()) {
            return found->second;
        }
        FEngine->LoadFile(PagePath(Name), kDPI);
        return FPages.emplace(Name, FEngine->Recognize(TOcrOptions::Default())).first->second;
    }

  private:
    static inline std::unique_ptr<TTesseractEngine> FEngine;
    static inline std::map<std::string, TOcrResult> FPages;
};

TEST_F(RealRecognition, PagesGiveTheirWordsInsideTheImage) {
    struct TCase {
        const char* Name;
        TRect Image;
        std::vector<std::string> Words;
        std::vector<std::string> Lines;
    };
    const TCase cases[] = {
        {"phototest",
         {0, 0, 640, 480},
         {"quick", "brown", "dog", "jumped", "lazy", "fox.", "12", "point"},
         {"This is a lot of 12 point text to test the", "The quick brown dog jumped over the"}},
        // Umlauts and typographic quotes come out of "deu+eng" as UTF-8.
        {"eurotext",
         {0, 0, 1024, 800},
         {"[brown]", "\u201Eschnelle\u201D", "Fuchs", "\u00FCber", "Hund.", "\u00ABrapide\u00BB"},
         {"Der \u201Eschnelle\u201D braune Fuchs springt",
          "\u00FCber den faulen Hund. Le renard brun"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TOcrResult& result = Page(c.Name);
        EXPECT_EQ(RectText(result.Bounds), RectText(c.Image));
        EXPECT_GE(result.Confidence, 0);
        EXPECT_LE(result.Confidence, 100);
        ASSERT_FALSE(result.Words.empty());
        for (const TOcrWord& word : result.Words) {
            SCOPED_TRACE(RectText(word.Bounds) + " " + word.Text);
            EXPECT_FALSE(word.Text.empty());
            EXPECT_TRUE(Contains(c.Image, word.Bounds));
            EXPECT_GE(word.Confidence, 0.0F);
            EXPECT_LE(word.Confidence, 100.0F);
        }
        const std::vector<std::string> texts = Texts(result.Words);
        for (const std::string& expected : c.Words) {
            EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;
        }
        for (const std::string& line : c.Lines) {
            EXPECT_NE(result.Text.find(line + "\n"), std::string::npos) << line;
        }
        // The text is made of exactly the words, in the same order.
        EXPECT_EQ(WhitespaceTokens(result.Text), texts);
    }
}

TEST_F(RealRecognition, RawPixelsGiveTheWordsOfTheEncodedFile) {
    struct TCase {
        const char* Name;
        std::int32_t BytesPerPixel;
        std::int32_t Padding;  // extra bytes at the end of each row, filled with junk
    };
    const TCase cases[] = {
        {"Gray8", 1, 0},
        // An odd stride: rows must be taken at the stride, not at width times three.
        {"RGB24", 3, 5},
        {"RGBA32", 4, 0},
    };
    const std::string page = "phototest";
    const std::vector<std::string> expected = BoxesAndTexts(Page(page).Words);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRawImage raw =
            DecodeWithLeptonica(RuntimeLeptonica(), PagePath(page), c.BytesPerPixel, c.Padding);
        Engine().LoadPixels(raw.Pixels, raw.Width, raw.Height, raw.BytesPerPixel, raw.Stride, kDPI);
        EXPECT_EQ(BoxesAndTexts(Engine().Recognize(TOcrOptions::Default()).Words), expected);
    }
}

// A page turned by 3 degrees reads badly; straightened by Leptonica's skew finder it reads as
// the upright page does, encoded or as raw pixels, and keeps its size.
TEST_F(RealRecognition, AStraightenedPageReadsAsTheUprightOne) {
    const std::string page = "phototest";
    const std::string transcript = ReadFile(TestdataDir() / "phototest.txt");
    const double upright = CharacterErrorRate(Page(page).Text, transcript);
    EXPECT_LT(upright, 0.02);
    const std::vector<std::uint8_t> turned =
        TurnedWithLeptonica(RuntimeLeptonica(), PagePath(page), 3, TEncoding::Png, 0);
    struct TCase {
        const char* Name;
        std::int32_t BytesPerPixel;  // raw pixels; 0: the encoded page
    };
    const TCase cases[] = {{"PNG", 0}, {"Gray8", 1}, {"RGB24", 3}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto load = [&] {
            if (c.BytesPerPixel == 0) {
                Engine().LoadEncodedImage(turned, kDPI);
                return;
            }
            const TRawImage raw =
                DecodeWithLeptonica(RuntimeLeptonica(), PagePath(page), c.BytesPerPixel, 3, 3);
            Engine().LoadPixels(raw.Pixels, raw.Width, raw.Height, raw.BytesPerPixel, raw.Stride,
                                kDPI);
        };
        load();
        const double skewed =
            CharacterErrorRate(Engine().Recognize(TOcrOptions{}).Text, transcript);
        EXPECT_GT(skewed, 0.2);
        load();
        const float angle = Engine().DeskewImage();
        // Leptonica answers the clockwise angle that straightens the page: back by 3 degrees.
        EXPECT_NEAR(angle, -3, 0.2);
        EXPECT_EQ(Engine().ImageWidth(), 640);
        EXPECT_EQ(Engine().ImageHeight(), 480);
        const TOcrResult straightened = Engine().Recognize(TOcrOptions{});
        const double error = CharacterErrorRate(straightened.Text, transcript);
        EXPECT_LT(error, upright + 0.02);
        for (const TOcrWord& word : straightened.Words) {
            EXPECT_TRUE(Contains(straightened.Bounds, word.Bounds)) << word.Text;
        }
    }
    // An upright page has no skew to find: it stays as it is.
    Engine().LoadFile(PagePath(page), kDPI);
    EXPECT_EQ(Engine().DeskewImage(), 0);
    EXPECT_EQ(BoxesAndTexts(Engine().Recognize(TOcrOptions::Default()).Words),
              BoxesAndTexts(Page(page).Words));
}

TEST_F(RealRecognition, StreamGivesTheResultOfTheFile) {
    const TOcrResult& expected = Page("eurotext");
    const std::string file = PagePath("eurotext");
    std::ifstream in(file, std::ios::binary);
    Engine().LoadStream(&in, kDPI);
    EXPECT_EQ(static_cast<std::uintmax_t>(in.tellg()), std::filesystem::file_size(file));

    const TOcrResult result = Engine().Recognize(TOcrOptions::Default());
    EXPECT_EQ(result.Text, expected.Text);
    EXPECT_EQ(result.Confidence, expected.Confidence);
    EXPECT_EQ(RectText(result.Bounds), RectText(expected.Bounds));
    EXPECT_EQ(FullWords(result.Words), FullWords(expected.Words));
}

TEST_F(RealRecognition, EachPageOfATwoPageFileGivesThatPagesWords) {
    const std::string file = PagePath("twopages");
    const char* const pages[] = {"phototest", "eurotext"};
    for (std::int32_t page = 0; page < 2; ++page) {
        SCOPED_TRACE(pages[page]);
        Engine().LoadFile(file, kDPI, page);
        EXPECT_EQ(Engine().PageCount(), 2);
        const TOcrResult result = Engine().Recognize(TOcrOptions::Default());
        EXPECT_EQ(result.Text, Page(pages[page]).Text);
        EXPECT_EQ(FullWords(result.Words), FullWords(Page(pages[page]).Words));
    }
    ExpectThrowMessage<ocr::EArgumentOutOfRangeException>(
        [&] { Engine().LoadFile(file, kDPI, 2); }, "Page 2 is out of range: the image has 2 pages");
}

TEST_F(RealRecognition, RectangleAroundOneLineGivesThatLine) {
    const TOcrResult& page = Page("eurotext");
    const auto fuchs = std::find_if(page.Words.begin(), page.Words.end(),
                                    [](const TOcrWord& word) { return word.Text == "Fuchs"; });
    ASSERT_NE(fuchs, page.Words.end());
    std::vector<TOcrWord> line;
    std::copy_if(page.Words.begin(), page.Words.end(), std::back_inserter(line),
                 [&](const TOcrWord& word) { return word.LineIndex == fuchs->LineIndex; });

    // The line's words with a margin, which stops short of the lines above and below.
    constexpr std::int32_t kMargin = 6;
    TRect rect = line.front().Bounds;
    for (const TOcrWord& word : line) {
        rect.Left = std::min(rect.Left, word.Bounds.Left);
        rect.Top = std::min(rect.Top, word.Bounds.Top);
        rect.Right = std::max(rect.Right, word.Bounds.Right);
        rect.Bottom = std::max(rect.Bottom, word.Bounds.Bottom);
    }
    const TRect tight = rect;
    rect = {std::max(0, rect.Left - kMargin), std::max(0, rect.Top - kMargin),
            std::min(page.Bounds.Right, rect.Right + kMargin),
            std::min(page.Bounds.Bottom, rect.Bottom + kMargin)};
    for (const TOcrWord& word : page.Words) {
        if (word.LineIndex == fuchs->LineIndex) {
            continue;
        }
        if (word.Bounds.Bottom <= tight.Top) {
            rect.Top = std::max(rect.Top, word.Bounds.Bottom);
        } else if (word.Bounds.Top >= tight.Bottom) {
            rect.Bottom = std::min(rect.Bottom, word.Bounds.Top);
        }
    }

    Engine().LoadFile(PagePath("eurotext"), kDPI);
    const TOcrResult result = Engine().RecognizeRegion(rect, TOcrOptions::Default());
    EXPECT_EQ(RectText(result.Bounds), RectText(rect));
    EXPECT_EQ(Texts(result.Words), Texts(line));
    for (const TOcrWord& word : result.Words) {
        // Boxes are in the coordinates of the whole image.
        EXPECT_TRUE(Contains(rect, word.Bounds)) << RectText(word.Bounds) << " " << word.Text;
    }
}

TEST_F(RealRecognition, DeadlineOfOneMillisecondStopsAFullPage) {
    Engine().LoadFile(PagePath("eurotext"), kDPI);
    TOcrOptions options = TOcrOptions::Default();
    options.TimeoutMS = 1;
    ExpectThrowMessage<ETesseractTimeout>([&] { Engine().Recognize(options); },
                                          "OCR deadline exceeded");
}

// A token that calls the engine from inside Tesseract, as a host's token does when it pumps
// an event loop whose Cancel button closes the engine.
class TCallingToken final : public ocr::IOcrCancellation {
  public:
    explicit TCallingToken(std::function<void()> Call) : FCall(std::move(Call)) {}
    bool IsCancellationRequested() override {
        // The first question comes before Tesseract starts, the next ones from inside it.
        if (++FAsked >= 2) {
            FCall();
        }
        return false;
    }

  private:
    std::function<void()> FCall;
    int FAsked = 0;
};

TEST_F(RealRecognition, ATokenClosingOrClearingTheEngineStopsItAndTheEngineWorksOn) {
    const TOcrResult& expected = Page("phototest");
    for (const bool close : {true, false}) {
        SCOPED_TRACE(close ? "Close" : "ClearImage");
        Engine().LoadFile(PagePath("eurotext"), kDPI);
        const auto token = std::make_shared<TCallingToken>([close] {
            if (close) {
                Engine().Close();
            } else {
                Engine().ClearImage();
            }
        });

        ExpectThrowMessage<ETesseractCancelled>(
            [&] { Engine().Recognize(TOcrOptions::Default(), token); }, "OCR cancelled");

        EXPECT_EQ(Engine().Initialized(), !close);
        EXPECT_EQ(Engine().ImageWidth(), 0);
        if (close) {
            Engine().Initialize(RuntimeTessdata(), kLanguages, TTessEngineMode::temLSTM);
        }
        Engine().LoadFile(PagePath("phototest"), kDPI);
        EXPECT_EQ(Engine().Recognize(TOcrOptions::Default()).Text, expected.Text);
    }
}

TEST_F(RealRecognition, TokenSetFromAnotherThreadStopsRecognition) {
    const std::int64_t wholePageMS = Page("eurotext").ElapsedMS;
    Engine().LoadFile(PagePath("eurotext"), kDPI);
    const auto token = std::make_shared<TTestToken>();
    // The engine asks once before it calls into Tesseract; the next question comes from
    // inside the running recognition, and that is when the other thread cancels.
    std::thread canceller([token] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (token->Asked() < 2 && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        token->Request();
    });
    const auto start = std::chrono::steady_clock::now();
    ExpectThrowMessage<ETesseractCancelled>(
        [&] { Engine().Recognize(TOcrOptions::Default(), token); }, "OCR cancelled");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
    canceller.join();
    EXPECT_GE(token->Asked(), 2);
    // A behaviour check, not a speed check: the page was left unfinished, so the run ended
    // before a whole recognition of the page had taken.
    EXPECT_LT(took, wholePageMS);
}

}  // namespace
}  // namespace vantor::test
