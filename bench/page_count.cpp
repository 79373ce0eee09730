// SPDX-License-Identifier: Apache-2.0
// What counting and loading the pages of an encoded image costs, for bench/hostile_images.sh:
// for each file, EncodedPageCount's time and count, then the in-process engine's load of the
// first page (the runtime folder's libraries, Initialize not counted) and its error, if any.
//
//   page_count FILE...
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "vantor/ocr/engine.h"
#include "vantor/ocr/ocr_pool.h"

namespace {

using namespace vantor::ocr;
using TClock = std::chrono::steady_clock;

const std::string kRuntime = VANTOR_RUNTIME_DIR "/";

double SecondsSince(TClock::time_point Start) {
    return std::chrono::duration<double>(TClock::now() - Start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: page_count FILE...\n");
        return 2;
    }
    TTesseractEngine engine(kRuntime + VANTOR_TOOL_TESSERACT_FILE,
                            kRuntime + VANTOR_TOOL_LEPTONICA_FILE);
    engine.Initialize(kRuntime + "tessdata", "eng", TTessEngineMode::temLSTM);
    std::printf("%-34s %7s %9s %9s  %s\n", "input", "pages", "count_s", "load_s", "load error");
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        const TKeptBytes bytes = std::make_shared<const std::vector<std::uint8_t>>(
            std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        TClock::time_point start = TClock::now();
        const std::int32_t pages = EncodedPageCount(*bytes);
        const double countSeconds = SecondsSince(start);
        std::string error;
        start = TClock::now();
        try {
            engine.LoadEncodedImage(bytes, 300, 0);
        } catch (const std::exception& Error) {
            error = Error.what();
        }
        const double loadSeconds = SecondsSince(start);
        std::printf("%-34s %7d %9.4f %9.4f  %s\n", argv[i], pages, countSeconds, loadSeconds,
                    error.c_str());
    }
    return 0;
}
