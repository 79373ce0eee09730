// SPDX-License-Identifier: Apache-2.0
// What each opt-in costs a recognition, with the real libraries of the runtime folder
// (deu+eng, LSTM, one OpenMP thread, in this process): the two test pages recognised
// `runs` times each way (default 5, median per page, alternating the ways so that drift
// spreads evenly), as
//   text only         CollectWords off: no walk of the result
//   words             the words and the page's structure (the default)
//   symbols           CollectSymbols
//   choices           CollectChoices (lstm_choice_mode 2)
//   + txt/hocr/alto/tsv/pdf   the words, and the page added to a document of that format
//   orientation       DetectOrientation alone (its own recogniser, after a first call)
// Prints each way's milliseconds per page and its ratio to "words".
//
// Usage: documents [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vantor/ocr/engine.h"

namespace {

using namespace vantor::ocr;
using TClock = std::chrono::steady_clock;

const std::string kRuntime = VANTOR_RUNTIME_DIR "/";
const std::string kTestdata = VANTOR_TESTDATA_DIR "/";

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    LimitTesseractThreads(1);
    TTesseractEngine engine(kRuntime + VANTOR_TOOL_TESSERACT_FILE,
                            kRuntime + VANTOR_TOOL_LEPTONICA_FILE);
    engine.Initialize(kRuntime + "tessdata", "deu+eng", TTessEngineMode::temLSTM);

    struct TWay {
        std::string Name;
        std::function<void()> Run;
    };
    const auto recognise = [&](auto&& Adjust) {
        return [&engine, Adjust] {
            TOcrOptions options;
            Adjust(options);
            engine.Recognize(options);
        };
    };
    const auto document = [&](TOcrDocumentFormat Format) {
        return [&engine, Format] {
            engine.BeginDocument({Format}, "page.tif");
            TOcrOptions options;
            options.AddToDocument = true;
            engine.Recognize(options);
            engine.EndDocument();
        };
    };
    const std::vector<TWay> ways = {
        {"text only", recognise([](TOcrOptions& O) { O.CollectWords = false; })},
        {"words", recognise([](TOcrOptions&) {})},
        {"symbols", recognise([](TOcrOptions& O) { O.CollectSymbols = true; })},
        {"choices", recognise([](TOcrOptions& O) { O.CollectChoices = true; })},
        {"+ txt", document(TOcrDocumentFormat::dfText)},
        {"+ hocr", document(TOcrDocumentFormat::dfHOCR)},
        {"+ alto", document(TOcrDocumentFormat::dfALTO)},
        {"+ tsv", document(TOcrDocumentFormat::dfTSV)},
        {"+ pdf", document(TOcrDocumentFormat::dfPDF)},
        {"orientation", [&engine] { engine.DetectOrientation(); }},
    };
    for (const char* page : {"phototest.tif", "eurotext.tif"}) {
        engine.LoadFile(kTestdata + page, 300);
        engine.DetectOrientation();  // loads the orientation data once
        std::map<std::string, std::vector<double>> times;
        for (int run = 0; run < runs; ++run) {
            for (const TWay& way : ways) {
                const auto start = TClock::now();
                way.Run();
                times[way.Name].push_back(
                    std::chrono::duration<double, std::milli>(TClock::now() - start).count());
            }
        }
        const double words = Median(times["words"]);
        std::printf("%s (%d runs, median)\n", page, runs);
        for (const TWay& way : ways) {
            const double ms = Median(times[way.Name]);
            std::printf("  %-12s %8.1f ms  %6.3f\n", way.Name.c_str(), ms, ms / words);
        }
    }
    return 0;
}
