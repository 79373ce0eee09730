// SPDX-License-Identifier: Apache-2.0
// What initialisation variables save at Initialize and what they change in the words, with
// the real libraries of the runtime folder (deu+eng, LSTM, one OpenMP thread). For each row:
// the median wall-clock time of `runs` first Initialize calls (default 7), each of a new
// isolated engine, so that each runs in a new process as the tool's workers do (Tesseract
// keeps the dictionaries it loaded for the whole process: a second Initialize in the same
// process would not load them again), the worker's start included; how many words of the test
// pages (testdata/*.tif, every page, 300 dpi) Tesseract found in its dictionary; and whether
// every word line (box, confidence, text) is byte for byte the baseline's.
//
// Usage: init_settings [runs]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "vantor/ocr/engine.h"
#include "vantor/ocr/isolated_engine.h"
#include "vantor/ocr/ocr_pool.h"
#include "vantor/ocr/settings.h"

namespace {

using namespace vantor::ocr;
using TClock = std::chrono::steady_clock;

const std::string kRuntime = VANTOR_RUNTIME_DIR "/";
const std::string kTestdata = VANTOR_TESTDATA_DIR "/";

struct TRow {
    const char* Name;
    std::vector<TOcrVariable> Variables;
    // Tesseract loads no recogniser with it: nothing to recognise.
    bool Recognises = true;
};

TOcrSettings Settings(const TRow& Row) {
    TOcrSettings settings;
    settings.DataPath = kRuntime + "tessdata";
    settings.Languages = "deu+eng";
    settings.Mode = TTessEngineMode::temLSTM;
    settings.InitVariables = Row.Variables;
    return settings;
}

std::vector<std::string> Pages() {
    std::vector<std::string> pages;
    for (const auto& entry : std::filesystem::directory_iterator(kTestdata)) {
        if (entry.path().extension() == ".tif") {
            pages.push_back(entry.path().string());
        }
    }
    std::sort(pages.begin(), pages.end());
    return pages;
}

std::vector<std::uint8_t> ReadBytes(const std::string& File) {
    std::ifstream in(File, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double MedianMS(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

// Every word of every page as a line, and how many came from the dictionary.
struct TWords {
    std::vector<std::string> Lines;
    int FromDictionary = 0;
};

TWords Recognise(IOcrEngine& Engine, const std::vector<std::string>& Pages) {
    TWords words;
    for (const std::string& page : Pages) {
        const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(ReadBytes(page));
        for (std::int32_t n = 0; n < EncodedPageCount(*bytes); ++n) {
            Engine.LoadEncodedImage(bytes, 300, n);
            for (const TOcrWord& word : Engine.Recognize(TOcrOptions{}).Words) {
                char line[128];
                std::snprintf(line, sizeof line, "%d %d %d %d %a ", word.Bounds.Left,
                              word.Bounds.Top, word.Bounds.Right, word.Bounds.Bottom,
                              static_cast<double>(word.Confidence));
                words.Lines.push_back(line + word.Text);
                words.FromDictionary += word.IsFromDictionary ? 1 : 0;
            }
        }
    }
    return words;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // Before any worker starts, which inherits it.
    LimitTesseractThreads(1);
    const std::vector<TRow> rows = {
        {"baseline", {}},
        {"use_ambigs_for_adaption=0", {{"use_ambigs_for_adaption", "0"}}},
        {"load_unambig_dawg=0", {{"load_unambig_dawg", "0"}}},
        {"load_bigram_dawg=0", {{"load_bigram_dawg", "0"}}},
        {"load_freq_dawg=0", {{"load_freq_dawg", "0"}}},
        {"load_punc_dawg=0", {{"load_punc_dawg", "0"}}},
        {"load_number_dawg=0", {{"load_number_dawg", "0"}}},
        {"load_system_dawg=0", {{"load_system_dawg", "0"}}},
        {"every load_*_dawg=0",
         {{"load_system_dawg", "0"},
          {"load_freq_dawg", "0"},
          {"load_unambig_dawg", "0"},
          {"load_punc_dawg", "0"},
          {"load_number_dawg", "0"},
          {"load_bigram_dawg", "0"}}},
        {"tessedit_init_config_only=1", {{"tessedit_init_config_only", "1"}}, false},
    };
    const std::vector<std::string> pages = Pages();
    TIsolationSettings isolation;
    isolation.WorkerPath = VANTOR_WORKER_PATH;
    std::vector<std::string> baseline;
    std::printf("%-30s %12s %10s %s\n", "variables", "init ms", "dict words", "words");
    for (const TRow& row : rows) {
        const TOcrSettings settings = Settings(row);
        std::vector<double> times;
        std::unique_ptr<TIsolatedEngine> engine;
        for (int run = 0; run < runs; ++run) {
            engine =
                std::make_unique<TIsolatedEngine>(kRuntime + VANTOR_TOOL_TESSERACT_FILE,
                                                  kRuntime + VANTOR_TOOL_LEPTONICA_FILE, isolation);
            const TClock::time_point start = TClock::now();
            engine->Initialize(settings);
            times.push_back(
                std::chrono::duration<double, std::milli>(TClock::now() - start).count());
        }
        if (!row.Recognises) {
            std::printf("%-30s %12.1f %10s %s\n", row.Name, MedianMS(times), "-",
                        "nothing to recognise with");
            continue;
        }
        const TWords words = Recognise(*engine, pages);
        if (baseline.empty()) {
            baseline = words.Lines;
        }
        std::printf("%-30s %12.1f %10d %s (%zu)\n", row.Name, MedianMS(times), words.FromDictionary,
                    words.Lines == baseline ? "identical" : "differ", words.Lines.size());
    }
    return 0;
}
