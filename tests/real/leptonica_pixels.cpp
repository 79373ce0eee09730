// SPDX-License-Identifier: Apache-2.0
#include "tests/real/leptonica_pixels.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string_view>

#include "tests/support/fake_libraries.h"

namespace vantor::test {

namespace {

// The few Leptonica entry points the decoder needs, typed by the installed header, loaded
// through the engine's own loader as on every platform. Every Pix is destroyed before the
// library is released.
struct TLeptonica {
    explicit TLeptonica(const std::string& Path) : Module(Path) {}

    TLoadedModule Module;
    decltype(&::pixRead) Read = Module.Require<decltype(&::pixRead)>("pixRead");
    decltype(&::pixConvertTo8) To8 = Module.Require<decltype(&::pixConvertTo8)>("pixConvertTo8");
    decltype(&::pixConvertTo32) To32 =
        Module.Require<decltype(&::pixConvertTo32)>("pixConvertTo32");
    decltype(&::pixGetData) Data = Module.Require<decltype(&::pixGetData)>("pixGetData");
    decltype(&::pixGetWpl) Wpl = Module.Require<decltype(&::pixGetWpl)>("pixGetWpl");
    decltype(&::pixGetWidth) Width = Module.Require<decltype(&::pixGetWidth)>("pixGetWidth");
    decltype(&::pixGetHeight) Height = Module.Require<decltype(&::pixGetHeight)>("pixGetHeight");
    decltype(&::pixDestroy) Destroy = Module.Require<decltype(&::pixDestroy)>("pixDestroy");
    decltype(&::pixRotate) Rotate = Module.Require<decltype(&::pixRotate)>("pixRotate");
    decltype(&::pixRotateOrth) RotateOrth =
        Module.Require<decltype(&::pixRotateOrth)>("pixRotateOrth");
    // pixSetResolution keeps a resolution it is given 0 for: these set it.
    decltype(&::pixSetXRes) SetXResolution = Module.Require<decltype(&::pixSetXRes)>("pixSetXRes");
    decltype(&::pixSetYRes) SetYResolution = Module.Require<decltype(&::pixSetYRes)>("pixSetYRes");
    decltype(&::pixWriteMem) WriteMemory = Module.Require<decltype(&::pixWriteMem)>("pixWriteMem");
    decltype(&::pixWriteMemJp2k) WriteJp2k =
        Module.Require<decltype(&::pixWriteMemJp2k)>("pixWriteMemJp2k");
    decltype(&::lept_free) Free = Module.Require<decltype(&::lept_free)>("lept_free");
    decltype(&::pixWriteTiff) WriteTiff = Module.Require<decltype(&::pixWriteTiff)>("pixWriteTiff");
};

struct TPixRelease {
    const TLeptonica* Lept;
    void operator()(Pix* Image) const noexcept { Lept->Destroy(&Image); }
};
using TPixPtr = std::unique_ptr<Pix, TPixRelease>;

// `File` decoded, turned clockwise by `TurnDegrees` unless that is 0.
TPixPtr ReadTurned(const TLeptonica& Lept, const std::string& File, float TurnDegrees) {
    TPixPtr source(Lept.Read(File.c_str()), {&Lept});
    if (!source) {
        throw std::runtime_error("Leptonica cannot read " + File);
    }
    if (TurnDegrees == 0) {
        return source;
    }
    const bool quarters = TurnDegrees == 90 || TurnDegrees == 180 || TurnDegrees == 270;
    TPixPtr turned(quarters
                       ? Lept.RotateOrth(source.get(), static_cast<l_int32>(TurnDegrees) / 90)
                       : Lept.Rotate(source.get(), TurnDegrees * std::numbers::pi_v<float> / 180,
                                     L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0),
                   {&Lept});
    if (!turned) {
        throw std::runtime_error("Leptonica cannot turn " + File);
    }
    return turned;
}

}  // namespace

std::vector<std::uint8_t> TurnedWithLeptonica(const std::string& LeptonicaPath,
                                              const std::string& File, float TurnDegrees,
                                              TEncoding Encoding, std::int32_t Resolution) {
    const TLeptonica lept(LeptonicaPath);
    const TPixPtr page = ReadTurned(lept, File, TurnDegrees);
    lept.SetXResolution(page.get(), Resolution);
    lept.SetYResolution(page.get(), Resolution);
    l_uint8* data = nullptr;
    size_t size = 0;
    const l_int32 format = Encoding == TEncoding::Png ? IFF_PNG : IFF_TIFF_G4;
    const l_ok written = Encoding == TEncoding::Jp2k
                             ? lept.WriteJp2k(&data, &size, page.get(), 0, 0, 0, 0)
                             : lept.WriteMemory(&data, &size, page.get(), format);
    if (written != 0 || data == nullptr) {
        throw std::runtime_error("Leptonica cannot encode " + File);
    }
    std::vector<std::uint8_t> bytes(data, data + size);
    lept.Free(data);
    // Leptonica writes a pHYs chunk of 0 pixels per metre for no resolution; a file that
    // records none has none (its 4-byte length, type, 9 bytes and 4-byte checksum).
    constexpr std::string_view chunk = "pHYs";
    const auto type = std::search(bytes.begin(), bytes.end(), chunk.begin(), chunk.end());
    if (Encoding == TEncoding::Png && Resolution == 0 && type != bytes.end() &&
        type - bytes.begin() >= 4 && bytes.end() - type >= 17) {
        bytes.erase(type - 4, type + 17);
    }
    return bytes;
}

void WriteTiffPagesWithLeptonica(const std::string& LeptonicaPath,
                                 const std::vector<std::string>& Files, const std::string& Output) {
    const TLeptonica lept(LeptonicaPath);
    for (std::size_t i = 0; i < Files.size(); ++i) {
        const TPixPtr page = ReadTurned(lept, Files[i], 0);
        if (lept.WriteTiff(Output.c_str(), page.get(), IFF_TIFF_LZW, i == 0 ? "w" : "a") != 0) {
            throw std::runtime_error("Leptonica cannot write " + Output);
        }
    }
}

TRawImage DecodeWithLeptonica(const std::string& LeptonicaPath, const std::string& File,
                              std::int32_t BytesPerPixel, std::int32_t Padding, float TurnDegrees) {
    const TLeptonica lept(LeptonicaPath);
    auto destroy = [&lept](Pix* image) { lept.Destroy(&image); };
    using TPixPtr = std::unique_ptr<Pix, decltype(destroy)>;

    const TPixPtr source(ReadTurned(lept, File, TurnDegrees).release(), destroy);
    // 8 bits per pixel for grey; 32 bits (one native-endian word 0xRRGGBBAA) for colour.
    const TPixPtr converted(
        BytesPerPixel == 1 ? lept.To8(source.get(), 0) : lept.To32(source.get()), destroy);
    if (!converted) {
        throw std::runtime_error("Leptonica cannot convert " + File);
    }

    TRawImage image;
    image.Width = lept.Width(converted.get());
    image.Height = lept.Height(converted.get());
    image.BytesPerPixel = BytesPerPixel;
    image.Stride = image.Width * BytesPerPixel + Padding;
    image.Pixels.assign(
        static_cast<std::size_t>(image.Stride) * static_cast<std::size_t>(image.Height),
        0xEE);  // padding bytes hold junk that must not be read as pixels

    const std::uint32_t* words = lept.Data(converted.get());
    const auto wpl = static_cast<std::size_t>(lept.Wpl(converted.get()));
    for (std::size_t y = 0; y < static_cast<std::size_t>(image.Height); ++y) {
        const std::uint32_t* row = words + y * wpl;
        std::uint8_t* out = image.Pixels.data() + y * static_cast<std::size_t>(image.Stride);
        for (std::size_t x = 0; x < static_cast<std::size_t>(image.Width); ++x) {
            // Pixels are read by shifting whole words, never by byte address: the words are
            // in native byte order, so on a little-endian machine an 8-bit row's bytes come
            // in fours reversed and a 32-bit pixel lies in memory as A B G R.
            if (BytesPerPixel == 1) {
                const std::uint32_t word = row[x / 4];
                out[x] = static_cast<std::uint8_t>(word >> (24 - 8 * (x % 4)));
                continue;
            }
            const std::uint32_t word = row[x];
            std::uint8_t* pixel = out + x * static_cast<std::size_t>(BytesPerPixel);
            pixel[0] = static_cast<std::uint8_t>(word >> 24);  // red
            pixel[1] = static_cast<std::uint8_t>(word >> 16);  // green
            pixel[2] = static_cast<std::uint8_t>(word >> 8);   // blue
            if (BytesPerPixel == 4) {
                pixel[3] = 0xFF;
            }
        }
    }
    return image;
}

}  // namespace vantor::test
