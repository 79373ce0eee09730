// SPDX-License-Identifier: Apache-2.0
// In-process benchmarks of the engine.
//
//   Fake libraries: the engine's own cost with Tesseract taken out of the picture.
//     BM_CollectWords        word collection over a page of 100,000 words
//     BM_LoadPixelsA4Rgb24   LoadPixels of an A4 page at 300 dpi (26 MB), beside BM_Memcpy
//   Real libraries (the runtime folder's copies, one OpenMP thread):
//     BM_PagesOneEngine      small pages through one engine, reused
//     BM_PagesPerThread      the same with one engine per thread on 1 and 2 threads
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_images.h"
#include "tests/support/fake_libraries.h"
#include "tests/support/test_files.h"
#include "vantor/ocr/engine.h"

namespace {

using namespace vantor::ocr;
using vantor::test::TFakeLibraries;
using vantor::test::TFakeWordScript;

constexpr int kA4Width = 2480;   // 210 mm at 300 dpi
constexpr int kA4Height = 3508;  // 297 mm at 300 dpi

// The benchmarks' own temporary folder, removed when the program ends.
const vantor::test::TTempFolder& Scratch() {
    static const vantor::test::TTempFolder folder{"vantor-bench"};
    return folder;
}

std::string TempTessdata() {
    return Scratch().Folder("tessdata").string();
}

// A page of 16 words cycled `repeat` times: 16 * repeat word positions.
void ScriptPage(TFakeLibraries& fakes, int repeat) {
    std::vector<TFakeWordScript> words;
    for (int i = 0; i < 16; ++i) {
        TFakeWordScript word;
        word.Text = "word" + std::to_string(i);
        word.Box = {{10 * i, 20, 10 * i + 8, 30}};
        word.Confidence = 90.5F;
        word.PointSize = 12;
        word.BeginsBlock = i == 0;
        word.BeginsParagraph = i % 8 == 0;
        word.BeginsLine = i % 4 == 0;
        words.push_back(word);
    }
    fakes.SetWords(words);
    fakes.Tesseract().word_repeat = repeat;
    // Without the fake's call log, which would otherwise dominate the figure.
    fakes.Tesseract().frame.quiet = true;
}

void BM_CollectWords(benchmark::State& state) {
    TFakeLibraries fakes;
    const int words = static_cast<int>(state.range(0));
    ScriptPage(fakes, words / 16);
    TTesseractEngine engine(fakes.TesseractPath(), fakes.LeptonicaPath());
    engine.Initialize(TempTessdata(), "eng", TTessEngineMode::temLSTM);
    const std::vector<std::uint8_t> pixel(1, 255);
    engine.LoadPixels(pixel, 1, 1, 1, 1);
    const TOcrOptions options = TOcrOptions::Default();
    for (auto _ : state) {
        TOcrResult result = engine.Recognize(options);
        benchmark::DoNotOptimize(result.Words.data());
        if (result.Words.size() != static_cast<std::size_t>(words)) {
            state.SkipWithError("wrong word count");
        }
    }
    state.SetItemsProcessed(state.iterations() * words);
}
BENCHMARK(BM_CollectWords)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LoadPixelsA4Rgb24(benchmark::State& state) {
    TFakeLibraries fakes;
    fakes.Tesseract().frame.quiet = true;
    TTesseractEngine engine(fakes.TesseractPath(), fakes.LeptonicaPath());
    engine.Initialize(TempTessdata(), "eng", TTessEngineMode::temLSTM);
    const int stride = kA4Width * 3;
    const std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * kA4Height, 128);
    for (auto _ : state) {
        engine.LoadPixels(pixels, kA4Width, kA4Height, 3, stride, 300);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pixels.size()));
}
BENCHMARK(BM_LoadPixelsA4Rgb24)->Unit(benchmark::kMillisecond);

// What a plain copy of the same bytes into a fresh buffer costs on this machine.
void BM_Memcpy(benchmark::State& state) {
    const std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kA4Width) * 3 * kA4Height, 128);
    for (auto _ : state) {
        std::vector<std::uint8_t> copy(pixels.begin(), pixels.end());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pixels.size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// ---- Real libraries ----

std::string RuntimeFile(const char* name) {
    return std::string(VANTOR_RUNTIME_DIR) + "/" + name;
}

std::unique_ptr<TTesseractEngine> RealEngine() {
    auto engine = std::make_unique<TTesseractEngine>(RuntimeFile(VANTOR_TOOL_TESSERACT_FILE),
                                                     RuntimeFile(VANTOR_TOOL_LEPTONICA_FILE));
    engine->Initialize(VANTOR_TESSDATA_DIR, "deu+eng", TTessEngineMode::temLSTM);
    return engine;
}

// A blank 8 x 8 grey page: recognising it costs next to nothing, so what remains is the
// fixed cost of a page, which a reused engine does not pay again.
std::string BlankPage() {
    const std::filesystem::path file = Scratch() / "blank.pgm";
    vantor::test::WriteFile(file, "P5\n8 8\n255\n" + std::string(64, '\xFF'));
    return file.string();
}

const std::string& Page(std::int64_t index) {
    static const std::string pages[] = {std::string(VANTOR_TESTDATA_DIR) + "/phototest.tif",
                                        BlankPage()};
    return pages[index];
}

// One engine per thread, each recognising the same page over and over.
void BM_PagesPerThread(benchmark::State& state) {
    static std::vector<std::unique_ptr<TTesseractEngine>> engines;
    if (state.thread_index() == 0) {
        engines.clear();
        for (int i = 0; i < state.threads(); ++i) {
            engines.push_back(RealEngine());
        }
    }
    // Google Benchmark starts every thread's loop together, after the set-up above.
    const std::string& page = Page(state.range(0));
    state.SetLabel(std::filesystem::path(page).filename().string());
    TOcrOptions options = TOcrOptions::Default();
    for (auto _ : state) {
        TTesseractEngine& engine = *engines[static_cast<std::size_t>(state.thread_index())];
        benchmark::DoNotOptimize(engine.RecognizeFile(page, options, 300).Words.size());
    }
    state.SetItemsProcessed(state.iterations());
    // Every thread has left its loop: the engines go before Tesseract's own statics do.
    if (state.thread_index() == 0) {
        engines.clear();
    }
}
BENCHMARK(BM_PagesPerThread)
    ->ArgName("page")
    ->Arg(0)
    ->Arg(1)
    ->Threads(1)
    ->Threads(2)
    ->UseRealTime()
    ->MinTime(5.0)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // One OpenMP thread per page, as the tool runs it; must precede loading Tesseract.
    LimitTesseractThreads(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
