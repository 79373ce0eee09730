// SPDX-License-Identifier: Apache-2.0
// Uses the installed library: an engine with the system's libraries found by candidates, and
// its isolated twin, whose worker the library finds in the installed libexec folder.
#include <vantor/ocr.h>

#include <cstdio>
#include <string>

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
        engine.Initialize(argv[1], "eng", TTessEngineMode::temLSTM);
        const TOcrResult result = engine.RecognizeFile(argv[2], TOcrOptions::Default(), 300);
        std::printf("%s %zu words\n", engine.Version().c_str(), result.Words.size());
        TIsolatedEngine isolated("", "");
        isolated.Initialize(argv[1], "eng", TTessEngineMode::temLSTM);
        const TOcrResult twin = isolated.RecognizeFile(argv[2], TOcrOptions::Default(), 300);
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
