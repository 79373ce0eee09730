// SPDX-License-Identifier: Apache-2.0
// The fake Leptonica: every C entry point of native/leptonica_entry_points.inc, defined with
// the prototypes of <leptonica/allheaders.h>. Images are real, zeroed `struct Pix` records
// with only their size set (and no pixel data), so the fake Tesseract can report the size of
// the image it was given.
//
// pixReadMem decodes one format only, the ASCII text "FAKEPIX <width> <height>" (decimal,
// either may be 0 or negative to exercise size checks), optionally followed by " dpi <n>",
// the resolution the file records (none: 0), and by white space. Everything else fails to
// decode. pixReadHeaderMem reads the same format.
//
// Scripting and recording go through the FakeLeptonica control block (fake_control.h). The
// comment above each entry point gives its call-log line.
#include <leptonica/allheaders.h>

#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "tests/fakes/fake_control.h"
#include "tests/fakes/fake_frame.h"

namespace vantor::fakes {
namespace {

struct TState : TFakeFrame<FakeLeptonica> {
    THandles<Pix> Images{Block.live_images, Block.frame.invalid_calls};
    THandles<Box> Boxes{Block.live_boxes, Block.frame.invalid_calls};

    // A program that loads the fake by itself (the isolated engine's worker) has its calls
    // logged to the file FAKE_LEPTONICA_LOG names, as FAKE_TESSERACT_SCRIPT's log_file does
    // for Tesseract's, and its decoding slowed by FAKE_LEPTONICA_DECODE_MS; read once, when
    // the fake is loaded.
    TState() : TFakeFrame("FAKE_LEPTONICA_STDERR") {
        const char* log = std::getenv("FAKE_LEPTONICA_LOG");
        if (log != nullptr) {
            CopyText(Block.frame.log_file, log);
        }
        const char* decode = std::getenv("FAKE_LEPTONICA_DECODE_MS");
        if (decode != nullptr) {
            Block.decode_sleep_ms = std::atoi(decode);
        }
        // FAKE_LEPTONICA_SKEW=<degrees>: the skew finder finds that angle (skew_found);
        // FAKE_LEPTONICA_SKEW=fail: it fails (deskew_returns_null).
        const char* skew = std::getenv("FAKE_LEPTONICA_SKEW");
        if (skew != nullptr && std::string_view(skew) == "fail") {
            Block.deskew_returns_null = 1;
        } else if (skew != nullptr) {
            Block.skew_found = 1;
            Block.skew_angle = std::strtof(skew, nullptr);
        }
    }

    // The caller holds Lock.
    void Reset() {
        ResetFrame();
        Images.Forget();
        Boxes.Forget();
    }
};

TState& TheState() {
    static TState state;
    return state;
}

struct TSize {
    l_int32 Width = 0;
    l_int32 Height = 0;
    l_int32 Resolution = 0;
};

// Reads one decimal l_int32 (optional '-') from the front of `Text` and drops it.
std::optional<l_int32> TakeNumber(std::string_view& Text) {
    l_int32 value = 0;
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    if (error != std::errc{}) {
        return std::nullopt;
    }
    Text.remove_prefix(static_cast<std::size_t>(end - Text.data()));
    return value;
}

std::optional<TSize> Decode(std::string_view Text) {
    constexpr std::string_view magic = "FAKEPIX ";
    if (!Text.starts_with(magic)) {
        return std::nullopt;
    }
    Text.remove_prefix(magic.size());
    const std::optional<l_int32> width = TakeNumber(Text);
    if (!width || !Text.starts_with(' ')) {
        return std::nullopt;
    }
    Text.remove_prefix(1);
    const std::optional<l_int32> height = TakeNumber(Text);
    if (!height) {
        return std::nullopt;
    }
    l_int32 resolution = 0;
    constexpr std::string_view dpi = " dpi ";
    if (Text.starts_with(dpi)) {
        Text.remove_prefix(dpi.size());
        const std::optional<l_int32> recorded = TakeNumber(Text);
        if (!recorded) {
            return std::nullopt;
        }
        resolution = *recorded;
    }
    for (const char rest : Text) {
        if (!std::isspace(static_cast<unsigned char>(rest))) {
            return std::nullopt;
        }
    }
    return TSize{*width, *height, resolution};
}

// A new image of `Width` x `Height`, 32 bits per pixel; null when there is no memory.
PIX* NewImage(TState& State, l_int32 Width, l_int32 Height) {
    auto* image = static_cast<PIX*>(std::calloc(1, sizeof(PIX)));
    if (!image) {
        return nullptr;
    }
    // Negative sizes are stored as Leptonica's unsigned fields hold them; the accessors
    // give the signed values back.
    image->w = static_cast<l_uint32>(Width);
    image->h = static_cast<l_uint32>(Height);
    image->d = 32;
    image->spp = 3;
    image->refcount = 1;
    return State.Images.Add(image);
}

// A decoding's time, as the control block scripts it. The lock is held.
void DecodeTime(const TState& State) {
    if (State.Block.decode_sleep_ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(State.Block.decode_sleep_ms));
    }
}

// Leptonica's habit of reporting a failure on the standard streams.
void Noise(const TState& State, const char* Function) {
    State.Noise("fake leptonica: " + std::string(Function) + " failed, says standard output",
                "Error in " + std::string(Function) + ": Unknown format: no pix returned");
}

}  // namespace
}  // namespace vantor::fakes

