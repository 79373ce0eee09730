// SPDX-License-Identifier: Apache-2.0
// Writes the multi-page TIFF files of bench/pages.sh with the runtime folder's Leptonica:
//   make_pages scans10 FILE     the two test pages, five times each, alternating (LZW)
//   make_pages scans50 FILE     the same, 25 times each (bench/many_files.sh)
//   make_pages rgb30 FILE       the first test page 30 times as uncompressed 24-bit RGB
//   make_pages white1000 FILE   1000 white 16 x 16 grey pages, uncompressed
//   make_pages blank6000 FILE   one white 6000 x 6000 1-bit page, uncompressed
//   make_pages noise15 FILE     15 pages of 3000 x 2250 RGB noise, uncompressed (304 MB)
//   make_pages noise60 FILE     60 pages of 640 x 480 RGB noise, uncompressed
#include <leptonica/allheaders.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "tests/support/fake_libraries.h"

namespace {

const std::string kRuntime = VANTOR_RUNTIME_DIR "/";
const std::string kTestdata = VANTOR_TESTDATA_DIR "/";

struct TLeptonica {
    vantor::test::TLoadedModule Module{kRuntime + VANTOR_TOOL_LEPTONICA_FILE};
    decltype(&::pixRead) Read = Module.Require<decltype(&::pixRead)>("pixRead");
    decltype(&::pixCreate) Create = Module.Require<decltype(&::pixCreate)>("pixCreate");
    decltype(&::pixSetAll) SetAll = Module.Require<decltype(&::pixSetAll)>("pixSetAll");
    decltype(&::pixConvertTo32) To32 =
        Module.Require<decltype(&::pixConvertTo32)>("pixConvertTo32");
    decltype(&::pixWriteTiff) Write = Module.Require<decltype(&::pixWriteTiff)>("pixWriteTiff");
    decltype(&::pixDestroy) Destroy = Module.Require<decltype(&::pixDestroy)>("pixDestroy");
    decltype(&::pixGetData) Data = Module.Require<decltype(&::pixGetData)>("pixGetData");
    decltype(&::pixGetWpl) Wpl = Module.Require<decltype(&::pixGetWpl)>("pixGetWpl");
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: make_pages scans10|scans50|rgb30|white1000|blank6000|noise15|"
                     "noise60 FILE\n");
        return 2;
    }
    const std::string kind = argv[1];
    const char* file = argv[2];
    const TLeptonica lept;
    auto destroy = [&lept](Pix* Image) { lept.Destroy(&Image); };
    using TPix = std::unique_ptr<Pix, decltype(destroy)>;
    // Pages, each written `Count` times: appended after the first.
    const auto write = [&](Pix* Image, int Count, l_int32 Compression, bool& First) {
        for (int i = 0; i < Count; ++i) {
            if (lept.Write(file, Image, Compression, First ? "w" : "a") != 0) {
                return false;
            }
            First = false;
        }
        return true;
    };
    bool first = true;
    bool written = false;
    if (kind == "scans10" || kind == "scans50") {
        const TPix photo(lept.Read((kTestdata + "phototest.tif").c_str()), destroy);
        const TPix euro(lept.Read((kTestdata + "eurotext.tif").c_str()), destroy);
        written = photo && euro;
        const int pairs = kind == "scans10" ? 5 : 25;
        for (int i = 0; written && i < pairs; ++i) {
            written = write(photo.get(), 1, IFF_TIFF_LZW, first) &&
                      write(euro.get(), 1, IFF_TIFF_LZW, first);
        }
    } else if (kind == "rgb30") {
        const TPix photo(lept.Read((kTestdata + "phototest.tif").c_str()), destroy);
        const TPix colour(photo ? lept.To32(photo.get()) : nullptr, destroy);
        written = colour && write(colour.get(), 30, IFF_TIFF, first);
    } else if (kind == "white1000") {
        const TPix white(lept.Create(16, 16, 8), destroy);
        written =
            white && lept.SetAll(white.get()) == 0 && write(white.get(), 1000, IFF_TIFF, first);
    } else if (kind == "blank6000") {
        // A 1-bit image starts all white.
        const TPix blank(lept.Create(6000, 6000, 1), destroy);
        written = blank && write(blank.get(), 1, IFF_TIFF, first);
    } else if (kind == "noise15" || kind == "noise60") {
        const bool large = kind == "noise15";
        const int width = large ? 3000 : 640;
        const int height = large ? 2250 : 480;
        std::mt19937 random(42);
        written = true;
        // A new page each time: no two pages alike.
        for (int i = 0; written && i < (large ? 15 : 60); ++i) {
            const TPix noise(lept.Create(width, height, 32), destroy);
            written = noise != nullptr;
            if (written) {
                l_uint32* const data = lept.Data(noise.get());
                const auto words = static_cast<std::size_t>(lept.Wpl(noise.get())) *
                                   static_cast<std::size_t>(height);
                for (std::size_t word = 0; word < words; ++word) {
                    data[word] = static_cast<l_uint32>(random()) & 0xFFFFFF00U;
                }
                written = write(noise.get(), 1, IFF_TIFF, first);
            }
        }
    } else {
        std::fprintf(stderr, "make_pages: unknown kind %s\n", kind.c_str());
        return 2;
    }
    if (!written) {
        std::fprintf(stderr, "make_pages: cannot write %s\n", file);
        return 1;
    }
    return 0;
}
