// SPDX-License-Identifier: Apache-2.0
// IOcrEngine: every operation of an OCR engine, whichever back end does the work. Two engines
// implement it: TTesseractEngine runs Tesseract in this process (engine.h), TIsolatedEngine
// in a worker process (isolated_engine.h). Code written against IOcrEngine& takes either, and
// std::unique_ptr<IOcrEngine> holds either, chosen at run time.
//
// Thread safety: every operation may be called from any thread; one lock admits one caller
// at a time to the recogniser and the image, and is re-entrant. The properties Initialized,
// ImageWidth, ImageHeight, PageCount and ImageResolution read without the lock. The destructor must
// not run while another thread is inside an operation of the same engine, nor from inside its own
// token.
//
// Exclusive use: each call holds the lock for itself alone, so on a shared engine another
// thread's loader may come between a load and the recognition that follows it. The engine is
// Lockable (lock, try_lock, unlock on the same re-entrant lock): holding it, as in
// `std::scoped_lock hold(engine); engine.LoadPixels(...); engine.Recognize(...);`, makes such
// a sequence atomic with respect to other threads.
//
// Waiting: a recognition with a deadline (TimeoutMS > 0) or a token waits for another
// thread's call only as long as they allow: ETesseractTimeout once the deadline has passed,
// ETesseractCancelled within a few milliseconds of the token asking to stop. The deadline
// counts from the start of that wait; calls without both wait as long as it takes.
//
// Re-entry: the token is asked on the recognising thread, also while the engine's lock is
// held. While a recognition runs on a thread, that thread may call Version, LastDiagnostics
// and the properties; Close and ClearImage make the recognition stop (it ends in
// ETesseractCancelled) and take effect as soon as Tesseract has returned, before the outer
// call returns; every other operation (Initialize, SetVariable, the loaders, another
// recognition) raises ETesseractError "The engine is busy with a recognition on this
// thread", which inside Tesseract counts as a request to stop like any exception from the
// token. A token asked while its recognition still waits for the engine runs without the
// lock; calls it makes then are ordinary calls that wait their turn.
//
// Failures: the engine raises classes derived from vantor::ocr::Exception. Besides them,
// std::bad_alloc can leave any operation, and an exception thrown by the caller's own token
// reaches the caller unchanged when the engine asks the token itself (before and after
// Tesseract runs, and while a recognition waits for the engine).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vantor/ocr/errors.h"
#include "vantor/ocr/export.h"
#include "vantor/ocr/settings.h"
#include "vantor/ocr/types.h"

namespace vantor::ocr {

class VANTOR_OCR_API IOcrEngine {
  public:
    virtual ~IOcrEngine();

    IOcrEngine(const IOcrEngine&) = delete;
    IOcrEngine& operator=(const IOcrEngine&) = delete;

    // ---- Exclusive use (Lockable) ----
    // The engine's own re-entrant lock: a thread that holds it may call every operation, and
    // other threads wait until it has been unlocked as often as it was locked.

    virtual void lock() = 0;
    virtual bool try_lock() = 0;
    virtual void unlock() = 0;

    // ---- Lifecycle and settings ----

    // Creates and initialises a recogniser with `Settings`: the tessdata folder, the languages
    // ("deu+eng"; "~xyz" excludes xyz), the mode, then the configuration files, the variables
    // and the user words and patterns, which Tesseract reads while the languages load;
    // releases any previous recogniser and image. Every requested language must load: a
    // missing one raises ETesseractError naming it ("Tesseract initialization failed. Missing
    // traineddata for language fra. Data: ..."); so must every variable, which Tesseract
    // would skip with a warning ("Tesseract initialization failed. Unknown variable xyz").
    // Argument errors (EArgumentException, EDirectoryNotFoundException,
    // EArgumentOutOfRangeException, and for a named file what LoadFile raises when it cannot
    // read one) leave the engine as it was; native failures (ETesseractLibraryError,
    // ETesseractError) leave it closed.
    virtual void Initialize(const TOcrSettings& Settings) = 0;
    // Initialize with `DataPath`, `Languages` and `Mode`, and nothing else set.
    void Initialize(const std::string& DataPath, const std::string& Languages,
                    TTessEngineMode Mode);
    // Releases the image and the recogniser; the libraries stay loaded. Never throws. From
    // inside a recognition on this thread: stops it and closes once Tesseract returned.
    virtual void Close() noexcept = 0;
    // Releases the current image; the recogniser and its variables stay. Never throws. From
    // inside a recognition on this thread: stops it and clears once Tesseract returned.
    virtual void ClearImage() noexcept = 0;
    // Sets a Tesseract variable on the current recogniser; raises ETesseractError when the
    // engine is not initialised or Tesseract rejects the variable, and for a variable that
    // Tesseract reads only at initialisation ("The variable load_system_dawg is read only at
    // initialisation; pass it in the settings of Initialize"), which would change nothing.
    virtual void SetVariable(const std::string& Name, const std::string& Value) = 0;
    // Tesseract's version text; raises ETesseractError before any Initialize loaded it.
    virtual std::string Version() = 0;
    // The languages the recogniser loaded, as Tesseract names them ("deu", "eng"); empty
    // when the engine is not initialised.
    virtual std::vector<std::string> LoadedLanguages() = 0;
    // What Tesseract and Leptonica printed during the last call, where the engine can tell
    // (the isolated engine: the last 64 KiB of it); empty where they print to this process's
    // own streams, which the library never redirects.
    virtual std::string LastDiagnostics() const = 0;

