// SPDX-License-Identifier: Apache-2.0
// Loading images into TTesseractEngine: raw pixels, encoded bytes, files and streams. Each
// loader must hand Tesseract the new image in a fixed order of native calls, refuse bad input
// before it touches the native side, and leave the previous image current whenever it fails.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ios>
#include <memory>
#include <ostream>
#include <span>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "tests/support/engine_on_fakes.h"
#include "tests/support/image_headers.h"
#include "tests/support/isolated_fakes.h"
#include "tests/support/loaded_library.h"
#include "vantor/ocr/ocr_pool.h"

namespace vantor::test {
namespace {

using ocr::TOcrOptions;
using ocr::TRect;

std::vector<std::uint8_t> Bytes(const std::string& Text) {
    return std::vector<std::uint8_t>(Text.begin(), Text.end());
}

using ImageLoading = TEngineOnFakes;

// Address space for a pixel buffer of any size, readable zeros that take no memory until they
// are read (on Windows reserved only, so that any read faults); a refused image must never be
// read.
class TReservedBytes {
  public:
#ifdef _WIN32
    explicit TReservedBytes(std::size_t Size)
        : FSize(Size), FData(::VirtualAlloc(nullptr, Size, MEM_RESERVE, PAGE_NOACCESS)) {
        if (FData == nullptr) {
            throw std::runtime_error("cannot reserve " + std::to_string(Size) + " bytes");
        }
    }
    ~TReservedBytes() {
        ::VirtualFree(FData, 0, MEM_RELEASE);
    }
#else
    explicit TReservedBytes(std::size_t Size)
        : FSize(Size),
          FData(::mmap(nullptr, Size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1,
                       0)) {
        if (FData == MAP_FAILED) {
            throw std::runtime_error("cannot reserve " + std::to_string(Size) + " bytes");
        }
    }
    ~TReservedBytes() {
        ::munmap(FData, FSize);
    }
#endif
    TReservedBytes(const TReservedBytes&) = delete;
    TReservedBytes& operator=(const TReservedBytes&) = delete;

    std::span<const std::uint8_t> Bytes() const noexcept {
        return {static_cast<const std::uint8_t*>(FData), FSize};
    }