using namespace vantor::fakes;

extern "C" FAKE_EXPORT FakeLeptonica* FakeLeptonicaControl() {
    return &TheState().Block;
}

extern "C" FAKE_EXPORT void FakeLeptonicaReset() {
    TState& state = TheState();
    const std::lock_guard lock(state.Lock);
    state.Reset();
}

// "pixReadMem <size>".
extern "C" FAKE_EXPORT PIX* pixReadMem(const l_uint8* Data, size_t Size) {
    TState& state = TheState();
    const auto lock = state.Enter([&] { return LogLine("pixReadMem", Size); });
    DecodeTime(state);
    const std::optional<TSize> decoded =
        Data ? Decode(std::string_view(reinterpret_cast<const char*>(Data), Size)) : std::nullopt;
    if (!decoded) {
        Noise(state, "pixReadMem");
        return nullptr;
    }
    PIX* image = NewImage(state, decoded->Width, decoded->Height);
    if (image) {
        image->xres = decoded->Resolution;
        image->yres = decoded->Resolution;
    }
    return image;
}

namespace vantor::fakes {
namespace {

// The page whose image file directory lies at `Offset` in a classic TIFF file: 0 for offset 0
// (the first page, as Leptonica takes it); nothing when the directory chain does not reach it.
std::optional<int> TiffPageAt(const l_uint8* Data, size_t Size, size_t Offset) {
    if (Offset == 0) {
        return 0;
    }
    if (Size < 8 || (Data[0] != 'I' && Data[0] != 'M')) {
        return std::nullopt;
    }
    const bool big = Data[0] == 'M';
    const auto read = [&](size_t At, int Bytes) -> std::optional<std::uint32_t> {
        if (At + static_cast<size_t>(Bytes) > Size) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (int i = 0; i < Bytes; ++i) {
            const std::uint32_t byte = Data[At + static_cast<size_t>(big ? i : Bytes - 1 - i)];
            value = (value << 8) | byte;
        }
        return value;
    };
    std::optional<std::uint32_t> directory = read(4, 4);
    for (int page = 0; directory && *directory != 0 && page < 100000; ++page) {
        if (*directory == Offset) {
            return page;
        }
        const std::optional<std::uint32_t> entries = read(*directory, 2);
        if (!entries) {
            return std::nullopt;
        }
        directory = read(*directory + 2 + 12 * size_t{*entries}, 4);
    }
    return std::nullopt;
}

}  // namespace
}  // namespace vantor::fakes

// "pixReadMemFromMultipageTiff <size> <offset>". Decodes no TIFF: the page whose directory
// lies at the offset (0: the first) is an image of 100 + page by 50 pixels, so that a test
// sees which page was read. Sets the offset to 0, as after a file's last page.
extern "C" FAKE_EXPORT PIX* pixReadMemFromMultipageTiff(const l_uint8* Data, size_t Size,
                                                        size_t* Offset) {
    TState& state = TheState();
    const auto lock = state.Enter(
        [&] { return LogLine("pixReadMemFromMultipageTiff", Size, Offset ? *Offset : size_t{0}); });
    DecodeTime(state);
    const std::optional<int> page = Data && Offset ? TiffPageAt(Data, Size, *Offset) : std::nullopt;
    if (!page) {
        Noise(state, "pixReadMemFromMultipageTiff");
        return nullptr;
    }
    *Offset = 0;
    return NewImage(state, 100 + *page, 50);
}