    virtual bool Initialized() const noexcept = 0;
    virtual std::int32_t ImageWidth() const noexcept = 0;
    virtual std::int32_t ImageHeight() const noexcept = 0;
    // How many pages the file of the current image holds: a TIFF's pages, 1 for other formats
    // and raw pixels, 0 without an image.
    virtual std::int32_t PageCount() const noexcept = 0;
    // The vertical resolution, in dots per inch, that the current image's file records (the
    // one Tesseract takes from the image when the load passed DPI 0); 0 when it records none,
    // for raw pixels and without an image. To read a file at its own resolution and at N dpi
    // where it records none, load it with DPI 0 and, when this is 0, again with N.
    virtual std::int32_t ImageResolution() const noexcept = 0;

    // ---- Images ----
    // Each loader replaces the current image when it succeeds and leaves it current when it
    // fails. DPI 0 passes no resolution; a positive DPI is given to Tesseract. `Page` picks
    // one page of a multi-page file (TIFF), counting from 0; a page the file does not have
    // raises EArgumentOutOfRangeException naming the count ("Page 2 is out of range: the
    // image has 2 pages").
    //
    // Refused before anything is decoded, with ETesseractError, is what Tesseract cannot
    // take: an image wider or higher than 32767 pixels ("Image too large for Tesseract:
    // 60000 x 100 pixels (at most 32767 on a side)"), and one whose largest raster inside
    // Tesseract would reach 2^31 bytes ("Image too large to decode: 25000 x 25000 pixels").
    // That raster has 32 bits per pixel for colour and for colour-mapped images (whose map
    // may hold colours, which Tesseract expands), otherwise 8.

    // Raw top-down Gray8 (1), RGB24 (3) or RGBA32 (4) pixels; the first Stride * Height bytes
    // of `Pixels` are copied, so the caller may reuse its buffer at once.
    virtual void LoadPixels(std::span<const std::uint8_t> Pixels, std::int32_t Width,
                            std::int32_t Height, std::int32_t BytesPerPixel, std::int32_t Stride,
                            std::int32_t DPI = 0) = 0;
    // The bytes of an image file in any format the Leptonica library decodes.
    virtual void LoadEncodedImage(std::span<const std::uint8_t> Bytes, std::int32_t DPI = 0,
                                  std::int32_t Page = 0) = 0;
    // The same, from bytes that the engine may keep until the next load, ClearImage or
    // Close, so that a later call with the same `Bytes` (the same object) loads another page
    // without reading the file again: an isolated engine hands the file to its worker once
    // for all its pages. The bytes must not change while the caller shares them; null raises
    // EArgumentNilException "Bytes".
    virtual void LoadEncodedImage(const std::shared_ptr<const std::vector<std::uint8_t>>& Bytes,
                                  std::int32_t DPI = 0, std::int32_t Page = 0) = 0;
    // An image file, read whole before the lock is taken.
    virtual void LoadFile(const std::string& FileName, std::int32_t DPI = 0,
                          std::int32_t Page = 0) = 0;
    // The rest of a stream from its current position, read before the lock is taken; the
    // stream is left at its end. Raises EArgumentNilException "Stream" for null and
    // EReadError "Stream read error" when the stream fails.
    virtual void LoadStream(std::istream* Stream, std::int32_t DPI = 0, std::int32_t Page = 0) = 0;

    // ---- Recognition ----
    // Each raises ETesseractCancelled when `Cancellation` asks to stop, ETesseractTimeout when
    // Options.TimeoutMS runs out (counted from the start of the wait for the engine; also when
    // the token's IsCancellationRequested or ProgressChanged returns only after the deadline,
    // though Tesseract finished in time), and ETesseractError when recognition fails.
    // ElapsedMS is the time of the recognition itself, without the wait for the engine.

