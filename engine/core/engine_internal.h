// SPDX-License-Identifier: Apache-2.0
// Pieces of the engine shared by its source files; not part of the public interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/image_header.h"
#include "os/floating_point.h"
#include "vantor/ocr/settings.h"
#include "vantor/ocr/types.h"

namespace tesseract {
class ETEXT_DESC;
}  // namespace tesseract
namespace vantor::native {
class TTesseractAPI;
}  // namespace vantor::native

namespace vantor::ocr {

// Masks all six floating-point exceptions for its lifetime and restores the caller's mask
// when it ends, on success and on exception alike. Tesseract's numerics rely on masked
// exceptions; a host that unmasks them must not see a trap from inside the library.
class TFloatingPointMask final {
  public:
    TFloatingPointMask() noexcept : FSaved(platform::FloatingPointExceptionMask()) {
        platform::SetFloatingPointExceptionMask(platform::AllFloatingPointExceptionsMasked());
    }
    ~TFloatingPointMask() { platform::SetFloatingPointExceptionMask(FSaved); }

    TFloatingPointMask(const TFloatingPointMask&) = delete;
    TFloatingPointMask& operator=(const TFloatingPointMask&) = delete;

  private:
    std::uint32_t FSaved;
};

// A monotonic stopwatch read in whole (truncated) milliseconds.
class TStopwatch final {
  public:
    TStopwatch() noexcept : FStart(std::chrono::steady_clock::now()) {}
    std::int64_t ElapsedMilliseconds() const noexcept {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - FStart)
            .count();
    }

  private:
    std::chrono::steady_clock::time_point FStart;
};

// Carries the caller's token to CancelCallback during one recognition, and the engine's flag
// that a Close or ClearImage from inside the recognition asked it to stop.
struct TCancelContext {
    std::shared_ptr<IOcrCancellation> Token;
    const bool* StopRequested = nullptr;
    // Where Tesseract's progress is read, and what the token was told last, when.
    const native::TTesseractAPI* API = nullptr;
    tesseract::ETEXT_DESC* Monitor = nullptr;
    std::int32_t Reported = 0;
    std::chrono::steady_clock::time_point ReportedAt{};
    // What the token's ProgressChanged threw: it stopped the recognition and is its answer.
    std::exception_ptr ProgressFailure = nullptr;
    // The recognition's deadline, if it has one: a token that returns after it stops the
    // recognition.
    std::optional<std::chrono::steady_clock::time_point> Deadline = std::nullopt;
};

// The least time between two progress reports to a token.
inline constexpr std::chrono::milliseconds kProgressInterval{10};

// How many page segmentation modes Tesseract has (TTessPageSegMode's values).
inline constexpr int kPageSegModeCount = 14;

// Messages both engines raise alike.
inline constexpr char kNotInitializedMessage[] = "Initialize Tesseract before loading an image";
inline constexpr char kNoImageMessage[] = "Load an image before recognition";
inline constexpr char kNoVersionMessage[] = "Initialize Tesseract before querying its version";
inline constexpr char kBusyMessage[] = "The engine is busy with a recognition on this thread";
inline constexpr char kCancelledMessage[] = "OCR cancelled";
inline constexpr char kDecodeFailedMessage[] =
    "Leptonica cannot decode the image. Check image format and native codec support.";
inline constexpr char kOverlappingTiffDirectoriesMessage[] =
    "The TIFF file's image directories overlap";
inline constexpr char kNoMemoryForImageMessage[] =
    "Not enough memory for Tesseract's copy of the image";
inline constexpr char kTimeoutMessage[] = "OCR deadline exceeded";
inline constexpr char kNoImageToTurnMessage[] = "Load an image before turning it";
inline constexpr char kNoImageForOrientationMessage[] =
    "Load an image before detecting its orientation";
inline constexpr char kOrientationNotInitializedMessage[] =
    "Initialize Tesseract before detecting an image's orientation";
inline constexpr char kTurnNotInitializedMessage[] = "Initialize Tesseract before turning an image";
inline constexpr char kNoImageToStraightenMessage[] = "Load an image before straightening it";
inline constexpr char kStraightenNotInitializedMessage[] =
    "Initialize Tesseract before straightening an image";
inline constexpr char kRegionInDocumentMessage[] =
    "A document takes whole images: recognise the whole image to add it as a page, not a region";
inline constexpr char kNoDocumentMessage[] = "No document has been begun";
// Followed by the document's format name and " document".
inline constexpr char kCannotAddPageMessage[] = "Tesseract cannot add the page to the ";
inline constexpr char kLostDocumentMessage[] =
    "The document was lost with the OCR worker that held it; begin it again";