  private:
    std::size_t FSize;
    void* FData;
};

// ---- Calling order ----

TEST_F(ImageLoading, RawPixelsReplaceTheImageInThisOrder) {
    Initialize();

    // Nothing held yet; DPI 0 passes no resolution.
    Engine->LoadPixels(Pattern(8), 4, 2, 1, 4);
    EXPECT_EQ(Fakes.Log(), (TLog{"TessBaseAPIClear", "TessBaseAPISetImage 4 2 1 4",
                                 "TessBaseAPIGetInputImage"}));

    // A positive DPI follows the image.
    Fakes.ClearLog();
    Engine->LoadPixels(Pattern(24), 3, 2, 4, 12, 300);
    EXPECT_EQ(Fakes.Log(),
              (TLog{"TessBaseAPIClear", "TessBaseAPISetImage 3 2 4 12",
                    "TessBaseAPISetSourceResolution 300", "TessBaseAPIGetInputImage"}));

    // A decoded image held before is destroyed once the recogniser has let go of it.
    LoadEncoded(5, 7);
    Engine->LoadPixels(Pattern(18), 2, 3, 3, 6);
    EXPECT_EQ(Fakes.Log(), (TLog{"TessBaseAPIClear", "pixDestroy", "TessBaseAPISetImage 2 3 3 6",
                                 "TessBaseAPIGetInputImage"}));
    EXPECT_EQ(Engine->ImageWidth(), 2);
    EXPECT_EQ(Engine->ImageHeight(), 3);
    EXPECT_EQ(Fakes.Leptonica().live_images, 0);
}

TEST_F(ImageLoading, EncodedImagesReplaceTheImageInThisOrder) {
    Initialize();
    LoadGray(4, 2);

    // Decoded and measured before the raw image is given up.
    Engine->LoadEncodedImage(FakeImageBytes(5, 7));
    EXPECT_EQ(Fakes.Log(), (TLog{"pixReadHeaderMem 11", "pixReadMem 11", "pixGetWidth",
                                 "pixGetHeight", "pixGetYRes", "TessBaseAPIClear",
                                 "TessBaseAPISetImage2 5 7", "TessBaseAPIGetInputImage"}));

    // The previous decoded image is destroyed after Clear; a positive DPI follows the image.
    Fakes.ClearLog();
    Engine->LoadEncodedImage(FakeImageBytes(12, 9), 300);
    EXPECT_EQ(Fakes.Log(),
              (TLog{"pixReadHeaderMem 12", "pixReadMem 12", "pixGetWidth", "pixGetHeight",
                    "pixGetYRes", "TessBaseAPIClear", "pixDestroy", "TessBaseAPISetImage2 12 9",
                    "TessBaseAPISetSourceResolution 300", "TessBaseAPIGetInputImage"}));
    EXPECT_EQ(Engine->ImageWidth(), 12);
    EXPECT_EQ(Engine->ImageHeight(), 9);
    EXPECT_EQ(Fakes.Leptonica().live_images, 1);
}

TEST_F(ImageLoading, LeptonicaLoadsWithTheFirstEncodedImageOnly) {
    // A copy of the fake Leptonica is a library of its own, which only this engine can load;
    // the one TFakeLibraries holds would always answer "loaded".
    const std::string copy = Temp.File("liblept-copy.so");
    std::filesystem::copy_file(kFakeLeptonicaPath, copy);
    UseLeptonica(copy);
    const auto loaded = [&] { return IsLibraryLoaded(copy); };

    Initialize();
    LoadGray(4, 2);
    Engine->Recognize(TOcrOptions::Default());
    Engine->ClearImage();
    EXPECT_FALSE(loaded()) << "pixels, recognition and clearing need no Leptonica";

    Engine->LoadEncodedImage(FakeImageBytes(5, 7));
    EXPECT_TRUE(loaded());
    EXPECT_EQ(Engine->ImageWidth(), 5);
    EXPECT_EQ(Engine->ImageHeight(), 7);
}

TEST_F(ImageLoading, MissingLeptonicaFailsTheLoadAndIsTriedAgain) {
#ifdef _WIN32
    GTEST_SKIP() << "spells the Linux loader's text and links the fake into place with a symlink";
#endif
    const std::string path = Temp.File("liblept-missing.so");
    UseLeptonica(path);
    Initialize();
    LoadGray(3, 4);

    ExpectThrowMessage([&] { Engine->LoadEncodedImage(FakeImageBytes(5, 7)); }, kLibraryError,
                       "Cannot load native OCR library. Check architecture and dependencies.\r\n" +
                           path +
                           ": cannot open shared object file: No such file or directory\r\n");
    EXPECT_EQ(Engine->ImageWidth(), 3);
    EXPECT_EQ(Engine->ImageHeight(), 4);
    EXPECT_EQ(Fakes.Log(), TLog{});

    // Once the library is there, the next encoded image loads it. A link to the fake is the
    // very library TFakeLibraries holds, so its calls show in the log.
    std::filesystem::create_symlink(kFakeLeptonicaPath, path);
    Engine->LoadEncodedImage(FakeImageBytes(5, 7));
    EXPECT_EQ(Fakes.Log(), (TLog{"pixReadHeaderMem 11", "pixReadMem 11", "pixGetWidth",
                                 "pixGetHeight", "pixGetYRes", "TessBaseAPIClear",
                                 "TessBaseAPISetImage2 5 7", "TessBaseAPIGetInputImage"}));
    EXPECT_EQ(Engine->ImageWidth(), 5);
}

// ---- Validation ----

TEST_F(ImageLoading, EveryLoaderNeedsAnInitialisedEngine) {
    const std::vector<std::pair<const char*, std::function<void()>>> loads = {
        // Checked before the arguments, however invalid they are.
        {"pixels with invalid dimensions",
         [&] { Engine->LoadPixels(std::vector<std::uint8_t>{}, 0, -5, 2, -1, -1); }},
        {"empty encoded image", [&] { Engine->LoadEncodedImage(std::vector<std::uint8_t>{}); }},
        {"encoded image", [&] { Engine->LoadEncodedImage(FakeImageBytes(5, 7)); }},
        // A stream is read first; the engine state decides afterwards.
        {"stream", [&] {
             std::istringstream stream(FakeImageText(5, 7));
             Engine->LoadStream(&stream);
         }}};
    for (const auto& [what, load] : loads) {
        SCOPED_TRACE(what);
        ExpectThrowMessage(load, kTesseractError, "Initialize Tesseract before loading an image");
    }
    EXPECT_EQ(Fakes.Log(), TLog{}) << "neither library is asked";
}

struct TPixelRefusal {
    const char* Name;
    std::size_t BufferSize;
    std::int32_t Width;
    std::int32_t Height;
    std::int32_t BytesPerPixel;
    std::int32_t Stride;
    std::int32_t DPI;
    std::type_index Error;
    const char* Message;
};

void PrintTo(const TPixelRefusal& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// Each row also breaks every check after its own, so it shows which check comes first.
const TPixelRefusal kPixelRefusals[] = {
    {"WidthZero", 0, 0, 5, 2, -1, -1, kOutOfRange, "Image dimensions must be positive"},
    {"HeightNegative", 0, 4, -5, 0, 0, -1, kOutOfRange, "Image dimensions must be positive"},
    {"BytesPerPixelZero", 0, 4, 2, 0, -1, -1, kArgumentError, "Use Gray8, RGB24 or RGBA32 pixels"},
    {"BytesPerPixelTwo", 0, 4, 2, 2, -1, -1, kArgumentError, "Use Gray8, RGB24 or RGBA32 pixels"},
    {"BytesPerPixelFive", 0, 4, 2, 5, -1, -1, kArgumentError, "Use Gray8, RGB24 or RGBA32 pixels"},
    {"BytesPerPixelNegative", 0, 4, 2, -1, -1, -1, kArgumentError,
     "Use Gray8, RGB24 or RGBA32 pixels"},
    // One byte less than a row of RGB24 pixels.
    {"StrideOneShort", 0, 4, 2, 3, 11, -1, kArgumentError,
     "Invalid positive top-down pixel stride"},
    // A bottom-up layout is not accepted.
    {"StrideNegative", 0, 4, 2, 3, -12, -1, kArgumentError,
     "Invalid positive top-down pixel stride"},
    {"StrideZero", 0, 4, 2, 3, 0, -1, kArgumentError, "Invalid positive top-down pixel stride"},
    {"BufferOneByteShort", 23, 4, 2, 3, 12, -1, kArgumentError,
     "Pixel buffer too short or too large"},
    // The padding of the last row counts too.
    {"BufferLacksLastRowPadding", 31, 4, 2, 3, 16, -1, kArgumentError,
     "Pixel buffer too short or too large"},
    // Stride * Height is 2^31 bytes, one more than an image may have, whatever the buffer:
    // a tiny one, and one that holds all of it.
    {"StrideTimesHeightTooLarge", 1, 1, 32768, 1, 65536, -1, kArgumentError,
     "Pixel buffer too short or too large"},
    {"StrideTimesHeightTooLargeWithBufferToMatch", std::size_t{1} << 31, 1, 32768, 1, 65536, -1,
     kArgumentError, "Pixel buffer too short or too large"},
    {"NegativeDpi", 8, 4, 2, 1, 4, -1, kOutOfRange, "DPI"},
};

// A row's pixel buffer: past 1 MiB reserved rather than allocated.
class TRefusedPixels final {
  public:
    explicit TRefusedPixels(std::size_t Size)
        : FSmall(Pattern(Size > kReserveFrom ? 0 : Size)),
          FLarge(Size > kReserveFrom ? std::make_unique<TReservedBytes>(Size) : nullptr) {}
    std::span<const std::uint8_t> Bytes() const {
        return FLarge ? FLarge->Bytes() : std::span<const std::uint8_t>(FSmall);
    }

  private:
    static constexpr std::size_t kReserveFrom = std::size_t{1} << 20;
    std::vector<std::uint8_t> FSmall;
    std::unique_ptr<TReservedBytes> FLarge;
};

class PixelRefusal : public TOnBothBackEnds<TPixelRefusal> {};

TEST_P(PixelRefusal, LeavesThePreviousImageUntouched) {
    const TPixelRefusal& c = Row();
    Prepare(7, 5);
    const std::uint32_t checksum = Fakes.Tesseract().image_checksum;

    const TRefusedPixels refused(c.BufferSize);
    const std::span<const std::uint8_t> pixels = refused.Bytes();

    ExpectThrowMessage(
        [&] { Engine->LoadPixels(pixels, c.Width, c.Height, c.BytesPerPixel, c.Stride, c.DPI); },
        c.Error, c.Message);

    EXPECT_EQ(Calls(), TLog{}) << "refused before any native call";
    EXPECT_EQ(Engine->ImageWidth(), 7);
    EXPECT_EQ(Engine->ImageHeight(), 5);
    EXPECT_EQ(Fakes.Tesseract().image_checksum, checksum);
}

INSTANTIATE_TEST_SUITE_P(Table, PixelRefusal, OnBothBackEnds(kPixelRefusals), TRowOnBackEndName());

TEST_F(ImageLoading, PixelLayoutsThatFitAreCopiedExactly) {
    struct TLayout {
        const char* What;
        std::size_t BufferSize;
        std::int32_t Width;
        std::int32_t Height;
        std::int32_t BytesPerPixel;
        std::int32_t Stride;
    };
    const TLayout layouts[] = {
        {"Gray8, stride equal to the row", 15, 5, 3, 1, 5},
        {"RGB24, stride equal to the row", 45, 5, 3, 3, 15},
        {"RGBA32, stride equal to the row", 60, 5, 3, 4, 20},
        {"padded rows", 24, 5, 3, 1, 8},
        {"the smallest image", 1, 1, 1, 1, 1},
        // Only the first Stride * Height bytes are the image.
        {"a longer buffer", 64, 5, 3, 3, 16},
    };
    Initialize();
    for (const TLayout& l : layouts) {
        SCOPED_TRACE(l.What);
        Fakes.ClearLog();
        const std::vector<std::uint8_t> pixels = Pattern(l.BufferSize);
        Engine->LoadPixels(pixels, l.Width, l.Height, l.BytesPerPixel, l.Stride);
        EXPECT_EQ(Fakes.Log(),
                  (TLog{"TessBaseAPIClear",
                        "TessBaseAPISetImage " + std::to_string(l.Width) + " " +
                            std::to_string(l.Height) + " " + std::to_string(l.BytesPerPixel) + " " +
                            std::to_string(l.Stride),
                        "TessBaseAPIGetInputImage"}));
        EXPECT_EQ(Fakes.Tesseract().image_checksum,
                  Checksum(pixels, static_cast<std::size_t>(l.Stride * l.Height)));
        EXPECT_EQ(Engine->ImageWidth(), l.Width);
        EXPECT_EQ(Engine->ImageHeight(), l.Height);
    }
}

struct TEncodedRefusal {
    const char* Name;
    std::string Bytes;
    std::int32_t DPI;
    std::type_index Error;
    const char* Message;
    TLog Log;
};

void PrintTo(const TEncodedRefusal& Case, std::ostream* Out) {
    *Out << Case.Name;
}

const std::string kUndecodable = "JFIF, or so it says..";

const TEncodedRefusal kEncodedRefusals[] = {
    {"Empty", "", 0, kArgumentError, "Encoded image is empty", {}},
    // Emptiness is checked before the DPI.
    {"EmptyWithNegativeDpi", "", -1, kArgumentError, "Encoded image is empty", {}},
    // Refused before Leptonica sees the bytes.
    {"NegativeDpi", FakeImageText(3, 3), -1, kOutOfRange, "DPI", {}},
    {"Undecodable",
     kUndecodable,
     0,
     kTesseractError,
     "Leptonica cannot decode the image. Check image format and native codec support.",
     {"pixReadHeaderMem " + std::to_string(kUndecodable.size()),
      "pixReadMem " + std::to_string(kUndecodable.size())}},
    // Decoded, measured and destroyed again.
    {"ZeroWidth",
     FakeImageText(0, 5),
     0,
     kTesseractError,
     "Invalid decoded image dimensions",
     {"pixReadHeaderMem 11", "pixReadMem 11", "pixGetWidth", "pixGetHeight", "pixDestroy"}},
    {"NegativeHeight",
     FakeImageText(5, -1),
     300,
     kTesseractError,
     "Invalid decoded image dimensions",
     {"pixReadHeaderMem 12", "pixReadMem 12", "pixGetWidth", "pixGetHeight", "pixDestroy"}},
    // The header declares a side Tesseract cannot take: refused undecoded.
    {"DeclaredTooWide",
     FakeImageText(32768, 1),
     0,
     kTesseractError,
     "Image too large for Tesseract: 32768 x 1 pixels (at most 32767 on a side)",
     {"pixReadHeaderMem 15"}},
    {"DeclaredTooHigh",
     FakeImageText(60000, 60000),
     0,
     kTesseractError,
     "Image too large for Tesseract: 60000 x 60000 pixels (at most 32767 on a side)",
     {"pixReadHeaderMem 19"}},
};

class EncodedRefusal : public TOnBothBackEnds<TEncodedRefusal> {};

TEST_P(EncodedRefusal, LeavesThePreviousImageCurrentAndUsable) {
    const TEncodedRefusal& c = Row();
    Initialize();
    LoadEncoded(5, 7);

    ExpectThrowMessage([&] { Engine->LoadEncodedImage(Bytes(c.Bytes), c.DPI); }, c.Error,
                       c.Message);

    EXPECT_EQ(Calls(), c.Log);
    EXPECT_EQ(Engine->ImageWidth(), 5);
    EXPECT_EQ(Engine->ImageHeight(), 7);
    if (!Isolated()) {
        EXPECT_EQ(Fakes.Leptonica().live_images, 1) << "only the previous image is alive";
    }
    // The recogniser still holds the previous image.
    EXPECT_EQ(Engine->Recognize(TOcrOptions::Default()).Bounds, (TRect{0, 0, 5, 7}));
}

INSTANTIATE_TEST_SUITE_P(Table, EncodedRefusal, OnBothBackEnds(kEncodedRefusals),
                         TRowOnBackEndName());

// The largest raster Leptonica decodes is not refused by the header check.
TEST_F(ImageLoading, ImagesAtTesseractsLimitsAreDecoded) {
    Initialize();
    // 8-bit grey of 32767 on each side: Tesseract's largest raster is 1 GiB.
    Engine->LoadEncodedImage(Bytes(FakeImageText(32767, 32767)));
    EXPECT_EQ(Engine->ImageWidth(), 32767);
    EXPECT_EQ(Fakes.Leptonica().read_header_calls, 1);
}

// ---- Files ----

TEST_F(ImageLoading, AMissingFileIsReportedBeforeTheEngineState) {
    // A relative name, reported as it was passed.
    const TCurrentDirectory inTemp(Temp.Path());
    const std::string name = "no-such-image.fake";
    const std::string message = "The specified file was not found\r\n[" + name + "]";
    ExpectThrowMessage([&] { Engine->LoadFile(name); }, kFileNotFound, message);

    Prepare(6, 2);
    ExpectThrowMessage([&] { Engine->LoadFile(name); }, kFileNotFound, message);
    EXPECT_EQ(Engine->ImageWidth(), 6);
    EXPECT_EQ(Engine->ImageHeight(), 2);
    EXPECT_EQ(Fakes.Log(), TLog{});
}

TEST_F(ImageLoading, FilesAreDecodedWhole) {
    const std::string empty = Temp.File("empty.fake");
    WriteFile(empty, "");
    const std::string image = Temp.File("image.fake");
    WriteFakeImageFile(image, 6, 4);
    Prepare(3, 3);

    ExpectThrowMessage([&] { Engine->LoadFile(empty); }, kArgumentError, "Encoded image is empty");
    EXPECT_EQ(Engine->ImageWidth(), 3);
    EXPECT_EQ(Fakes.Log(), TLog{});

    Engine->LoadFile(image, 150);
    EXPECT_EQ(Fakes.Log(),
              (TLog{"pixReadHeaderMem 11", "pixReadMem 11", "pixGetWidth", "pixGetHeight",
                    "pixGetYRes", "TessBaseAPIClear", "TessBaseAPISetImage2 6 4",
                    "TessBaseAPISetSourceResolution 150", "TessBaseAPIGetInputImage"}));
    EXPECT_EQ(Engine->ImageWidth(), 6);
    EXPECT_EQ(Engine->ImageHeight(), 4);
}

// ---- Streams ----

// Delivers `Prefix`, then fails: its underflow throws, which std::istream turns into badbit.
class TFailingBuffer : public std::streambuf {
  public:
    explicit TFailingBuffer(std::string Prefix) : FPrefix(std::move(Prefix)) {
        setg(FPrefix.data(), FPrefix.data(), FPrefix.data() + FPrefix.size());
    }

  protected:
    int_type underflow() override { throw std::runtime_error("device lost"); }

  private:
    std::string FPrefix;
};

TEST_F(ImageLoading, ANullStreamIsRefusedFirst) {
    ExpectThrowMessage([&] { Engine->LoadStream(nullptr); }, kNilArgument, "Stream");
    Prepare(3, 3);
    ExpectThrowMessage([&] { Engine->LoadStream(nullptr, -1); }, kNilArgument, "Stream");
    EXPECT_EQ(Engine->ImageWidth(), 3);
    EXPECT_EQ(Fakes.Log(), TLog{});
}

TEST_F(ImageLoading, StreamsThatCannotDeliverAnImageLeaveThePreviousOne) {
    Prepare(3, 3);

    std::istringstream empty;
    ExpectThrowMessage([&] { Engine->LoadStream(&empty); }, kArgumentError,
                       "Encoded image is empty");

    // A whole image arrives before the device fails; nothing of it may be loaded.
    TFailingBuffer failing(FakeImageText(5, 7));
    std::istream broken(&failing);
    ExpectThrowMessage([&] { Engine->LoadStream(&broken); }, kReadError, "Stream read error");

    // A stream that failed before delivers nothing, and must not be taken for an empty one.
    std::istringstream failed(FakeImageText(5, 7));
    failed.setstate(std::ios::failbit);
    ExpectThrowMessage([&] { Engine->LoadStream(&failed); }, kReadError, "Stream read error");

    EXPECT_EQ(Engine->ImageWidth(), 3);
    EXPECT_EQ(Engine->ImageHeight(), 3);
    EXPECT_EQ(Fakes.Log(), TLog{});
}

TEST_F(ImageLoading, AStreamIsReadFromItsPositionToItsEnd) {
    Prepare(3, 3);
    const std::string content = "HEADER" + FakeImageText(8, 2);
    std::istringstream stream(content);
    stream.seekg(6);

    Engine->LoadStream(&stream, 72);

    EXPECT_EQ(Fakes.Log(),
              (TLog{"pixReadHeaderMem 11", "pixReadMem 11", "pixGetWidth", "pixGetHeight",
                    "pixGetYRes", "TessBaseAPIClear", "TessBaseAPISetImage2 8 2",
                    "TessBaseAPISetSourceResolution 72", "TessBaseAPIGetInputImage"}));
    EXPECT_EQ(Engine->ImageWidth(), 8);
    EXPECT_EQ(stream.tellg(), static_cast<std::streamoff>(content.size()));
    EXPECT_TRUE(stream.good());
}

// A stream whose owner asked for exceptions reads like any other, and finds its mask as it
// was: the end of the stream is no error, and a failing device is reported as ours.
TEST_F(ImageLoading, StreamsThatThrowOnFailureLoadAndKeepTheirMask) {
    Prepare(3, 3);
    const std::ios::iostate masks[] = {std::ios::failbit, std::ios::badbit,
                                       std::ios::failbit | std::ios::badbit | std::ios::eofbit};
    for (const std::ios::iostate mask : masks) {
        SCOPED_TRACE(mask);
        std::istringstream stream(FakeImageText(8, 2));
        stream.exceptions(mask);
        Engine->LoadStream(&stream);
        EXPECT_EQ(Engine->ImageWidth(), 8);
        EXPECT_EQ(stream.exceptions(), mask);

        TFailingBuffer failing(FakeImageText(5, 7));
        std::istream broken(&failing);
        broken.exceptions(mask);
        ExpectThrowMessage([&] { Engine->LoadStream(&broken); }, kReadError, "Stream read error");
        EXPECT_EQ(broken.exceptions(), mask);
        EXPECT_EQ(Engine->ImageWidth(), 8);
    }
}

TEST_F(ImageLoading, StreamsLongerThanOneChunkArriveWhole) {
    Initialize();
    // Around the 16 KiB chunk the engine reads in, and across several chunks; the fake
    // decoder accepts trailing white space.
    for (const std::size_t size : {16383U, 16384U, 16385U, 32768U, 40011U}) {
        SCOPED_TRACE(size);
        std::string content = FakeImageText(3, 2);
        content.resize(size, ' ');
        std::istringstream stream(content);
        Fakes.ClearLog();
        Engine->LoadStream(&stream);
        const TLog log = Fakes.Log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), "pixReadHeaderMem " + std::to_string(size));
        EXPECT_EQ(Engine->ImageWidth(), 3);
        EXPECT_EQ(stream.tellg(), static_cast<std::streamoff>(size));
    }
}

// ---- Pages and what Tesseract can take ----

std::string Text(const std::vector<std::uint8_t>& Bytes) {
    return std::string(Bytes.begin(), Bytes.end());
}

// Three pages; the fake decodes page n of a TIFF as 100 + n by 50 pixels.
const std::vector<std::uint8_t> kThreePages =
    TiffHeaders({{640, 480}, {1024, 800}, {320, 200, 3, 8}});

TEST_F(ImageLoading, PageCountFollowsTheCurrentImageAndEachPageLoads) {
    Initialize();
    EXPECT_EQ(Engine->PageCount(), 0);

    Engine->LoadEncodedImage(kThreePages);
    EXPECT_EQ(Engine->PageCount(), 3);
    EXPECT_EQ(Engine->ImageWidth(), 100);
    const std::string decoder = "pixReadMemFromMultipageTiff " + std::to_string(kThreePages.size());
    EXPECT_EQ(Fakes.Log().front(), decoder + " 0");

    // From a file and from a stream, with a resolution.
    const std::string file = Temp.File("pages.tif");
    WriteFile(file, Text(kThreePages));
    Engine->LoadFile(file, 300, 1);
    EXPECT_EQ(Engine->ImageWidth(), 101);
    std::istringstream stream(Text(kThreePages));
    Fakes.ClearLog();
    Engine->LoadStream(&stream, 200, 2);
    EXPECT_EQ(Engine->ImageWidth(), 102);
    EXPECT_EQ(Engine->PageCount(), 3);
    // A later page is read from its own directory (the fake's width says which one it was),
    // with one call: nothing walks the directories before it.
    const TLog log = Fakes.Log();
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.front().starts_with(decoder + " ") && log.front() != decoder + " 0")
        << log.front();
    EXPECT_EQ(TLog(log.begin() + 1, log.end()),
              (TLog{"pixGetWidth", "pixGetHeight", "pixGetYRes", "TessBaseAPIClear", "pixDestroy",
                    "TessBaseAPISetImage2 102 50", "TessBaseAPISetSourceResolution 200",
                    "TessBaseAPIGetInputImage"}));

