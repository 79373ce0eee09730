// SPDX-License-Identifier: Apache-2.0
// The image half of TTesseractEngine: raw pixels, encoded images, files and streams.
#include <algorithm>
#include <istream>
#include <limits>
#include <utility>

#include "engine_internal.h"
#include "files.h"
#include "native_tables.h"
#include "vantor/ocr/engine.h"

namespace vantor::ocr {

namespace {

constexpr std::int64_t kMaxImageBytes = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t kStreamChunk = 16384;

// Leptonica refuses a raster of 2^31 bytes or more, but only after its decoder has filled
// the rows: a small file that declares a huge image costs minutes and gigabytes before the
// refusal. The header tells the size without decoding, so such an image is refused first.
// The depth is the least that Leptonica decodes the image to (colour becomes 32 bits, 16-bit
// samples may become 8), so that no image it can decode is refused here.
void RefuseImageTooLargeToDecode(const native::TLeptonicaAPI& Lept,
                                 std::span<const std::uint8_t> Bytes) {
    l_int32 format = 0;
    l_int32 width = 0;
    l_int32 height = 0;
    l_int32 bitsPerSample = 0;
    l_int32 samplesPerPixel = 0;
    l_int32 colormap = 0;
    if (Lept.ReadHeader(Bytes.data(), Bytes.size(), &format, &width, &height, &bitsPerSample,
                        &samplesPerPixel, &colormap) != 0 ||
        width <= 0 || height <= 0 || bitsPerSample <= 0 || samplesPerPixel <= 0) {
        return;  // the decoder has the last word on what it cannot read
    }
    const std::int64_t depth =
        samplesPerPixel >= 3 ? 32 : std::int64_t{samplesPerPixel} * std::min(bitsPerSample, 8);
    const std::int64_t wordsPerLine = (std::int64_t{width} * depth + 31) / 32;
    // Compared by division: a header may declare both sides near 2^31, whose product in
    // bytes does not fit 64 bits.
    if (wordsPerLine > kMaxImageBytes / 4 / height) {
        throw ETesseractError("Image too large to decode: " + std::to_string(width) + " x " +
                              std::to_string(height) + " pixels");
    }
}

// Switches a stream's exceptions off while it is read and restores the caller's mask: the
// short read at the end is how a stream says it is done, and a failing device shows as
// badbit instead of escaping with an exception of its own.
class TStreamExceptionsOff final {
  public:
    explicit TStreamExceptionsOff(std::istream& Stream)
        : FStream(Stream), FMask(Stream.exceptions()) {
        FStream.exceptions(std::ios::goodbit);
    }
    ~TStreamExceptionsOff() {
        try {
            FStream.exceptions(FMask);
        } catch (const std::ios_base::failure&) {
            // The stream failed and its mask asks for an exception: ours is on its way.
        }
    }
    TStreamExceptionsOff(const TStreamExceptionsOff&) = delete;
    TStreamExceptionsOff& operator=(const TStreamExceptionsOff&) = delete;

