// SPDX-License-Identifier: Apache-2.0
// The checks of the engine's arguments, which both engines make alike before any work, and
// the reading of a caller's stream.
#include <algorithm>
#include <filesystem>
#include <istream>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/core/engine_internal.h"
#include "engine/core/image_header.h"
#include "native/utf8.h"
#include "os/files.h"
#include "vantor/ocr/errors.h"

namespace vantor::ocr {

using native::Trim;

namespace {

constexpr std::int64_t kMaxImageBytes = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t kStreamChunk = 16384;

// Tesseract's coordinates are 16-bit: a side beyond this fails deep inside it.
constexpr std::int64_t kMaxSide = 32767;

// Whether `Languages` names a language to load, as Tesseract reads the list: items between
// '+', an item "~xyz" excluding xyz wherever it stands. A list that leaves nothing (~eng,
// ~deu+~eng, +, eng+~eng) makes Tesseract's first recognition crash.
bool NamesALanguageToLoad(std::string_view Languages) {
    std::vector<std::string_view> wanted;
    std::vector<std::string_view> excluded;
    for (std::size_t start = 0; start <= Languages.size();) {
        std::size_t end = Languages.find('+', start);
        if (end == std::string_view::npos) {
            end = Languages.size();
        }
        const std::string_view item = Languages.substr(start, end - start);
        if (item.starts_with('~')) {
            excluded.push_back(item.substr(1));
        } else if (!item.empty()) {
            wanted.push_back(item);
        }
        start = end + 1;
    }
    return std::any_of(wanted.begin(), wanted.end(), [&](std::string_view Language) {
        return std::find(excluded.begin(), excluded.end(), Language) == excluded.end();
    });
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

// A tessdata folder named, and there.
void CheckDataPath(const std::string& DataPath) {
    if (Trim(DataPath).empty()) {
        throw EArgumentException("An explicit tessdata directory is required");
    }
    if (!platform::DirectoryExists(DataPath)) {
        throw EDirectoryNotFoundException("Tessdata directory not found: " + DataPath);
    }
}

// The files are checked as a loader checks its file, so that a name Tesseract could not open
// fails here, with the reason, instead of being skipped with a warning.
void CheckInitializeArguments(const TOcrSettings& Settings) {
    CheckDataPath(Settings.DataPath);
    if (Trim(Settings.Languages).empty()) {
        throw EArgumentException("At least one OCR language is required");
    }
    if (!NamesALanguageToLoad(Settings.Languages)) {
        throw EArgumentException("At least one OCR language to load is required: " +
                                 Settings.Languages);
    }
    if (static_cast<std::int8_t>(Settings.Mode) < 0 ||
        static_cast<std::int8_t>(Settings.Mode) > 3) {
        throw EArgumentOutOfRangeException("Engine mode");
    }
    for (const TOcrVariable& variable : Settings.InitVariables) {
        if (Trim(variable.Name).empty()) {
            throw EArgumentException("An initialisation variable has no name");
        }
        native::StringToUtf8Z(variable.Name);
        native::StringToUtf8Z(variable.Value);
    }
    for (const std::string& config : Settings.ConfigFiles) {
        platform::CheckReadableFile(config);
    }
    for (const std::string* file : {&Settings.UserWords, &Settings.UserPatterns}) {
        if (!file->empty()) {
            platform::CheckReadableFile(*file);
        }
    }
}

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

TRect CheckRecognitionRequest(const TRect& Region, const TOcrOptions& Options, std::int32_t Width,
                              std::int32_t Height) {
    if (Options.TimeoutMS < 0) {
        throw EArgumentOutOfRangeException("TimeoutMS");
    }
    const auto pageSegMode = static_cast<std::int8_t>(Options.PageSegMode);
    if (pageSegMode < 0 || pageSegMode >= kPageSegModeCount) {
        throw EArgumentOutOfRangeException("Page segmentation mode");
    }
    TRect rect = Region;
    if (rect == TRect{}) {
        rect = TRect{0, 0, Width, Height};
    }
    if (rect.IsEmpty() || rect.Left < 0 || rect.Top < 0 || rect.Right > Width ||
        rect.Bottom > Height) {
        throw EArgumentOutOfRangeException("OCR region lies outside the image");
    }
    native::StringToUtf8Z(Options.CharacterWhitelist);
    native::StringToUtf8Z(Options.CharacterBlacklist);
    return rect;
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

}  // namespace vantor::ocr