    // Bytes the engine may keep: the same pages; none is no image.
    const auto kept = std::make_shared<const std::vector<std::uint8_t>>(kThreePages);
    Engine->LoadEncodedImage(kept, 0, 1);
    Engine->LoadEncodedImage(kept, 0, 2);
    EXPECT_EQ(Engine->ImageWidth(), 102);
    ExpectThrowMessage<ocr::EArgumentNilException>(
        [&] { Engine->LoadEncodedImage(ocr::TKeptBytes()); }, "Bytes");

    // A refused load keeps the count of the image that stays current.
    EXPECT_THROW(Engine->LoadEncodedImage(kThreePages, 0, 3), ocr::EArgumentOutOfRangeException);
    EXPECT_EQ(Engine->PageCount(), 3);

    LoadGray(4, 2);
    EXPECT_EQ(Engine->PageCount(), 1);
    LoadEncoded(5, 7);
    EXPECT_EQ(Engine->PageCount(), 1);
    Engine->ClearImage();
    EXPECT_EQ(Engine->PageCount(), 0);
}

// Images whose header the engine reads itself (TIFF pages, BMP, GIF) or Leptonica does not
// reach: what each declares decides before anything is decoded. Tesseract takes at most
// 32767 pixels on a side, and a largest raster below 2^31 bytes: 4 bytes per pixel for colour
// and for colour maps, 1 for the rest.
struct TDeclaredImage {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    std::int32_t Page;
    // Refused with this class and message before any call into Leptonica, or, when empty,
    // handed to this decoder.
    std::type_index Error;
    std::string Message;
    std::string Decoder;
};

