// SPDX-License-Identifier: Apache-2.0
// Makes both fakes print their noise, so that the smoke test can check what reaches the
// standard streams of a process without touching its own: TessBaseAPIInit2 and
// TessBaseAPIRecognize on a 40 x 30 image, then pixReadMem of bytes that do not decode. The
// fakes print as the environment asks (FAKE_TESSERACT_STDERR, FAKE_LEPTONICA_STDERR), or, with
// the argument "noisy", as their control blocks are told. Exits 0 when every call answered as
// expected, 1 otherwise.
#include <leptonica/allheaders.h>
#include <tesseract/capi.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "tests/support/fake_libraries.h"

int main(int argc, char** argv) {
    using vantor::test::TLoadedModule;
    vantor::test::TFakeLibraries fakes;
    if (argc > 1 && std::string_view(argv[1]) == "noisy") {
        fakes.Tesseract().frame.stderr_noise = true;
        fakes.Leptonica().frame.stderr_noise = true;
    }
    const TLoadedModule tess(fakes.TesseractPath());
    const TLoadedModule lept(fakes.LeptonicaPath());

    TessBaseAPI* handle = tess.Require<decltype(&::TessBaseAPICreate)>("TessBaseAPICreate")();
    bool ok = tess.Require<decltype(&::TessBaseAPIInit2)>("TessBaseAPIInit2")(
                  handle, "/data", "deu+eng", tesseract::OEM_LSTM_ONLY) == 0;
    const std::vector<unsigned char> pixels(40 * 30, 0x7f);
    tess.Require<decltype(&::TessBaseAPISetImage)>("TessBaseAPISetImage")(handle, pixels.data(), 40,
                                                                          30, 1, 40);
    ok = tess.Require<decltype(&::TessBaseAPIRecognize)>("TessBaseAPIRecognize")(handle, nullptr) ==
             0 &&
         ok;
    tess.Require<decltype(&::TessBaseAPIDelete)>("TessBaseAPIDelete")(handle);
    const std::string_view garbage = "GIF89a";
    ok = lept.Require<decltype(&::pixReadMem)>("pixReadMem")(
             reinterpret_cast<const l_uint8*>(garbage.data()), garbage.size()) == nullptr &&
         ok;
    return ok && fakes.AllReleased() ? 0 : 1;
}
