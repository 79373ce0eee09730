// SPDX-License-Identifier: Apache-2.0
// Fuzzes LoadPixels on an engine initialised with the fake Tesseract. The first 20 bytes are
// Width, Height, BytesPerPixel, Stride and DPI (little-endian int32), the rest the pixel
// buffer. Each call either loads exactly the request (the image's size as asked, and the first
// Stride * Height bytes handed to Tesseract) or raises exactly the argument error that its
// first broken rule calls for and leaves the previous image current.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <typeinfo>

#include "fuzz/fuzz_support.h"
#include "tests/support/fake_libraries.h"
#include "tests/support/test_files.h"
#include "vantor/ocr/engine.h"

namespace {

using vantor::fuzz::Check;
using vantor::fuzz::Fail;
using namespace vantor::ocr;

struct TExpected {
    const std::type_info* Class = nullptr;  // null: the load succeeds
    std::string Message;
};

// The rules in the order the engine states them.
TExpected Expect(std::size_t BufferSize, std::int32_t Width, std::int32_t Height,
                 std::int32_t BytesPerPixel, std::int32_t Stride, std::int32_t DPI) {
    if (Width <= 0 || Height <= 0) {
        return {&typeid(EArgumentOutOfRangeException), "Image dimensions must be positive"};
    }
    if (BytesPerPixel != 1 && BytesPerPixel != 3 && BytesPerPixel != 4) {
        return {&typeid(EArgumentException), "Use Gray8, RGB24 or RGBA32 pixels"};
    }
    if (Stride <= 0 ||
        static_cast<long long>(Stride) < static_cast<long long>(Width) * BytesPerPixel) {
        return {&typeid(EArgumentException), "Invalid positive top-down pixel stride"};
    }
    const long long bytes = static_cast<long long>(Stride) * Height;
    if (bytes > std::numeric_limits<std::int32_t>::max() ||
        static_cast<unsigned long long>(bytes) > BufferSize) {
        return {&typeid(EArgumentException), "Pixel buffer too short or too large"};
    }
    if (DPI < 0) {
        return {&typeid(EArgumentOutOfRangeException), "DPI"};
    }
    return {};
}

vantor::test::TFakeLibraries* GFakes = nullptr;
TTesseractEngine* GEngine = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Kept for the whole run: unloading them at exit would only cost time.
    GFakes = new vantor::test::TFakeLibraries();
    GEngine = new TTesseractEngine(GFakes->TesseractPath(), GFakes->LeptonicaPath());
    static const vantor::test::TTempFolder scratch{"vantor-fuzz"};
    GEngine->Initialize(scratch.Folder("tessdata").string(), "eng", TTessEngineMode::temLSTM);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::int32_t width = vantor::fuzz::TakeInt32(Data, Size);
    const std::int32_t height = vantor::fuzz::TakeInt32(Data, Size);
    const std::int32_t bytesPerPixel = vantor::fuzz::TakeInt32(Data, Size);
    const std::int32_t stride = vantor::fuzz::TakeInt32(Data, Size);
    const std::int32_t dpi = vantor::fuzz::TakeInt32(Data, Size);
    const std::span<const std::uint8_t> pixels(Data, Size);
    const std::string call = "LoadPixels(" + std::to_string(Size) + " bytes, " +
                             std::to_string(width) + ", " + std::to_string(height) + ", " +
                             std::to_string(bytesPerPixel) + ", " + std::to_string(stride) + ", " +
                             std::to_string(dpi) + ")";

    const TExpected expected = Expect(Size, width, height, bytesPerPixel, stride, dpi);
    const std::int32_t widthBefore = GEngine->ImageWidth();
    const std::int32_t heightBefore = GEngine->ImageHeight();
    FakeTesseract& tesseract = GFakes->Tesseract();
    tesseract.image_checksum = 0;
    try {
        GEngine->LoadPixels(pixels, width, height, bytesPerPixel, stride, dpi);
    } catch (const Exception& error) {
        Check(expected.Class != nullptr,
              call + " raised \"" + error.Message() + "\" where it should succeed");
        Check(typeid(error) == *expected.Class && error.Message() == expected.Message,
              call + " raised " + typeid(error).name() + " \"" + error.Message() + "\", expected " +
                  expected.Class->name() + " \"" + expected.Message + "\"");
        Check(GEngine->ImageWidth() == widthBefore && GEngine->ImageHeight() == heightBefore,
              call + " failed but changed the current image");
        GFakes->ClearLog();
        return 0;
    } catch (const std::exception& error) {
        Fail(call + " raised a foreign " + typeid(error).name() + ": " + error.what());
    }
    Check(expected.Class == nullptr,
          call + " succeeded where it should raise \"" + expected.Message + "\"");
    Check(GEngine->ImageWidth() == width && GEngine->ImageHeight() == height,
          call + " loaded an image of " + std::to_string(GEngine->ImageWidth()) + " x " +
              std::to_string(GEngine->ImageHeight()));
    const std::size_t copied = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    Check(tesseract.image_checksum == FakeChecksum(pixels.data(), copied),
          call + " handed Tesseract other bytes than the first Stride * Height");
    GFakes->ClearLog();
    return 0;
}