void PrintTo(const TDeclaredImage& Case, std::ostream* Out) {
    *Out << Case.Name;
}

const std::type_index kNone = typeid(void);
const std::string kTiffDecoder = "pixReadMemFromMultipageTiff";
const std::string kDecoder = "pixReadMem";

std::string TooLargeForTesseract(const char* Size) {
    return std::string("Image too large for Tesseract: ") + Size +
           " pixels (at most 32767 on a side)";
}

const TDeclaredImage kDeclaredImages[] = {
    {"TiffGreyAtTheSideLimit", TiffHeaders({{32767, 32767}}), 0, kNone, "", kTiffDecoder},
    {"TiffGreyOneOverTheSideLimit", TiffHeaders({{32768, 1}}), 0, kTesseractError,
     TooLargeForTesseract("32768 x 1"), ""},
    // 23170 x 23170 x 4 bytes is 2^31 - 87,048; one more column passes 2^31 - 1.
    {"TiffColourJustWithin", TiffHeaders({{23170, 23170, 3, 8}}), 0, kNone, "", kTiffDecoder},
    {"TiffColourJustOver", TiffHeaders({{23171, 23170, 3, 8}}), 0, kTesseractError,
     "Image too large to decode: 23171 x 23170 pixels", ""},
    {"TiffPaletteCountsAsColour", TiffHeaders({{23171, 23170, 1, 8, true}}), 0, kTesseractError,
     "Image too large to decode: 23171 x 23170 pixels", ""},
    {"TiffGreyOfTheSameSizeIsTaken", TiffHeaders({{23171, 23170, 1, 8}}), 0, kNone, "",
     kTiffDecoder},
    // Each page is judged by its own directory.
    {"TiffSmallPageBeforeAWideOne", TiffHeaders({{100, 100}, {40000, 10}}), 0, kNone, "",
     kTiffDecoder},
    {"TiffWidePageAfterASmallOne", TiffHeaders({{100, 100}, {40000, 10}}), 1, kTesseractError,
     TooLargeForTesseract("40000 x 10"), ""},
    {"TiffPageBeyondTheLast", kThreePages, 3, kOutOfRange,
     "Page 3 is out of range: the image has 3 pages", ""},
    {"TiffPageNegative", kThreePages, -1, kOutOfRange,
     "Page -1 is out of range: the image has 3 pages", ""},
    {"OtherFormatsHaveOnePage", FakeImageBytes(5, 5), 1, kOutOfRange,
     "Page 1 is out of range: the image has 1 page", ""},
    // Bitmaps: Leptonica's header reader would decode them whole.
    {"BmpColourJustOver", BmpHeader(23171, 23170, 24), 0, kTesseractError,
     "Image too large to decode: 23171 x 23170 pixels", ""},
    {"BmpTopDownTooHigh", BmpHeader(10, -40000, 1), 0, kTesseractError,
     TooLargeForTesseract("10 x 40000"), ""},
    {"BmpWithinTheLimits", BmpHeader(100, 100, 24), 0, kNone, "", kDecoder},
    // GIF: the first image counts where it is larger than the logical screen.
    {"GifImageLargerThanItsScreen", GifHeader(10, 10, 30000, 30000), 0, kTesseractError,
     "Image too large to decode: 30000 x 30000 pixels", ""},
    {"GifScreenTooWide", GifHeader(40000, 10, 1, 1), 0, kTesseractError,
     TooLargeForTesseract("40000 x 10"), ""},
    {"GifWithinTheLimits", GifHeader(640, 480, 640, 480), 0, kNone, "", kDecoder},
};