// "boxCreate <x> <y> <w> <h>".
extern "C" FAKE_EXPORT BOX* boxCreate(l_int32 X, l_int32 Y, l_int32 W, l_int32 H) {
    TState& state = TheState();
    const auto lock = state.Enter([&] { return LogLine("boxCreate", X, Y, W, H); });
    auto* box = static_cast<BOX*>(std::calloc(1, sizeof(BOX)));
    if (!box) {
        return nullptr;
    }
    box->x = X;
    box->y = Y;
    box->w = W;
    box->h = H;
    box->refcount = 1;
    return state.Boxes.Add(box);
}

// "boxDestroy", or "boxDestroy null"; sets *pbox to null like Leptonica.
extern "C" FAKE_EXPORT void boxDestroy(BOX** Pbox) {
    TState& state = TheState();
    const bool none = !Pbox || !*Pbox;
    const auto lock = state.Enter(none ? "boxDestroy null" : "boxDestroy");
    if (none) {
        return;
    }
    BOX* box = *Pbox;
    *Pbox = nullptr;
    std::free(state.Boxes.Remove(box));
}

// "pixClipRectangle <x> <y> <w> <h>" with the box's fields: a new image of the box's size
// (clip_returns_null: none). The clipped box is not reported.
extern "C" FAKE_EXPORT PIX* pixClipRectangle(PIX* Image, BOX* Box, BOX** Pboxc) {
    TState& state = TheState();
    const BOX* box = state.Boxes.Contains(Box) ? Box : nullptr;
    const auto lock = state.Enter([&] {
        return box ? LogLine("pixClipRectangle", box->x, box->y, box->w, box->h)
                   : std::string("pixClipRectangle null");
    });
    if (Pboxc) {
        *Pboxc = nullptr;
    }
    if (!state.Images.Find(Image) || !box || state.Block.clip_returns_null) {
        return nullptr;
    }
    return NewImage(state, box->w, box->h);
}

// "pixRotateOrth <quads>". A new image, its sides swapped for an odd number of quarter turns.
extern "C" FAKE_EXPORT PIX* pixRotateOrth(PIX* Image, l_int32 Quads) {
    TState& state = TheState();
    const auto lock = state.Enter([&] { return LogLine("pixRotateOrth", Quads); });
    if (!state.Images.Find(Image) || Quads < 0 || Quads > 3) {
        return nullptr;
    }
    const auto width = static_cast<l_int32>(Image->w);
    const auto height = static_cast<l_int32>(Image->h);
    return Quads % 2 == 1 ? NewImage(state, height, width) : NewImage(state, width, height);
}

// "pixDestroy", or "pixDestroy null" when there is no image (ppix or *ppix null). Sets *ppix
// to null like Leptonica, also for an image the fake does not know.
extern "C" FAKE_EXPORT void pixDestroy(PIX** Ppix) {
    TState& state = TheState();
    const bool none = !Ppix || !*Ppix;
    const auto lock = state.Enter(none ? "pixDestroy null" : "pixDestroy");
    if (none) {
        return;
    }
    PIX* image = *Ppix;
    *Ppix = nullptr;
    // A clone gives up its share; the last one frees the image.
    if (state.Images.Contains(image) && --image->refcount > 0) {
        return;
    }
    image = state.Images.Remove(image);
    if (image) {
        std::free(image->data);
    }
    std::free(image);
}

// "pixGetWidth".
extern "C" FAKE_EXPORT l_int32 pixGetWidth(const PIX* Image) {
    TState& state = TheState();
    const auto lock = state.Enter("pixGetWidth");
    const Pix* image = state.Images.Find(Image);
    return image ? static_cast<l_int32>(image->w) : 0;
}

// "pixGetHeight".
extern "C" FAKE_EXPORT l_int32 pixGetHeight(const PIX* Image) {
    TState& state = TheState();
    const auto lock = state.Enter("pixGetHeight");
    const Pix* image = state.Images.Find(Image);
    return image ? static_cast<l_int32>(image->h) : 0;
}

