// SPDX-License-Identifier: Apache-2.0
// The image half of TTesseractEngine's back end: raw pixels and encoded images.
#include <algorithm>
#include <istream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/core/engine_internal.h"
#include "engine/core/image_header.h"
#include "engine/core/in_process_back_end.h"
#include "engine/core/kept_tiff_pages.h"
#include "native/native_tables.h"
#include "os/files.h"

namespace vantor::ocr {

namespace {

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

// The walk of bytes that are not kept, for this load alone.
std::shared_ptr<const TTiffPages> WalkedTiffPages(std::span<const std::uint8_t> Bytes) {
    std::optional<TTiffPages> walk = ReadTiffPages(Bytes);
    return std::make_shared<const TTiffPages>(walk ? std::move(*walk) : TTiffPages{});
}

}  // namespace

void TInProcessBackEnd::LoadPixels(const TPixelImage& Image) {
    TFloatingPointMask mask;
    ClearImage();
    FRaw.assign(Image.Pixels.begin(), Image.Pixels.end());
    FRawBytesPerPixel = Image.BytesPerPixel;
    FRawStride = Image.Stride;
    FDPI = Image.DPI;
    FState.Width = Image.Width;
    FState.Height = Image.Height;
    FState.PageCount = 1;
    InternalTakeImage(kNoMemoryForImageMessage);
}

void TInProcessBackEnd::LoadEncodedImage(std::span<const std::uint8_t> Bytes, std::int32_t DPI,
                                         std::int32_t Page, const TStopConditions& /*Stop*/,
                                         const TBytesOwner& Kept) {
    TFloatingPointMask mask;
    InternalLeptonica();
    // A TIFF's pages are read from its directories; every other format is one page. BMP and
    // GIF headers are read here, since Leptonica's header reader decodes both whole.
    const std::shared_ptr<const TTiffPages> tiffPages = !Kept ? WalkedTiffPages(Bytes)
                                                        : Kept == FKept
                                                            ? FKeptPages
                                                            : KeptTiffPages(Bytes, Kept);
    // Directories that share bytes are malformed; were they read, each one's entries could
    // span the directories after it, and a file's walk could cost the square of its size.
    if (tiffPages->Overlapping) {
        throw ETesseractError(kOverlappingTiffDirectoriesMessage);
    }
    const bool tiff = !tiffPages->Pages.empty();
    // Each directory takes at least 18 of at most 2^31 bytes: the count fits.
    const auto pages = tiff ? static_cast<std::int32_t>(tiffPages->Pages.size()) : 1;
    if (Page < 0 || Page >= pages) {
        throw EArgumentOutOfRangeException(
            "Page " + std::to_string(Page) + " is out of range: the image has " +
            std::to_string(pages) + (pages == 1 ? " page" : " pages"));
    }
    std::optional<TImageHeader> header;
    if (tiff) {
        header = tiffPages->Pages[static_cast<std::size_t>(Page)];
    } else if (!(header = ReadBmpHeader(Bytes)) && !(header = ReadGifHeader(Bytes))) {
        header = LeptonicaHeader(*FLept, Bytes);
    }
    if (header) {
        RefuseWhatTesseractCannotTake(*header);
    }
    // A TIFF page is read from its own directory, found above: libtiff would read every
    // directory before it, so a late page of a long file would cost more than an early one.
    // Leptonica takes offset 0 for the first page.
    std::size_t directory = Page == 0 || !tiff ? 0 : header->DirectoryOffset;
    TNativePix decoded(tiff ? FLept->ReadMemoryTiffAt(Bytes.data(), Bytes.size(), &directory)
                            : FLept->ReadMemory(Bytes.data(), Bytes.size()),
                       {FLept.get()});
    if (!decoded) {
        throw ETesseractError(kDecodeFailedMessage);
    }
    const std::int32_t width = FLept->Width(decoded.get());
    const std::int32_t height = FLept->Height(decoded.get());
    if (width <= 0 || height <= 0) {
        throw ETesseractError("Invalid decoded image dimensions");
    }
    const std::int32_t resolution = FLept->YResolution(decoded.get());

    ClearImage();
    if (Kept) {
        FKept = Kept;
        FKeptPages = tiffPages;
    }
    FPix = std::move(decoded);
    FDPI = DPI;
    FState.Width = width;
    FState.Height = height;
    FState.PageCount = pages;
    FState.Resolution = resolution;
    // A copy that failed for want of memory is a decoding that failed.
    InternalTakeImage(kDecodeFailedMessage);
}

const native::TLeptonicaAPI& TInProcessBackEnd::InternalLeptonica() {
    if (!FLept) {
        FLept = std::make_unique<native::TLeptonicaAPI>(FLeptonicaName);
    }
    return *FLept;
}

void TInProcessBackEnd::InternalTakeImage(const char* Failure) {
    InternalSetImage();
    if (FAPI->InputImage(FHandle.get()) == nullptr) {
        ClearImage();
        throw ETesseractError(Failure);
    }
}

void TInProcessBackEnd::InternalSetImage() {
    FPageRecognised = false;
    InternalSetImage(FHandle.get());
}

void TInProcessBackEnd::InternalSetImage(tesseract::TessBaseAPI* Handle) {
    if (FPix) {
        FAPI->SetPix(Handle, FPix.get());
    } else {
        FAPI->SetImage(Handle, FRaw.data(), FState.Width, FState.Height, FRawBytesPerPixel,
                       FRawStride);
    }
    if (FDPI > 0) {
        FAPI->SetResolution(Handle, FDPI);
    }
}

}  // namespace vantor::ocr