class DeclaredImage : public TOnBothBackEnds<TDeclaredImage> {};

TEST_P(DeclaredImage, IsJudgedByItsHeaderBeforeDecoding) {
    const TDeclaredImage& c = Row();
    Initialize();
    LoadEncoded(5, 7);
    if (c.Error != kNone) {
        ExpectThrowMessage([&] { Engine->LoadEncodedImage(c.Bytes, 0, c.Page); }, c.Error,
                           c.Message);
        EXPECT_EQ(Calls(), TLog{});
        EXPECT_EQ(Engine->ImageWidth(), 5);
        EXPECT_EQ(Engine->PageCount(), 1);
        return;
    }
    // The fake decodes no real format but TIFF pages; a bitmap or GIF fails in its decoder,
    // after a guard that asked nothing of Leptonica's header reader.
    const int headerCalls = Fakes.Leptonica().read_header_calls;
    const std::string size = std::to_string(c.Bytes.size());
    if (c.Decoder == kTiffDecoder) {
        Engine->LoadEncodedImage(c.Bytes, 0, c.Page);
        const TLog calls = Calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), kTiffDecoder + " " + size + " " + std::to_string(c.Page));
        EXPECT_EQ(Engine->ImageWidth(), 100 + c.Page);
    } else {
        ExpectThrowMessage(
            [&] { Engine->LoadEncodedImage(c.Bytes, 0, c.Page); }, kTesseractError,
            "Leptonica cannot decode the image. Check image format and native codec support.");
        EXPECT_EQ(Calls(), (TLog{kDecoder + " " + size}));
    }
    EXPECT_EQ(Fakes.Leptonica().read_header_calls, headerCalls);
}

