// SPDX-License-Identifier: Apache-2.0
// Uses the installed library: an engine with the system's libraries found by candidates, and
// its isolated twin, whose worker the library finds in the installed libexec folder.
#include <vantor/ocr.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

// Written once against the interface; either engine runs it.
vantor::ocr::TOcrResult Scan(vantor::ocr::IOcrEngine& Engine, const char* Tessdata,
                             const char* Image) {
    using namespace vantor::ocr;
    Engine.Initialize(Tessdata, "eng", TTessEngineMode::temLSTM);
    const std::scoped_lock hold(Engine);
    Engine.LoadFile(Image, 300);
    return Engine.Recognize(TOcrOptions::Default());
}

int main(int argc, char** argv) {
    using namespace vantor::ocr;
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
    if (argc < 3) {
        return 0;
    }
    // tessdata folder and image: recognise a page through the installed library.
    try {
        const TOcrResult result = Scan(engine, argv[1], argv[2]);
        std::printf("%s %zu words\n", engine.Version().c_str(), result.Words.size());
        const std::unique_ptr<IOcrEngine> isolated = std::make_unique<TIsolatedEngine>("", "");
        const TOcrResult twin = Scan(*isolated, argv[1], argv[2]);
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