// "pixReadHeaderMem <size>". Reports a fake-format image as 8-bit grey without colour map, of
// unknown file format (0); answers 0, or 1 when the bytes do not decode. Every output that is
// given is written, with 0 on failure, as Leptonica does.
extern "C" FAKE_EXPORT l_ok pixReadHeaderMem(const l_uint8* Data, size_t Size, l_int32* Pformat,
                                             l_int32* Pw, l_int32* Ph, l_int32* Pbps, l_int32* Pspp,
                                             l_int32* Piscmap) {
    TState& state = TheState();
    const auto lock = state.Enter([&] { return LogLine("pixReadHeaderMem", Size); });
    ++state.Block.read_header_calls;
    for (l_int32* output : {Pformat, Pw, Ph, Pbps, Pspp, Piscmap}) {
        if (output) {
            *output = 0;
        }
    }
    const std::optional<TSize> decoded =
        Data ? Decode(std::string_view(reinterpret_cast<const char*>(Data), Size)) : std::nullopt;
    if (!decoded) {
        return 1;
    }
    const std::pair<l_int32*, l_int32> values[] = {
        {Pw, decoded->Width}, {Ph, decoded->Height}, {Pbps, 8}, {Pspp, 1}};
    for (const auto& [output, value] : values) {
        if (output) {
            *output = value;
        }
    }
    return 0;
}

// "pixGetYRes".
extern "C" FAKE_EXPORT l_int32 pixGetYRes(const PIX* Image) {
    TState& state = TheState();
    const auto lock = state.Enter("pixGetYRes");
    const Pix* image = state.Images.Find(Image);
    return image ? image->yres : 0;
}

// "pixCreate <width> <height> <depth>". An image with zeroed pixels, in rows of whole 32-bit
// words as Leptonica lays them out; null for a size or depth Leptonica refuses.
extern "C" FAKE_EXPORT PIX* pixCreate(l_int32 Width, l_int32 Height, l_int32 Depth) {
    TState& state = TheState();
    const auto lock = state.Enter([&] { return LogLine("pixCreate", Width, Height, Depth); });
    if (Width <= 0 || Height <= 0 || (Depth != 1 && Depth != 8 && Depth != 32)) {
        return nullptr;
    }
    const auto wpl = static_cast<l_uint32>((std::int64_t{Width} * Depth + 31) / 32);
    auto* data = static_cast<l_uint32*>(
        std::calloc(std::size_t{wpl} * static_cast<std::size_t>(Height), sizeof(l_uint32)));
    if (!data) {
        return nullptr;
    }
    PIX* image = NewImage(state, Width, Height);
    if (!image) {
        std::free(data);
        return nullptr;
    }
    image->d = static_cast<l_uint32>(Depth);
    image->spp = Depth == 32 ? 3 : 1;
    image->wpl = wpl;
    image->data = data;
    return image;
}

// "pixGetData"; null for an image without pixels.
extern "C" FAKE_EXPORT l_uint32* pixGetData(PIX* Image) {
    TState& state = TheState();
    const auto lock = state.Enter("pixGetData");
    Pix* image = state.Images.Find(Image);
    return image ? image->data : nullptr;
}

// "pixGetWpl".
extern "C" FAKE_EXPORT l_int32 pixGetWpl(const PIX* Image) {
    TState& state = TheState();
    const auto lock = state.Enter("pixGetWpl");
    const Pix* image = state.Images.Find(Image);
    return image ? static_cast<l_int32>(image->wpl) : 0;
}

// "pixFindSkewAndDeskew <redsearch>". Records the image it was given; answers skew_angle and
// a confidence of 5 (0 when nothing is found) and returns a new image of the same size and
// resolution when skew_found is set, otherwise the image itself (a clone); null with
// deskew_returns_null or for an image it does not know.
extern "C" FAKE_EXPORT PIX* pixFindSkewAndDeskew(PIX* Image, l_int32 Redsearch, l_float32* Pangle,
                                                 l_float32* Pconf) {
    TState& state = TheState();
    const auto lock = state.Enter([&] { return LogLine("pixFindSkewAndDeskew", Redsearch); });
    FakeLeptonica& block = state.Block;
    if (Pangle) {
        *Pangle = 0;
    }
    if (Pconf) {
        *Pconf = 0;
    }
    if (!state.Images.Find(Image) || block.deskew_returns_null) {
        return nullptr;
    }
    block.deskew_depth = static_cast<int>(Image->d);
    block.deskew_checksum =
        Image->data ? FakeChecksum(reinterpret_cast<const unsigned char*>(Image->data),
                                   std::size_t{Image->wpl} * Image->h * sizeof(l_uint32))
                    : 0;
    if (Pangle) {
        *Pangle = block.skew_angle;
    }
    if (!block.skew_found) {
        ++Image->refcount;
        return Image;
    }
    if (Pconf) {
        *Pconf = 5;
    }
    PIX* straightened =
        NewImage(state, static_cast<l_int32>(Image->w), static_cast<l_int32>(Image->h));
    if (straightened) {
        straightened->xres = Image->xres;
        straightened->yres = Image->yres;
    }
    return straightened;
}