INSTANTIATE_TEST_SUITE_P(Table, DeclaredImage, OnBothBackEnds(kDeclaredImages),
                         TRowOnBackEndName());

// ---- The walk of a TIFF file's directories ----

// TIFF files as their directories lie: directories that share no byte are pages, in the order
// their links give, wherever they lie in the file; two that share a byte (a link back to a
// directory walked before shares all of them) make the file malformed.
struct TTiffWalk {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    // Its pages; 0: refused whole, before any call into Leptonica.
    std::int32_t Pages;
};

void PrintTo(const TTiffWalk& Case, std::ostream* Out) {
    *Out << Case.Name;
}

const TTiffWalk kTiffWalks[] = {
    // Each directory ends where the next begins.
    {"BackToBack", PlacedTiff({{8, 1, 26}, {26, 1, 44}, {44, 1, 0}}), 3},
    // A link may lead back to bytes before it that no directory took.
    {"OutOfFileOrder", PlacedTiff({{100, 1, 8}, {8, 1, 60}, {60, 2, 0}}), 3},
    // The walk ends at a directory past the file's end, as libtiff's count does.
    {"LinkPastTheEnd", PlacedTiff({{8, 1, 4000}}), 1},
    {"SecondStartsInsideTheFirst", PlacedTiff({{8, 2, 14}, {14, 2, 0}}), 0},
    {"SecondRunsIntoTheFirst", PlacedTiff({{50, 1, 40}, {40, 1, 0}}), 0},
    // The second's entry count begins in the last byte of the first's link.
    {"SharingOneByte", PlacedTiff({{8, 1, 25}, {25, 256, 0}}), 0},
    {"LinkToItself", PlacedTiff({{8, 1, 8}}), 0},
    {"LoopBackToTheFirst", PlacedTiff({{8, 1, 26}, {26, 1, 44}, {44, 1, 8}}), 0},
};