    // The whole current image.
    virtual TOcrResult Recognize(const TOcrOptions& Options,
                                 std::shared_ptr<IOcrCancellation> Cancellation = nullptr) = 0;
    // One rectangle of the current image; (0, 0, 0, 0) is the whole image. Tesseract
    // recognises a copy of the rectangle, as if it were an image of its own with the same
    // resolution, and the words' boxes are given in the whole image's pixels. (Handed the
    // whole image with a rectangle, Tesseract 5's LSTM engine returns words from elsewhere
    // on the page.) The same holds for each region of RecognizeRegions.
    virtual TOcrResult RecognizeRegion(
        const TRect& Region, const TOcrOptions& Options,
        std::shared_ptr<IOcrCancellation> Cancellation = nullptr) = 0;
    // Several named rectangles under one hold of the lock. Every region is checked before
    // the first is recognised; a refused region raises and none is recognised. A failure
    // while recognising ends the batch. Each region's deadline counts from its own start,
    // the first region's from the start of the wait for the engine.
    virtual std::vector<TOcrResult> RecognizeRegions(
        const std::vector<TOcrRegion>& Regions,
        std::shared_ptr<IOcrCancellation> Cancellation = nullptr) = 0;
    // Reads an image file, then loads and recognises it whole under one hold of the lock;
    // the file's image stays current afterwards, also when recognition fails. Only the first
    // page of a multi-page file: for the others, read the file once, then LoadEncodedImage
    // each page from 0 to PageCount() - 1 and Recognize it.
    virtual TOcrResult RecognizeFile(const std::string& FileName, const TOcrOptions& Options,
                                     std::int32_t DPI = 0,
                                     std::shared_ptr<IOcrCancellation> Cancellation = nullptr) = 0;

    // ---- Orientation ----

    // Detects how the current image is turned and in which script it is written, with
    // Tesseract's orientation data: "osd.traineddata" in the tessdata folder of the last
    // Initialize, loaded by a second recogniser on the first call. Raises ETesseractError when
    // the engine has no image, when that data does not load, or when Tesseract finds too
    // little on the page to tell. Not bounded by a deadline (Tesseract offers none for it);
    // an isolated engine's ResponseTimeoutMS bounds it there.
    virtual TOcrOrientation DetectOrientation() = 0;
    // Turns the current image clockwise by `Degrees` (90, 180 or 270; 0 changes nothing), so
    // that a page DetectOrientation found turned is recognised upright: Rotate from its answer
    // does it. Every later result's boxes are in the turned image's pixels, whose width and
    // height ImageWidth and ImageHeight then give. Raises EArgumentOutOfRangeException for
    // other angles, ETesseractError without an image.
    virtual void RotateImage(std::int32_t Degrees) = 0;
    // Straightens the current image by Leptonica's skew finder (pixFindSkewAndDeskew, on
    // images of any depth) and answers the angle it turned it by, in degrees, clockwise
    // positive; 0 when the finder found no skew it trusts, and then the image is unchanged.
    // The image keeps its width and height (corners turned in are white), and every later
    // result's boxes are in the straightened image's pixels. Raw pixels are straightened as
    // the image Tesseract makes of them. Raises ETesseractError before Initialize, without an
    // image, and when Leptonica fails.
    virtual float DeskewImage() = 0;

    // ---- Documents ----
    // Tesseract's own renderers write the documents, so each is byte for byte what the
    // tesseract command writes for the same pages (PDF: the same pages, page sizes and text;
    // the image is encoded again from the decoded page, where the command may copy a JPEG
    // file's bytes). The renderers write into a private temporary folder of the process that
    // runs Tesseract, removed when the document ends.

    // Begins a document in each of `Formats` (at least one, each once). `ImageName` is the
    // image's name as hOCR and ALTO show it (the command shows the file name it was given);
    // it is never opened. Every later recognition whose Options.AddToDocument is set adds the
    // whole image it recognised as the document's next page; a region (or a RecognizeRegions
    // entry) that is not the whole image raises EArgumentException instead, since its page
    // would carry the region's size and boxes under the whole image's name. A document begun
    // before is dropped. Raises ETesseractError when the engine is not initialised or a renderer
    // cannot begin, EArgumentException for an empty, repeated or unknown format.
    virtual void BeginDocument(const std::vector<TOcrDocumentFormat>& Formats,
                               const std::string& ImageName) = 0;
    // Ends the document and returns it, one per format in the order they were asked for.
    // Raises ETesseractError when no document was begun (or Close, Initialize or the end of
    // an isolated engine's worker dropped it).
    virtual std::vector<TOcrDocument> EndDocument() = 0;
    // What Tesseract's renderer of each of `Formats` writes for the last recognition as page
    // `Page` (from 0) of a document, between the document's beginning and its end (text: the
    // page separator before every page but the first), one part per format in the order asked
    // for. A document's beginning, its pages' parts in page order and its end are byte for byte
    // the document BeginDocument, AddToDocument and EndDocument write for those pages, so the
    // pages of one document may be recognised by several engines and joined. hOCR and ALTO show
    // `ImageName` as BeginDocument's pages do. The last recognition must be of the whole current
    // image, and neither a load, a turn, a straightening nor a region's recognition since.
    // Raises EArgumentException for an empty, repeated or unknown format and for PDF, whose
    // objects are numbered across the document's pages; EArgumentOutOfRangeException for a
    // negative `Page`; ETesseractError when the engine is not initialised, holds no such
    // recognition, or Tesseract cannot render the page.
    virtual std::vector<TOcrDocument> RenderDocumentPage(
        const std::vector<TOcrDocumentFormat>& Formats, std::int32_t Page,
        const std::string& ImageName) = 0;

