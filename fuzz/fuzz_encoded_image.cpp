// SPDX-License-Identifier: Apache-2.0
// Fuzzes LoadEncodedImage with the real Leptonica's decoders behind the engine's loader (the
// system's library, loaded by full path) and the fake Tesseract in front of it. Every input
// either loads an image of positive size or is refused with one of the library's own
// exceptions, leaving the previous image current. Anything else (a foreign exception, a
// sanitizer report in our code, a leak, an allocation past -malloc_limit_mb) is a finding.
//
// Leptonica's own complaints go to standard error; run with -close_fd_mask=2 to hide them.
//
// Leptonica and its codecs are not instrumented, so libFuzzer would see every decodable image
// take the same path through our code and keep only one of them. The target therefore marks,
// in libFuzzer's extra counters, the input's format (by its magic bytes), the outcome and the
// size class of the image, which keeps one input per format, outcome and size in the corpus.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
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

enum class TFormat { Png, Jpeg, Tiff, Bmp, Pnm, Gif, Webp, Jp2, Spix, Other, Count };
enum class TOutcome { Loaded, Undecodable, BadDimensions, OtherRefusal, Count };
constexpr std::size_t kSizeClasses = 16;  // bit length of a side, 15 meaning 15 or more

__attribute__((used, section("__libfuzzer_extra_counters")))
std::uint8_t GFeatures[static_cast<std::size_t>(TFormat::Count)]
                      [static_cast<std::size_t>(TOutcome::Count)][kSizeClasses][kSizeClasses];

bool StartsWith(const std::uint8_t* Data, std::size_t Size, const char* Magic, std::size_t Length,
                std::size_t Offset = 0) {
    return Size >= Offset + Length && std::memcmp(Data + Offset, Magic, Length) == 0;
}

TFormat FormatOf(const std::uint8_t* Data, std::size_t Size) {
    if (StartsWith(Data, Size, "\x89PNG", 4)) {
        return TFormat::Png;
    }
    if (StartsWith(Data, Size, "\xFF\xD8", 2)) {
        return TFormat::Jpeg;
    }
    if (StartsWith(Data, Size, "II*\0", 4) || StartsWith(Data, Size, "MM\0*", 4)) {
        return TFormat::Tiff;
    }
    if (StartsWith(Data, Size, "BM", 2)) {
        return TFormat::Bmp;
    }
    if (Size >= 2 && Data[0] == 'P' && Data[1] >= '1' && Data[1] <= '7') {
        return TFormat::Pnm;
    }
    if (StartsWith(Data, Size, "GIF8", 4)) {
        return TFormat::Gif;
    }
    if (StartsWith(Data, Size, "RIFF", 4) && StartsWith(Data, Size, "WEBP", 4, 8)) {
        return TFormat::Webp;
    }
    if (StartsWith(Data, Size, "\0\0\0\x0CjP", 6) ||
        StartsWith(Data, Size, "\xFF\x4F\xFF\x51", 4)) {
        return TFormat::Jp2;
    }
    if (StartsWith(Data, Size, "spix", 4)) {
        return TFormat::Spix;
    }
    return TFormat::Other;
}

std::size_t SizeClass(std::int32_t Side) {
    const auto length = static_cast<std::size_t>(std::bit_width(static_cast<std::uint32_t>(Side)));
    return length < kSizeClasses ? length : kSizeClasses - 1;
}

void Mark(TFormat Format, TOutcome Outcome, std::int32_t Width, std::int32_t Height) {
    GFeatures[static_cast<std::size_t>(Format)][static_cast<std::size_t>(Outcome)][SizeClass(Width)]
             [SizeClass(Height)] = 1;
}

vantor::test::TFakeLibraries* GFakes = nullptr;
TTesseractEngine* GEngine = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    GFakes = new vantor::test::TFakeLibraries();
    GFakes->Tesseract().frame.quiet = true;  // no call log to grow over millions of runs
    GEngine = new TTesseractEngine(GFakes->TesseractPath(), VANTOR_FUZZ_LEPTONICA);
    static const vantor::test::TTempFolder scratch{"vantor-fuzz"};
    GEngine->Initialize(scratch.Folder("tessdata").string(), "eng", TTessEngineMode::temLSTM);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string call = "LoadEncodedImage(" + std::to_string(Size) + " bytes)";
    const std::int32_t widthBefore = GEngine->ImageWidth();
    const std::int32_t heightBefore = GEngine->ImageHeight();
    const TFormat format = FormatOf(Data, Size);
    try {
        GEngine->LoadEncodedImage(std::span<const std::uint8_t>(Data, Size));
    } catch (const Exception& error) {
        const bool known =
            typeid(error) == typeid(ETesseractError) || typeid(error) == typeid(EArgumentException);
        Check(known, call + " raised " + typeid(error).name() + " \"" + error.Message() + "\"");
        Check(Size > 0 || error.Message() == "Encoded image is empty",
              call + " refused the empty input with \"" + error.Message() + "\"");
        Check(GEngine->ImageWidth() == widthBefore && GEngine->ImageHeight() == heightBefore,
              call + " failed but changed the current image");
        const std::string& message = error.Message();
        Mark(format,
             message.starts_with("Leptonica cannot decode")  ? TOutcome::Undecodable
             : message == "Invalid decoded image dimensions" ? TOutcome::BadDimensions
                                                             : TOutcome::OtherRefusal,
             0, 0);
        return 0;
    } catch (const std::exception& error) {
        Fail(call + " raised a foreign " + typeid(error).name() + ": " + error.what());
    }
    Check(Size > 0, "the empty input loaded an image");
    Check(GEngine->ImageWidth() > 0 && GEngine->ImageHeight() > 0,
          call + " loaded an image of " + std::to_string(GEngine->ImageWidth()) + " x " +
              std::to_string(GEngine->ImageHeight()));
    Mark(format, TOutcome::Loaded, GEngine->ImageWidth(), GEngine->ImageHeight());
    return 0;
}