class TiffDirectoryWalk : public TOnBothBackEnds<TTiffWalk> {};

TEST_P(TiffDirectoryWalk, CountsAndLoadsEachPageOrRefusesTheFile) {
    const TTiffWalk& c = Row();
    Initialize();
    LoadEncoded(5, 7);
    const auto kept = std::make_shared<const std::vector<std::uint8_t>>(c.Bytes);
    // A refused file counts one page, which no load takes.
    EXPECT_EQ(ocr::EncodedPageCount(c.Bytes), std::max(c.Pages, 1));
    EXPECT_EQ(ocr::EncodedPageCount(kept), std::max(c.Pages, 1));
    if (c.Pages == 0) {
        const char* const overlap = "The TIFF file's image directories overlap";
        ExpectThrowMessage([&] { Engine->LoadEncodedImage(c.Bytes); }, kTesseractError, overlap);
        ExpectThrowMessage([&] { Engine->LoadEncodedImage(kept, 0, 1); }, kTesseractError, overlap);
        EXPECT_EQ(Calls(), TLog{});
        EXPECT_EQ(Engine->ImageWidth(), 5);
        return;
    }
    // Each page from its own directory: the fake's width tells which one it read.
    for (std::int32_t page = 0; page < c.Pages; ++page) {
        Engine->LoadEncodedImage(kept, 0, page);
        EXPECT_EQ(Engine->ImageWidth(), 100 + page);
        EXPECT_EQ(Engine->PageCount(), c.Pages);
    }
    Engine->LoadEncodedImage(c.Bytes, 0, c.Pages - 1);
    EXPECT_EQ(Engine->ImageWidth(), 100 + c.Pages - 1);
}

