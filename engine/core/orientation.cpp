// SPDX-License-Identifier: Apache-2.0
// TTesseractEngine's back end: the page's orientation and script, turning the image and
// straightening it.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/engine_internal.h"
#include "engine/core/in_process_back_end.h"
#include "native/native_tables.h"
#include "native/utf8.h"

namespace vantor::ocr {

namespace {
// Tesseract's clockwise rotation that makes a page of each orientation (0, 90, 180 and 270
// degrees) upright.
constexpr std::int32_t kUprightRotation[] = {0, 270, 180, 90};
}  // namespace

// Orientation data is a language of its own, which the recogniser's languages do not include:
// a second recogniser loads it, as the command does for "-l osd".
TOcrOrientation TInProcessBackEnd::DetectOrientation() {
    TFloatingPointMask mask;
    const native::TTesseractAPI& api = *FAPI;
    if (!FOrientationHandle) {
        TNativeHandle handle(api.CreateAPI(), {&api});
        if (!handle) {
            throw ETesseractError("TessBaseAPICreate returned nil");
        }
        const std::vector<char> dataPath = native::NativePathZ(FDataPath);
        if (api.Init(handle.get(), dataPath.data(), "osd", tesseract::OEM_DEFAULT) != 0) {
            throw ETesseractError(
                "Tesseract cannot load its orientation data (osd.traineddata). Data: " + FDataPath);
        }
        FOrientationHandle = std::move(handle);
    }
    tesseract::TessBaseAPI* handle = FOrientationHandle.get();
    api.SetPageSegMode(handle, tesseract::PSM_OSD_ONLY);
    InternalSetImage(handle);
    int degrees = 0;
    float orientationConfidence = 0.0F;
    const char* script = nullptr;
    float scriptConfidence = 0.0F;
    const bool found = api.DetectOrientation(handle, &degrees, &orientationConfidence, &script,
                                             &scriptConfidence) != 0;
    TOcrOrientation orientation;
    orientation.Degrees = degrees;
    orientation.Rotate = kUprightRotation[std::clamp(degrees / 90, 0, 3)];
    orientation.OrientationConfidence = orientationConfidence;
    orientation.Script = native::Utf8ZToString(script);
    orientation.ScriptConfidence = scriptConfidence;
    // The image is the recogniser's; the second one lets go of it at once.
    api.Clear(handle);
    if (!found) {
        throw ETesseractError("Tesseract cannot tell the page's orientation");
    }
    return orientation;
}

void TInProcessBackEnd::RotateImage(std::int32_t Degrees) {
    FPageRecognised = false;
    const std::int32_t quarters = Degrees / 90;
    if (quarters == 0) {
        return;
    }
    TFloatingPointMask mask;
    if (FPix) {
        TNativePix turned(FLept->RotateOrthogonal(FPix.get(), quarters), {FLept.get()});
        if (!turned) {
            throw ETesseractError("Leptonica cannot turn the image");
        }
        FAPI->Clear(FHandle.get());
        FPix = std::move(turned);
        FState.Width = FLept->Width(FPix.get());
        FState.Height = FLept->Height(FPix.get());
        FState.Resolution = FLept->YResolution(FPix.get());
    } else {
        // Raw pixels turn here: pixel (x, y) of the W x H image goes to (H - 1 - y, x) for a
        // quarter turn, to (W - 1 - x, H - 1 - y) for a half turn, to (y, W - 1 - x) for three.
        const std::int32_t width = FState.Width;
        const std::int32_t height = FState.Height;
        const auto bytes = static_cast<std::size_t>(FRawBytesPerPixel);
        const bool sideways = quarters % 2 == 1;
        const std::int32_t newWidth = sideways ? height : width;
        const std::int32_t newHeight = sideways ? width : height;
        const std::size_t newStride = static_cast<std::size_t>(newWidth) * bytes;
        std::vector<std::uint8_t> turned(newStride * static_cast<std::size_t>(newHeight));
        for (std::int32_t y = 0; y < height; ++y) {
            const std::uint8_t* row =
                FRaw.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(FRawStride);
            for (std::int32_t x = 0; x < width; ++x) {
                std::int32_t toX = 0;
                std::int32_t toY = 0;
                switch (quarters) {
                    case 1:
                        toX = height - 1 - y;
                        toY = x;
                        break;
                    case 2:
                        toX = width - 1 - x;
                        toY = height - 1 - y;
                        break;
                    default:
                        toX = y;
                        toY = width - 1 - x;
                        break;
                }
                std::copy_n(row + static_cast<std::size_t>(x) * bytes, bytes,
                            turned.data() + static_cast<std::size_t>(toY) * newStride +
                                static_cast<std::size_t>(toX) * bytes);
            }
        }
        FAPI->Clear(FHandle.get());
        FRaw = std::move(turned);
        FRawStride = static_cast<std::int32_t>(newStride);
        FState.Width = newWidth;
        FState.Height = newHeight;
    }
    InternalTakeImage(kNoMemoryForImageMessage);
}

// Leptonica's words hold their pixels from the most significant byte down, whatever the
// machine's byte order, so they are composed by shifts: Gray8's four pixels to a word, colour
// as 0xRRGGBBAA, as Tesseract's own copy of raw pixels composes them.
TInProcessBackEnd::TNativePix TInProcessBackEnd::InternalRawPix() {
    const native::TLeptonicaAPI& lept = InternalLeptonica();
    const bool gray = FRawBytesPerPixel == 1;
    TNativePix image(lept.CreatePix(FState.Width, FState.Height, gray ? 8 : 32), {&lept});
    if (!image) {
        throw ETesseractError("Not enough memory to straighten the image");
    }
    l_uint32* words = lept.Data(image.get());
    const auto wpl = static_cast<std::size_t>(lept.WordsPerLine(image.get()));
    const auto width = static_cast<std::size_t>(FState.Width);
    const auto bytes = static_cast<std::size_t>(FRawBytesPerPixel);
    for (std::size_t y = 0; y < static_cast<std::size_t>(FState.Height); ++y) {
        const std::uint8_t* row = FRaw.data() + y * static_cast<std::size_t>(FRawStride);
        l_uint32* out = words + y * wpl;
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* pixel = row + x * bytes;
            if (gray) {
                out[x / 4] |= l_uint32{pixel[0]} << (24 - 8 * (x % 4));
                continue;
            }
            out[x] = l_uint32{pixel[0]} << 24 | l_uint32{pixel[1]} << 16 | l_uint32{pixel[2]} << 8 |
                     (bytes == 4 ? l_uint32{pixel[3]} : 0);
        }
    }
    return image;
}

