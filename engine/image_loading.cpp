// SPDX-License-Identifier: Apache-2.0
// The image half of TTesseractEngine: raw pixels, encoded images, files and streams.
#include <algorithm>
#include <istream>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "engine_internal.h"
#include "files.h"
#include "image_header.h"
#include "native_tables.h"
#include "vantor/ocr/engine.h"

namespace vantor::ocr {

namespace {

constexpr std::int64_t kMaxImageBytes = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t kStreamChunk = 16384;

// Tesseract's coordinates are 16-bit: a side beyond this fails deep inside it.
constexpr std::int64_t kMaxSide = 32767;

// Refuses what Tesseract cannot take, from what the header declares: a side beyond
// kMaxSide, or a largest raster of 2^31 bytes or more (Leptonica and Tesseract refuse such a
// raster only after filling rows of it, or crash). Tesseract makes 32 bits per pixel of
// colour and of colour-mapped images, whose map may hold colours, and 8 bits (its grey copy
// for the LSTM) of everything else. A header that declares no positive size is left to the
// decoder, which has the last word on what it cannot read.
void RefuseWhatTesseractCannotTake(std::int64_t Width, std::int64_t Height, bool Colour) {
    if (Width <= 0 || Height <= 0) {
        return;
    }
    const std::string size = std::to_string(Width) + " x " + std::to_string(Height) + " pixels";
    if (Width > kMaxSide || Height > kMaxSide) {
        throw ETesseractError("Image too large for Tesseract: " + size + " (at most " +
                              std::to_string(kMaxSide) + " on a side)");
    }
    const std::int64_t bytesPerPixel = Colour ? 4 : 1;
    if (Width * Height > kMaxImageBytes / bytesPerPixel) {
        throw ETesseractError("Image too large to decode: " + size);
    }
}

void RefuseWhatTesseractCannotTake(const TImageHeader& Header) {
    RefuseWhatTesseractCannotTake(Header.Width, Header.Height,
                                  Header.Colormap || Header.SamplesPerPixel >= 3);
}

// The header of an image in a format that Leptonica reads without decoding it; nothing when
// Leptonica cannot read one.
std::optional<TImageHeader> LeptonicaHeader(const native::TLeptonicaAPI& Lept,
                                            std::span<const std::uint8_t> Bytes) {
    l_int32 format = 0;
    l_int32 width = 0;
    l_int32 height = 0;
    l_int32 bitsPerSample = 0;
    l_int32 samplesPerPixel = 0;
    l_int32 colormap = 0;
    if (Lept.ReadHeader(Bytes.data(), Bytes.size(), &format, &width, &height, &bitsPerSample,
                        &samplesPerPixel, &colormap) != 0) {
        return std::nullopt;
    }
    return TImageHeader{width, height, samplesPerPixel, bitsPerSample, colormap != 0};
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

}  // namespace

std::size_t CheckPixelArguments(std::size_t BufferSize, std::int32_t Width, std::int32_t Height,
                                std::int32_t BytesPerPixel, std::int32_t Stride, std::int32_t DPI) {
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
    if (size > kMaxImageBytes || std::cmp_less(BufferSize, size)) {
        throw EArgumentException("Pixel buffer too short or too large");
    }
    if (DPI < 0) {
        throw EArgumentOutOfRangeException("DPI");
    }
    RefuseWhatTesseractCannotTake(Width, Height, BytesPerPixel >= 3);
    return static_cast<std::size_t>(size);
}

// Read in fixed chunks.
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

void TTesseractEngine::LoadPixels(std::span<const std::uint8_t> Pixels, std::int32_t Width,
                                  std::int32_t Height, std::int32_t BytesPerPixel,
                                  std::int32_t Stride, std::int32_t DPI) {
    const TLock lock = LockIdle();
    InternalLoadPixels(Pixels, Width, Height, BytesPerPixel, Stride, DPI);
}

void TTesseractEngine::LoadEncodedImage(std::span<const std::uint8_t> Bytes, std::int32_t DPI,
                                        std::int32_t Page) {
    const TLock lock = LockIdle();
    InternalLoadEncodedImage(Bytes, DPI, Page);
}

void TTesseractEngine::LoadFile(const std::string& FileName, std::int32_t DPI, std::int32_t Page) {
    const std::vector<std::uint8_t> bytes = platform::ReadWholeFile(FileName);
    LoadEncodedImage(bytes, DPI, Page);
}

void TTesseractEngine::LoadStream(std::istream* Stream, std::int32_t DPI, std::int32_t Page) {
    if (Stream == nullptr) {
        throw EArgumentNilException("Stream");
    }
    const std::vector<std::uint8_t> bytes = ReadRestOfStream(*Stream);
    LoadEncodedImage(bytes, DPI, Page);
}

void TTesseractEngine::InternalLoadPixels(std::span<const std::uint8_t> Pixels, std::int32_t Width,
                                          std::int32_t Height, std::int32_t BytesPerPixel,
                                          std::int32_t Stride, std::int32_t DPI) {
    CheckInitialized();
    const std::size_t size =
        CheckPixelArguments(Pixels.size(), Width, Height, BytesPerPixel, Stride, DPI);

    TFloatingPointMask mask;
    InternalClearImage();
    FRaw.assign(Pixels.begin(), Pixels.begin() + static_cast<std::ptrdiff_t>(size));
    FRawBytesPerPixel = BytesPerPixel;
    FRawStride = Stride;
    FDPI = DPI;
    FWidth = Width;
    FHeight = Height;
    FPageCount = 1;
    InternalSetImage();
}

void TTesseractEngine::InternalLoadEncodedImage(std::span<const std::uint8_t> Bytes,
                                                std::int32_t DPI, std::int32_t Page) {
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
    // A TIFF's pages are read from its directories; every other format is one page. BMP and
    // GIF headers are read here, since Leptonica's header reader decodes both whole.
    const std::optional<std::vector<TImageHeader>> tiffPages = ReadTiffPages(Bytes);
    const bool tiff = tiffPages && !tiffPages->empty();
    // Each directory takes at least 18 of at most 2^31 bytes: the count fits.
    const auto pages = tiff ? static_cast<std::int32_t>(tiffPages->size()) : 1;
    if (Page < 0 || Page >= pages) {
        throw EArgumentOutOfRangeException(
            "Page " + std::to_string(Page) + " is out of range: the image has " +
            std::to_string(pages) + (pages == 1 ? " page" : " pages"));
    }
    std::optional<TImageHeader> header;
    if (tiff) {
        header = (*tiffPages)[static_cast<std::size_t>(Page)];
    } else if (!(header = ReadBmpHeader(Bytes)) && !(header = ReadGifHeader(Bytes))) {
        header = LeptonicaHeader(*FLept, Bytes);
    }
    if (header) {
        RefuseWhatTesseractCannotTake(*header);
    }
    TNativePix decoded(tiff ? FLept->ReadMemoryTiff(Bytes.data(), Bytes.size(), Page)
                            : FLept->ReadMemory(Bytes.data(), Bytes.size()),
                       {FLept.get()});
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
    FDPI = DPI;
    FWidth = width;
    FHeight = height;
    FPageCount = pages;
    InternalSetImage();
}

void TTesseractEngine::InternalSetImage() {
    if (FPix) {
        FAPI->SetPix(FHandle.get(), FPix.get());
    } else {
        FAPI->SetImage(FHandle.get(), FRaw.data(), FWidth, FHeight, FRawBytesPerPixel, FRawStride);
    }
    if (FDPI > 0) {
        FAPI->SetResolution(FHandle.get(), FDPI);
    }
}

}  // namespace vantor::ocr