INSTANTIATE_TEST_SUITE_P(Table, TiffDirectoryWalk, OnBothBackEnds(kTiffWalks), TRowOnBackEndName());

// Kept bytes are walked once for their count and all their pages' loads: a load takes the
// count's walk, as these bytes show by changing in between, which kept bytes must not.
TEST_F(ImageLoading, KeptBytesAreWalkedOnceForTheirCountAndTheirLoads) {
    Initialize();
    const auto bytes =
        std::make_shared<std::vector<std::uint8_t>>(TiffHeaders({{640, 480}, {640, 480}}));
    const ocr::TKeptBytes kept = bytes;
    EXPECT_EQ(ocr::EncodedPageCount(kept), 2);
    // The same directories, declaring pages wider than Tesseract takes.
    *bytes = TiffHeaders({{40000, 10}, {40000, 10}});
    Engine->LoadEncodedImage(kept, 0, 1);
    EXPECT_EQ(Engine->ImageWidth(), 101);
    Engine->LoadEncodedImage(kept, 0, 0);
    EXPECT_EQ(Engine->ImageWidth(), 100);
    // Other bytes are walked for themselves.
    const auto copy = std::make_shared<const std::vector<std::uint8_t>>(*bytes);
    ExpectThrowMessage([&] { Engine->LoadEncodedImage(copy, 0, 1); }, kTesseractError,
                       TooLargeForTesseract("40000 x 10"));
}

// Raw pixels are held to Tesseract's side limit too.
TEST_F(ImageLoading, RawPixelsWiderThanTesseractTakesAreRefused) {
    Initialize();
    LoadGray(4, 2);
    const std::vector<std::uint8_t> row(32768);
    ExpectThrowMessage([&] { Engine->LoadPixels(row, 32768, 1, 1, 32768); }, kTesseractError,
                       TooLargeForTesseract("32768 x 1"));
    EXPECT_EQ(Fakes.Log(), TLog{});
    EXPECT_EQ(Engine->ImageWidth(), 4);
    Engine->LoadPixels(row, 32767, 1, 1, 32768);
    EXPECT_EQ(Engine->ImageWidth(), 32767);
}

// ImageResolution is what the current image's file records, whatever DPI its load passed,
// and follows the image: raw pixels, a failed load, a straightening and ClearImage.
class ImageResolution : public TEngineOnFakes, public ::testing::WithParamInterface<TBackEnd> {
  protected:
    void SetUp() override { UseBackEnd(GetParam()); }
};

TEST_P(ImageResolution, IsTheFilesOwnAndFollowsTheCurrentImage) {
    Initialize();
    const auto bytes = [](const std::string& Text) {
        return std::vector<std::uint8_t>(Text.begin(), Text.end());
    };
    EXPECT_EQ(Engine->ImageResolution(), 0);
    Engine->LoadEncodedImage(bytes("FAKEPIX 40 30 dpi 200"));
    EXPECT_EQ(Engine->ImageResolution(), 200);
    EXPECT_FALSE(Contains(Calls(), "TessBaseAPISetSourceResolution 200"));
    // A DPI given to Tesseract leaves what the file records.
    Engine->LoadEncodedImage(bytes("FAKEPIX 40 30 dpi 150"), 300);
    EXPECT_EQ(Engine->ImageResolution(), 150);
    EXPECT_TRUE(Contains(Calls(), "TessBaseAPISetSourceResolution 300"));
    EXPECT_THROW(Engine->LoadEncodedImage(bytes("not an image")), ocr::ETesseractError);
    EXPECT_EQ(Engine->ImageResolution(), 150);
    Engine->DeskewImage();
    EXPECT_EQ(Engine->ImageResolution(), 150);
    Engine->LoadEncodedImage(bytes("FAKEPIX 40 30"));
    EXPECT_EQ(Engine->ImageResolution(), 0);
    Engine->LoadEncodedImage(bytes("FAKEPIX 40 30 dpi 200"));
    LoadGray(4, 2);
    EXPECT_EQ(Engine->ImageResolution(), 0);
    Engine->LoadEncodedImage(bytes("FAKEPIX 40 30 dpi 200"));
    Engine->ClearImage();
    EXPECT_EQ(Engine->ImageResolution(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, ImageResolution, BothBackEnds(), TBackEndName());

}  // namespace
}  // namespace vantor::test