  protected:
    IOcrEngine() = default;
};

// What the engines share, private to the library.
class TEngineFront;
class TOcrPool;

// What both engines are made of: every operation of IOcrEngine, as it describes them, handed
// to a part private to the library that holds the lock, the properties and the argument
// checks over the engine's back end. Nothing of that part shows here, so it changes without
// changing what callers compile against. Use the engines through IOcrEngine, TTesseractEngine
// or TIsolatedEngine; this class has no constructor of its own for callers.
class VANTOR_OCR_API TOcrEngineBase : public IOcrEngine {
  public:
    ~TOcrEngineBase() override;

    void lock() override;
    bool try_lock() override;
    void unlock() override;

    using IOcrEngine::Initialize;
    void Initialize(const TOcrSettings& Settings) override;
    void Close() noexcept override;
    void ClearImage() noexcept override;
    void SetVariable(const std::string& Name, const std::string& Value) override;
    std::string Version() override;
    std::vector<std::string> LoadedLanguages() override;
    std::string LastDiagnostics() const override;

    bool Initialized() const noexcept override;
    std::int32_t ImageWidth() const noexcept override;
    std::int32_t ImageHeight() const noexcept override;
    std::int32_t PageCount() const noexcept override;
    std::int32_t ImageResolution() const noexcept override;

    void LoadPixels(std::span<const std::uint8_t> Pixels, std::int32_t Width, std::int32_t Height,
                    std::int32_t BytesPerPixel, std::int32_t Stride, std::int32_t DPI = 0) override;
    void LoadEncodedImage(std::span<const std::uint8_t> Bytes, std::int32_t DPI = 0,
                          std::int32_t Page = 0) override;
    void LoadEncodedImage(const std::shared_ptr<const std::vector<std::uint8_t>>& Bytes,
                          std::int32_t DPI = 0, std::int32_t Page = 0) override;
    void LoadFile(const std::string& FileName, std::int32_t DPI = 0,
                  std::int32_t Page = 0) override;
    void LoadStream(std::istream* Stream, std::int32_t DPI = 0, std::int32_t Page = 0) override;

    TOcrResult Recognize(const TOcrOptions& Options,
                         std::shared_ptr<IOcrCancellation> Cancellation = nullptr) override;
    TOcrResult RecognizeRegion(const TRect& Region, const TOcrOptions& Options,
                               std::shared_ptr<IOcrCancellation> Cancellation = nullptr) override;
    std::vector<TOcrResult> RecognizeRegions(
        const std::vector<TOcrRegion>& Regions,
        std::shared_ptr<IOcrCancellation> Cancellation = nullptr) override;
    TOcrResult RecognizeFile(const std::string& FileName, const TOcrOptions& Options,
                             std::int32_t DPI = 0,
                             std::shared_ptr<IOcrCancellation> Cancellation = nullptr) override;

    TOcrOrientation DetectOrientation() override;
    void RotateImage(std::int32_t Degrees) override;
    float DeskewImage() override;
    void BeginDocument(const std::vector<TOcrDocumentFormat>& Formats,
                       const std::string& ImageName) override;
    std::vector<TOcrDocument> EndDocument() override;
    std::vector<TOcrDocument> RenderDocumentPage(const std::vector<TOcrDocumentFormat>& Formats,
                                                 std::int32_t Page,
                                                 const std::string& ImageName) override;

  protected:
    explicit TOcrEngineBase(std::unique_ptr<TEngineFront> Front);

  private:
    // A pool's page is one call of its engine's front, a load and a recognition together.
    friend class TOcrPool;

    const std::unique_ptr<TEngineFront> FFront;
};

// The languages a tessdata folder offers: the names of its "*.traineddata" files without
// that extension, sorted (Tesseract's orientation data is "osd"). Raises
// EArgumentException for an empty name and EDirectoryNotFoundException "Tessdata directory
// not found: <DataPath>" for a folder that does not exist.
VANTOR_OCR_API std::vector<std::string> OfferedLanguages(const std::string& DataPath);

// Bytes of an encoded image that an engine may keep between calls.
using TKeptBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

}  // namespace vantor::ocr