// Leptonica answers the image itself (a clone) when it found no skew it trusts, or when the
// rotation failed; either way nothing changes. A straightened raw image becomes a decoded one.
float TInProcessBackEnd::DeskewImage() {
    FPageRecognised = false;
    TFloatingPointMask mask;
    const native::TLeptonicaAPI& lept = InternalLeptonica();
    const TNativePix raw = FPix ? TNativePix(nullptr, {&lept}) : InternalRawPix();
    Pix* const source = FPix ? FPix.get() : raw.get();
    l_float32 angle = 0;
    l_float32 confidence = 0;
    // 0: the finder's own reduction for its binary search.
    TNativePix straightened(lept.FindSkewAndDeskew(source, 0, &angle, &confidence), {&lept});
    if (!straightened) {
        throw ETesseractError("Leptonica cannot straighten the image");
    }
    if (straightened.get() == source) {
        return 0;
    }
    FAPI->Clear(FHandle.get());
    FPix = std::move(straightened);
    std::vector<std::uint8_t>().swap(FRaw);
    FRawBytesPerPixel = 0;
    FRawStride = 0;
    FState.Width = lept.Width(FPix.get());
    FState.Height = lept.Height(FPix.get());
    FState.Resolution = lept.YResolution(FPix.get());
    InternalTakeImage(kNoMemoryForImageMessage);
    return angle;
}

}  // namespace vantor::ocr
