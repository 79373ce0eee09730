// SPDX-License-Identifier: Apache-2.0
// Uses the installed library: an engine with the system's libraries found by candidates, and
// its isolated twin, whose worker the library finds in the installed libexec folder, and a
// call of every other function the library exports, so that one the shared library does not
// export fails this program's link.
#include <vantor/ocr.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Written once against the interface; either engine runs it.
vantor::ocr::TOcrResult Scan(vantor::ocr::IOcrEngine& Engine, const char* Tessdata,
                             const char* Image) {
    using namespace vantor::ocr;
    Engine.Initialize(Tessdata, "eng", TTessEngineMode::temLSTM);
    const std::scoped_lock hold(Engine);
    Engine.LoadFile(Image, 300);
    return Engine.Recognize(TOcrOptions::Default());
}

// The exported free functions and the pool, without any library loaded: 0 when each answers
// as documented.
int CallEveryExport() {
    using namespace vantor::ocr;
    const std::vector<std::uint8_t> none;
    // One thread per page, as the tool runs; whether it took depends on the environment.
    static_cast<void>(LimitTesseractThreads(1));
    if (EncodedPageCount(none) != 0 || DefaultPoolSize() < 1) {
        std::puts("a free function answered otherwise");
        return 1;
    }
    if (ResultsToJson({}).empty()) {
        std::puts("ResultsToJson wrote nothing");
        return 1;
    }
    try {
        OfferedLanguages(" ");
        std::puts("OfferedLanguages took an empty name");
        return 1;
    } catch (const EArgumentException&) {
    }
    // Both forms of Initialize, refused before any engine starts.
    TOcrPool pool("", "", 1);
    for (int form = 0; form < 2; ++form) {
        try {
            if (form == 0) {
                pool.Initialize(TOcrSettings{});
            } else {
                pool.Initialize(" ", "eng", TTessEngineMode::temLSTM);
            }
            std::puts("the pool took an empty tessdata name");
            return 1;
        } catch (const EArgumentException&) {
        }
    }
    return pool.Workers() == 1 ? 0 : 1;
}

int main(int argc, char** argv) {
    using namespace vantor::ocr;
    if (CallEveryExport() != 0) {
        return 1;
    }
    TTesseractEngine engine("", "");
    try {
        engine.Version();
        std::puts("Version answered before Initialize");
        return 1;
    } catch (const ETesseractError& error) {
        if (error.Message() != "Initialize Tesseract before querying its version") {
            std::puts(error.what());
            return 1;
        }
    }
    try {
        engine.Initialize(" ", "eng", TTessEngineMode::temLSTM);
        std::puts("Initialize took an empty tessdata name");
        return 1;
    } catch (const EArgumentException&) {
    }
    if (argc < 3) {
        return 0;
    }
    // tessdata folder and image: recognise a page through the installed library.
    try {
        const TOcrResult result = Scan(engine, argv[1], argv[2]);
        std::printf("%s %zu words\n", engine.Version().c_str(), result.Words.size());
        // The record's form, with a variable Tesseract reads only at initialisation; Scan
        // initialises again with the three arguments.
        TIsolatedEngine isolated("", "");
        TOcrSettings settings;
        settings.DataPath = argv[1];
        settings.Languages = "eng";
        settings.Mode = TTessEngineMode::temLSTM;
        settings.InitVariables = {{"load_bigram_dawg", "0"}};
        isolated.Initialize(settings);
        const TOcrResult twin = Scan(isolated, argv[1], argv[2]);
        if (twin.Text != result.Text || twin.Words != result.Words) {
            std::puts("the isolated engine recognised otherwise");
            return 1;
        }
        return result.Words.empty() ? 1 : 0;
    } catch (const Exception& error) {
        std::printf("%s\n", error.what());
        return 1;
    }
}
