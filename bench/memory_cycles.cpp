// SPDX-License-Identifier: Apache-2.0
// Memory over repeated engine lifecycles: N cycles of Initialize, load, recognise and Close
// on one engine with the real libraries, printing the resident set after selected cycles.
// A leak per cycle shows as steady growth after the first few cycles have warmed the heap.
//
//   build-bench/bench/memory_cycles [cycles] [image]     (default 100, testdata/phototest.tif)
#include <cstdio>
#include <fstream>
#include <string>

#include "vantor/ocr/engine.h"

namespace {

long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vantor::ocr;
    const int cycles = argc > 1 ? std::stoi(argv[1]) : 100;
    const std::string image =
        argc > 2 ? argv[2] : std::string(VANTOR_TESTDATA_DIR) + "/phototest.tif";
    const std::string runtime = VANTOR_RUNTIME_DIR;
    LimitTesseractThreads(1);
    TTesseractEngine engine(runtime + "/" VANTOR_TOOL_TESSERACT_FILE,
                            runtime + "/" VANTOR_TOOL_LEPTONICA_FILE);
    std::printf("%6s %10s\n", "cycle", "rss_kB");
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        engine.Initialize(runtime + "/tessdata", "deu+eng", TTessEngineMode::temLSTM);
        engine.LoadFile(image, 300);
        const TOcrResult result = engine.Recognize(TOcrOptions::Default());
        engine.Close();
        if (result.Words.empty()) {
            std::fprintf(stderr, "no words in cycle %d\n", cycle);
            return 1;
        }
        if (cycle == 1 || cycle == 5 || cycle % 25 == 0 || cycle == cycles) {
            std::printf("%6d %10ld\n", cycle, ResidentKilobytes());
            std::fflush(stdout);
        }
    }
    return 0;
}