inline constexpr char kDocumentNotInitializedMessage[] =
    "Initialize Tesseract before beginning a document";
inline constexpr char kRenderPageNotInitializedMessage[] =
    "Initialize Tesseract before rendering a document's page";
inline constexpr char kPageNotRecognisedMessage[] =
    "Recognise the whole image before rendering it as a document's page";
inline constexpr char kPdfPageAloneMessage[] =
    "A PDF document's page cannot be rendered alone: its objects are numbered across its pages";

// The file extension Tesseract's renderer gives a document of `Format`, and the format's name.
const char* DocumentExtension(TOcrDocumentFormat Format) noexcept;
const char* DocumentFormatName(TOcrDocumentFormat Format) noexcept;
// The checks of BeginDocument's formats: at least one, each once, each known.
void CheckDocumentFormats(const std::vector<TOcrDocumentFormat>& Formats);

// A tessdata folder is named and exists: EArgumentException, EDirectoryNotFoundException.
void CheckDataPath(const std::string& DataPath);

// Initialize's argument checks, which touch no engine state: the folder, the languages and
// the mode, then every variable (named, no NUL) and every file named (there and readable).
void CheckInitializeArguments(const TOcrSettings& Settings);

// SetVariable's check of the name: a variable that Tesseract reads only at initialisation
// raises ETesseractError, since setting it later would change nothing.
void CheckSettableVariable(const std::string& Name);

// `Settings` with every path in its full form, resolved against the working folder now: a
// worker that runs elsewhere, and the caller's later change of folder, find the same files.
TOcrSettings WithFullPaths(const TOcrSettings& Settings);

// The variables Tesseract is given while the languages load, in order: the record's own, then
// "user_words_file" and "user_patterns_file" for the files named.
std::vector<TOcrVariable> InitializationVariables(const TOcrSettings& Settings);

// The checks of one recognition's own arguments in an image of `Width` x `Height`: the
// deadline, the page segmentation mode, the rectangle and the character lists. Returns the
// rectangle to recognise ((0, 0, 0, 0) becomes the whole image).
TRect CheckRecognitionRequest(const TRect& Region, const TOcrOptions& Options, std::int32_t Width,
                              std::int32_t Height);

// Raises ETesseractCancelled when a recognition with `Token` is to stop: the token asks, or
// the engine was asked to from inside it (`*StopRequested`, read after the token answered,
// which may itself have closed the engine). Without a token nothing stops it. Asked by the
// engine itself: an exception from the token reaches the caller.
void ThrowIfCancelled(IOcrCancellation* Token, const bool* StopRequested = nullptr);

// Takes `Lock` for a recognition: at once without a deadline and a token; otherwise in short
// slices between which the token is asked (its exceptions reach the caller), raising
// ETesseractTimeout once `TimeoutMS` has passed. Returns the milliseconds waited.
std::int64_t LockForRecognitionWithin(std::unique_lock<std::recursive_mutex>& Lock,
                                      std::int32_t TimeoutMS, IOcrCancellation* Cancellation);

// Refuses what Tesseract cannot take, from the size an image declares: a side beyond 32767,
// or a largest raster inside Tesseract of 2^31 bytes or more (32 bits per pixel for colour,
// 8 otherwise). A size that is not positive is left to the decoder.
void RefuseWhatTesseractCannotTake(std::int64_t Width, std::int64_t Height, bool Colour);
void RefuseWhatTesseractCannotTake(const TImageHeader& Header);

// LoadPixels' argument checks, in their order, for a buffer of `BufferSize` bytes; returns
// the bytes the image uses (Stride * Height).
std::size_t CheckPixelArguments(std::size_t BufferSize, std::int32_t Width, std::int32_t Height,
                                std::int32_t BytesPerPixel, std::int32_t Stride, std::int32_t DPI);

// The rest of `Stream` from its position; at most 2,147,483,647 bytes.
std::vector<std::uint8_t> ReadRestOfStream(std::istream& Stream);

// What a worker's environment adds to this process's for Tesseract's threads: OMP_THREAD_LIMIT=1,
// unless OMP_THREAD_LIMIT or OMP_NUM_THREADS is set here (by the user, or by
// LimitTesseractThreads), which the worker then inherits.
std::vector<std::string> WorkerThreadEnvironment();

// The monitor's cancel function: stops when the engine was asked to, otherwise asks the
// context's token. A token that throws counts as a request to stop, and so does one that
// returns after the deadline (Tesseract would look at its clock only at its next word); no
// exception ever leaves into the library.
bool CancelCallback(void* Context, int Words) noexcept;

}  // namespace vantor::ocr