  private:
    std::istream& FStream;
    std::ios::iostate FMask;
};

// The rest of `Stream` from its position, read in fixed chunks; at most 2,147,483,647 bytes.
std::vector<std::uint8_t> ReadRestOfStream(std::istream& Stream) {
    const TStreamExceptionsOff exceptionsOff(Stream);
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[kStreamChunk];
    for (;;) {
        Stream.read(reinterpret_cast<char*>(chunk), kStreamChunk);
        const auto n = static_cast<std::size_t>(Stream.gcount());
        // A short read at the end sets eof and fail; fail alone, or bad, is an error that
        // would otherwise deliver nothing forever.
        if (Stream.bad() || (Stream.fail() && !Stream.eof())) {
            throw EReadError("Stream read error");
        }
        if (static_cast<std::int64_t>(bytes.size() + n) > kMaxImageBytes) {
            throw EArgumentException("Encoded image stream too large");
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (n == 0 || Stream.eof()) {
            break;
        }
    }
    // Left at its end with the state of the last short read cleared, so the caller can ask
    // the stream where it stands.
    Stream.clear();
    bytes.shrink_to_fit();
    return bytes;
}

}  // namespace

void TTesseractEngine::LoadPixels(std::span<const std::uint8_t> Pixels, std::int32_t Width,
                                  std::int32_t Height, std::int32_t BytesPerPixel,
                                  std::int32_t Stride, std::int32_t DPI) {
    const TLock lock = LockIdle();
    InternalLoadPixels(Pixels, Width, Height, BytesPerPixel, Stride, DPI);
}

void TTesseractEngine::LoadEncodedImage(std::span<const std::uint8_t> Bytes, std::int32_t DPI) {
    const TLock lock = LockIdle();
    InternalLoadEncodedImage(Bytes, DPI);
}

void TTesseractEngine::LoadFile(const std::string& FileName, std::int32_t DPI) {
    const std::vector<std::uint8_t> bytes = platform::ReadWholeFile(FileName);
    LoadEncodedImage(bytes, DPI);
}

void TTesseractEngine::LoadStream(std::istream* Stream, std::int32_t DPI) {
    if (Stream == nullptr) {
        throw EArgumentNilException("Stream");
    }
    const std::vector<std::uint8_t> bytes = ReadRestOfStream(*Stream);
    LoadEncodedImage(bytes, DPI);
}

void TTesseractEngine::InternalLoadPixels(std::span<const std::uint8_t> Pixels, std::int32_t Width,
                                          std::int32_t Height, std::int32_t BytesPerPixel,
                                          std::int32_t Stride, std::int32_t DPI) {
    CheckInitialized();
    if (Width <= 0 || Height <= 0) {
        throw EArgumentOutOfRangeException("Image dimensions must be positive");
    }
    if (BytesPerPixel != 1 && BytesPerPixel != 3 && BytesPerPixel != 4) {
        throw EArgumentException("Use Gray8, RGB24 or RGBA32 pixels");
    }
    if (Stride <= 0 || std::int64_t{Stride} < std::int64_t{Width} * BytesPerPixel) {
        throw EArgumentException("Invalid positive top-down pixel stride");
    }
    const std::int64_t size = std::int64_t{Stride} * Height;
    if (size > kMaxImageBytes || std::cmp_less(Pixels.size(), size)) {
        throw EArgumentException("Pixel buffer too short or too large");
    }
    if (DPI < 0) {
        throw EArgumentOutOfRangeException("DPI");
    }

    TFloatingPointMask mask;
    InternalClearImage();
    FRaw.assign(Pixels.begin(), Pixels.begin() + size);
    FAPI->SetImage(FHandle.get(), FRaw.data(), Width, Height, BytesPerPixel, Stride);
    if (DPI > 0) {
        FAPI->SetResolution(FHandle.get(), DPI);
    }
    FWidth = Width;
    FHeight = Height;
}

void TTesseractEngine::InternalLoadEncodedImage(std::span<const std::uint8_t> Bytes,
                                                std::int32_t DPI) {
    CheckInitialized();
    if (Bytes.empty()) {
        throw EArgumentException("Encoded image is empty");
    }
    if (DPI < 0) {
        throw EArgumentOutOfRangeException("DPI");
    }

    TFloatingPointMask mask;
    if (!FLept) {
        FLept = std::make_unique<native::TLeptonicaAPI>(FLeptonicaName);
    }
    RefuseImageTooLargeToDecode(*FLept, Bytes);
    TNativePix decoded(FLept->ReadMemory(Bytes.data(), Bytes.size()), {FLept.get()});
    if (!decoded) {
        throw ETesseractError(
            "Leptonica cannot decode the image. Check image format and native codec support.");
    }
    const std::int32_t width = FLept->Width(decoded.get());
    const std::int32_t height = FLept->Height(decoded.get());
    if (width <= 0 || height <= 0) {
        throw ETesseractError("Invalid decoded image dimensions");
    }

    InternalClearImage();
    FPix = std::move(decoded);
    FAPI->SetPix(FHandle.get(), FPix.get());
    if (DPI > 0) {
        FAPI->SetResolution(FHandle.get(), DPI);
    }
    FWidth = width;
    FHeight = height;
}

}  // namespace vantor::ocr
