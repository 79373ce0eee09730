// SPDX-License-Identifier: Apache-2.0
// How long a request to stop may go unseen: Tesseract asks the token (and watches the
// deadline) only while it recognises words, not during page layout analysis, which comes
// first. This program builds dense A4 pages (testdata/eurotext.tif, a 300 dpi scan, tiled
// two across and four down; for 600 dpi every pixel doubled) and recognises them with the
// real libraries of the runtime folder, deu+eng, one OpenMP thread, with a token that notes
// when it is asked. It prints, as the median of a few runs, in wall-clock time and in the
// processor time of the recognising thread (which on a shared machine leaves out other
// programs' turns):
//   first question  from the call until Tesseract first asks the token: thresholding and
//                   layout analysis, during which a request to stop goes unseen
//   longest gap     the longest time between two later questions, while words are recognised
//   whole page      the whole recognition (psmAuto)
//
// Usage: layout_granularity [runs]   (default 3)
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "tests/real/leptonica_pixels.h"
#include "vantor/ocr/engine.h"

namespace {

using namespace vantor::ocr;
using TClock = std::chrono::steady_clock;

struct TPage {
    std::vector<std::uint8_t> Pixels;  // Gray8, stride = width
    std::int32_t Width = 0;
    std::int32_t Height = 0;
};

// An A4 page at `Dpi` (300 or 600): the 300 dpi source tiled 2 x 4 on white, each source pixel
// repeated Dpi / 300 times in both directions, from a margin of 2 % of the page.
TPage A4Page(const vantor::test::TRawImage& Source, int Dpi) {
    const int scale = Dpi / 300;
    TPage page;
    page.Width = 2480 * scale;   // 210 mm
    page.Height = 3508 * scale;  // 297 mm
    page.Pixels.assign(static_cast<std::size_t>(page.Width) * static_cast<std::size_t>(page.Height),
                       0xFF);
    const int tileWidth = Source.Width * scale;
    const int tileHeight = Source.Height * scale;
    const int left = page.Width / 50;
    const int top = page.Height / 50;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 2; ++column) {
            const int x0 = left + column * tileWidth;
            const int y0 = top + row * tileHeight;
            for (int y = 0; y < tileHeight && y0 + y < page.Height; ++y) {
                const std::uint8_t* from =
                    Source.Pixels.data() + static_cast<std::ptrdiff_t>(y / scale) * Source.Stride;
                std::uint8_t* to =
                    page.Pixels.data() + static_cast<std::ptrdiff_t>(y0 + y) * page.Width + x0;
                for (int x = 0; x < tileWidth && x0 + x < page.Width; ++x) {
                    to[x] = from[x / scale];
                }
            }
        }
    }
    return page;
}

// Processor time of the calling thread, in milliseconds: on a shared machine the wall clock
// also counts other programs' turns. Tesseract runs on the calling thread (one OpenMP thread).
double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

double Ms(TClock::duration Duration) {
    return std::chrono::duration<double, std::milli>(Duration).count();
}

// Notes the wall and processor time of every question; never asks to stop.
class TStopwatchToken final : public IOcrCancellation {
  public:
    bool IsCancellationRequested() override {
        Wall.push_back(TClock::now());
        Cpu.push_back(ThreadCpuMs());
        return false;
    }
    std::vector<TClock::time_point> Wall;
    std::vector<double> Cpu;
};

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

struct TFigures {
    std::vector<double> FirstQuestion, LongestGap, Whole;
    std::vector<double> FirstQuestionCpu, LongestGapCpu, WholeCpu;
    std::size_t Questions = 0;
    std::size_t Words = 0;
};

void Measure(TTesseractEngine& Engine, const TPage& Page, TFigures& Figures) {
    Engine.LoadPixels(Page.Pixels, Page.Width, Page.Height, 1, Page.Width, 300);

    const auto token = std::make_shared<TStopwatchToken>();
    const auto start = TClock::now();
    const double startCpu = ThreadCpuMs();
    const TOcrResult result = Engine.Recognize(TOcrOptions{}, token);
    Figures.Whole.push_back(Ms(TClock::now() - start));
    Figures.WholeCpu.push_back(ThreadCpuMs() - startCpu);
    // The engine asks first, before Tesseract starts, and last, after it returned.
    const std::vector<TClock::time_point>& wall = token->Wall;
    const std::vector<double>& cpu = token->Cpu;
    if (wall.size() < 3) {
        std::fprintf(stderr, "the token was asked only %zu times\n", wall.size());
        std::exit(1);
    }
    Figures.FirstQuestion.push_back(Ms(wall[1] - start));
    Figures.FirstQuestionCpu.push_back(cpu[1] - startCpu);
    double longest = 0;
    double longestCpu = 0;
    for (std::size_t i = 2; i + 1 < wall.size(); ++i) {
        longest = std::max(longest, Ms(wall[i] - wall[i - 1]));
        longestCpu = std::max(longestCpu, cpu[i] - cpu[i - 1]);
    }
    Figures.LongestGap.push_back(longest);
    Figures.LongestGapCpu.push_back(longestCpu);
    Figures.Questions = wall.size();
    Figures.Words = result.Words.size();
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    LimitTesseractThreads(1);
    const std::string runtime = VANTOR_RUNTIME_DIR;
    const std::string tesseract = runtime + "/" VANTOR_TOOL_TESSERACT_FILE;
    const std::string leptonica = runtime + "/" VANTOR_TOOL_LEPTONICA_FILE;
    const vantor::test::TRawImage source = vantor::test::DecodeWithLeptonica(
        leptonica, std::string(VANTOR_TESTDATA_DIR) + "/eurotext.tif", 1, 0);

    TTesseractEngine engine(tesseract, leptonica);
    engine.Initialize(runtime + "/tessdata", "deu+eng", TTessEngineMode::temLSTM);
    std::printf("milliseconds, median of %d runs: wall clock / processor time of the thread\n",
                runs);
    std::printf("%-22s %15s %15s %15s %9s %6s\n", "page", "first question", "longest gap",
                "whole page", "questions", "words");
    for (const int dpi : {300, 600}) {
        const TPage page = A4Page(source, dpi);
        TFigures figures;
        for (int run = 0; run < runs; ++run) {
            Measure(engine, page, figures);
        }
        char name[64];
        std::snprintf(name, sizeof name, "A4 %d dpi %dx%d", dpi, page.Width, page.Height);
        std::printf("%-22s %7.0f /%6.0f %7.0f /%6.0f %7.0f /%6.0f %9zu %6zu\n", name,
                    Median(figures.FirstQuestion), Median(figures.FirstQuestionCpu),
                    Median(figures.LongestGap), Median(figures.LongestGapCpu),
                    Median(figures.Whole), Median(figures.WholeCpu), figures.Questions,
                    figures.Words);
    }
    return 0;
}
