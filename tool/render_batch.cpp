// SPDX-License-Identifier: Apache-2.0
#include "tool/render_batch.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "pdf/page_geometry.h"
#include "pdf/page_rasteriser.h"
#include "pdf/pdf_reader.h"
#include "pdf/pdf_writer.h"
#include "pdf/pdfa.h"
#include "tool/output_file.h"
#include "tool/tool_run.h"
#include "vantor/ocr/errors.h"
#include "vantor/ocr/isolated_engine.h"
#include "vantor/ocr/json.h"
#include "vantor/ocr/ocr_pool.h"

namespace vantor::tool {

namespace {

using TSeconds = std::chrono::duration<double>;

// How long past a page's deadline a worker that does not answer at all (a load, a start) is
// given before it is killed.
constexpr std::chrono::milliseconds kResponseSlack{5000};

// What `tesseract IMAGE - --psm 0 -l osd` prints for a page, numbered from 0.
std::string OrientationText(std::int32_t Page, const ocr::TOcrOrientation& Found) {
    char confidences[2][32];
    std::snprintf(confidences[0], sizeof confidences[0], "%.2f",
                  static_cast<double>(Found.OrientationConfidence));
    std::snprintf(confidences[1], sizeof confidences[1], "%.2f",
                  static_cast<double>(Found.ScriptConfidence));
    return "Page number: " + std::to_string(Page) + "\n" +
           "Orientation in degrees: " + std::to_string(Found.Degrees) + "\n" +
           "Rotate: " + std::to_string(Found.Rotate) + "\n" +
           "Orientation confidence: " + confidences[0] + "\n" + "Script: " + Found.Script + "\n" +
           "Script confidence: " + confidences[1] + "\n";
}

std::int32_t MilliSeconds(std::chrono::milliseconds Duration) {
    return static_cast<std::int32_t>(
        std::min<std::chrono::milliseconds::rep>(Duration.count(), INT32_MAX));
}

const TRenderFormatRow& FormatRow(TRenderFormat Format);
pdf::TPdfAOptions PdfAOptions();

// A PDF input: its pages' images for the engine, and the text layers for its searchable PDF.
// Not thread-safe, as its document is not.
class TPdfInput final {
  public:
    // `PdfA`: the searchable PDF is PDF/A, so a source that cannot become one is refused
    // here, before any page is recognised. What the run should say of the file goes to
    // `Note`, when given, with the page it concerns (-1 for the file).
    using TNote = std::function<void(std::int32_t Page, std::string Text)>;
    TPdfInput(const std::vector<std::uint8_t>& Bytes, const TBatchSettings& Settings, bool PdfA,
              TNote Note)
        : FSettings(Settings),
          FNote(std::move(Note)),
          FDocument(pdf::TByteView(Bytes), pdf::TOpenOptions{Settings.PdfPassword}),
          FPdfA(PdfA) {
        if (FDocument.Repaired()) {
            Note(-1, "the PDF file is damaged; what could be repaired was used");
        }
        if (FPdfA) {
            pdf::CheckPdfA(FDocument);
        }
    }

    std::int32_t PageCount() const noexcept { return FDocument.PageCount(); }

    // Whether page `Page` is recognised: a page that carries text is left as it is, and
    // said so, unless the settings ask for it.
    bool Recognised(std::int32_t Page) {
        const pdf::TPageInfo info = FDocument.InspectPage(Page);
        const bool redo = FSettings.RedoOcr && info.HasTextLayer;
        if (info.HasText && !FSettings.ForceOcr && !redo) {
            Note(Page, "page " + std::to_string(Page + 1) + " already has text; skipped");
            return false;
        }
        return true;
    }

    // The page's stored image, or the page rasterised where it has none.
    pdf::TPageImage PageImage(std::int32_t Page) {
        std::optional<pdf::TPageImage> image;
        if (!FDocument.InspectPage(Page).NeedsRasterising) {
            image = FDocument.ExtractPageImage(Page);
        }
        if (!image) {
            if (!FRasteriser) {
                FRasteriser = std::make_unique<pdf::TPageRasteriser>(FDocument);
            }
            pdf::TRasteriseOptions options;
            options.DPI = FSettings.DPI > 0 ? FSettings.DPI : 300;
            options.Deadline = TClock::now() + FSettings.PageTimeout;
            image = FRasteriser->Rasterise(Page, options);
        }
        return std::move(*image);
    }

    // Loads page `Page`'s image into the engine, upright; answers its text layer, which
    // awaits its text PDF.
    static pdf::TTextLayer LoadImage(ocr::IOcrEngine& Engine, const pdf::TPageImage& Image,
                                     std::int32_t Page) {
        if (Image.Kind == pdf::TPageImage::TKind::Encoded) {
            Engine.LoadEncodedImage(std::span<const std::uint8_t>(Image.EncodedBytes), Image.DPI);
        } else {
            Engine.LoadPixels(Image.RawPixels, Image.Width, Image.Height, Image.BytesPerPixel,
                              Image.Stride, Image.DPI);
        }
        if (Image.TurnClockwise != 0) {
            Engine.RotateImage(Image.TurnClockwise);
        }
        pdf::TTextLayer layer;
        layer.Page = Page;
        layer.ImageToPage = Image.ImageToPage;
        layer.ImageWidth = Image.UprightWidth;
        layer.ImageHeight = Image.UprightHeight;
        return layer;
    }

    // Loads page `Page` into the engine, upright; false for a page left as it is.
    bool Load(ocr::IOcrEngine& Engine, std::int32_t Page) {
        if (!Recognised(Page)) {
            return false;
        }
        pdf::TTextLayer layer = LoadImage(Engine, PageImage(Page), Page);
        layer.TextPage = static_cast<std::int32_t>(FLayers.size());
        FLayers.push_back(layer);
        return true;
    }

    // The page of `Layer` was turned clockwise by `Turn` and then straightened by `Skew`
    // degrees (clockwise) about its centre into a `Width` x `Height` image, which is what is
    // recognised: its text layer is taken back through both onto the page, so that each word
    // lies over the word in the page's own image.
    static void Transform(pdf::TTextLayer& Layer, std::int32_t Turn, float Skew, std::int32_t Width,
                          std::int32_t Height) {
        const bool across = Turn == 90 || Turn == 270;
        const double turnedWidth = across ? Layer.ImageHeight : Layer.ImageWidth;
        const double turnedHeight = across ? Layer.ImageWidth : Layer.ImageHeight;
        const pdf::TPdfMatrix unturn =
            pdf::UprightToStored(Turn, Layer.ImageWidth, Layer.ImageHeight);
        const pdf::TPdfMatrix unskew =
            pdf::StraightenedToSkewed(Skew, turnedWidth, turnedHeight, Width, Height);
        Layer.ImageToPage = unskew.Then(unturn).Then(Layer.ImageToPage);
        Layer.ImageWidth = Width;
        Layer.ImageHeight = Height;
    }

    // The page Load loaded last was turned and straightened (see Transform).
    void Transformed(std::int32_t Turn, float Skew, std::int32_t Width, std::int32_t Height) {
        Transform(FLayers.back(), Turn, Skew, Width, Height);
    }

    // The input with the text layers of Tesseract's text-only PDF of the pages Load loaded.
    std::string Searchable(const std::string& TextPdf) {
        for (pdf::TTextLayer& layer : FLayers) {
            layer.TextPdf = pdf::TByteView(TextPdf);
        }
        return Searchable(FLayers);
    }

    // The input with `Layers`, whose text PDFs are complete.
    std::string Searchable(const std::vector<pdf::TTextLayer>& Layers) {
        pdf::TWriteOptions options;
        options.ReplaceTextLayer = FSettings.RedoOcr;
        if (FPdfA) {
            options.PdfA = PdfAOptions();
        }
        const std::vector<std::uint8_t> bytes = pdf::WriteSearchablePdf(FDocument, Layers, options);
        return {bytes.begin(), bytes.end()};
    }

  private:
    void Note(std::int32_t Page, std::string Text) {
        if (FNote) {
            FNote(Page, std::move(Text));
        }
    }

    const TBatchSettings& FSettings;
    const TNote FNote;
    pdf::TPdfDocument FDocument;
    const bool FPdfA;
    std::unique_ptr<pdf::TPageRasteriser> FRasteriser;
    std::vector<pdf::TTextLayer> FLayers;
};

// Tesseract's PDF renderer writes the text alone while this lives, as it did before after.
class TTextOnlyPdf final {
  public:
    TTextOnlyPdf(ocr::IOcrEngine& Engine, bool TextOnly) : FEngine(Engine), FTextOnly(TextOnly) {
        if (FTextOnly) {
            FEngine.SetVariable("textonly_pdf", "1");
        }
    }
    ~TTextOnlyPdf() {
        if (FTextOnly) {
            try {
                FEngine.SetVariable("textonly_pdf", "0");
            } catch (...) {
                // A worker that died takes the setting with it; its successor starts without.
            }
        }
    }
    TTextOnlyPdf(const TTextOnlyPdf&) = delete;
    TTextOnlyPdf& operator=(const TTextOnlyPdf&) = delete;

  private:
    ocr::IOcrEngine& FEngine;
    const bool FTextOnly;
};

// What one page of a file gives its file's outputs.
struct TPageShare {
    // Each document's part for the page, in the order of the file's documents.
    std::vector<std::string> Parts;
    // Page 0's: each document's beginning and end, as Tesseract's renderer wrote them around
    // the page.
    std::vector<std::pair<std::string, std::string>> Frames;
    std::optional<ocr::TOcrResult> Result;  // for JSON
    std::string Orientation;                // for osd
    // The page, when it was turned before recognition, and the clockwise degrees.
    std::vector<std::pair<std::int32_t, std::int32_t>> Turned;
    // A PDF input's page with a pdf output: its text layer, and the one-page text-only PDF
    // that `Layer.TextPdf` is to be pointed at.
    std::optional<pdf::TTextLayer> Layer;
    std::string TextPdf;
};

struct TSpreadFile;

// Recognises page `Page` of a spread file on `Engine` into its share; raises what went
// wrong, naming the page.
TPageShare RenderPageShare(ocr::IOcrEngine& Engine, const std::string& ImageName,
                           const TSpreadFile& File, std::int32_t Page, bool Frames,
                           const TBatchSettings& Settings, const std::function<void()>& PageDone);

// The contents of a spread file's outputs from its pages' shares, in the order of its formats;
// the shares' results are moved out.
std::vector<std::string> JoinPages(TSpreadFile& File);

// One file whose pages are spread over the workers: what its pages share, handed out, and
// what each gave, held until its last page is back and its outputs are written. What a page
// reads of it is set before its first page is handed out and never changes.
struct TSpreadFile {
    std::size_t Index = 0;  // in the run's files
    TClock::time_point Start;
    ocr::TKeptBytes Image;
    std::vector<TRenderFormat> Formats;
    // The documents Tesseract's renderers write, in the order of `Formats`.
    std::vector<ocr::TOcrDocumentFormat> Documents;
    bool Json = false;
    bool Osd = false;
    std::int32_t Pages = 0;  // none: the file is one worker's
    double BytesPerPage = 0;
    // A PDF input: its document, used under `PdfLock` while pages are out; the input's page
    // of each of the file's pages (those recognised, in order); its own count of pages.
    std::unique_ptr<TPdfInput> Pdf;
    mutable std::mutex PdfLock;
    std::vector<std::int32_t> PdfPages;
    std::int32_t InputPages = 0;
    bool PdfOut = false;  // its pdf output is grafted from the pages' text-only PDFs
    // A page that could not be inspected: the file's last page, which raises this.
    std::exception_ptr InspectFailure;
    // What the run should say of the file, with the input's page each concerns (-1: the file).
    std::vector<std::pair<std::int32_t, std::string>> Notes;
    // Guarded by the run's lock.
    std::int32_t NextPage = 0;       // the next page to hand out
    std::int32_t Outstanding = 0;    // pages handed out and not back yet
    std::vector<TPageShare> Shares;  // by page
    // The page that failed first in page order, with what went wrong; no later page is
    // handed out then.
    std::optional<std::pair<std::int32_t, std::string>> Failure;
};

// What a worker does next: open a file (read it, count its pages), or recognise a page.
struct TTask {
    std::size_t Index = 0;        // the file to open, when `File` is null
    TSpreadFile* File = nullptr;  // the file of the page
    std::int32_t Page = 0;
    bool Frames = false;  // the page also gives the documents' beginnings and ends
};

// The workers of one run and the files they share out. Files are opened the largest first;
// their pages go to any worker, the next one from the open file whose pages are largest, and
// a file is opened only when no open file has a page waiting, so that only the files in
// flight are held. An image with a PDF output is one worker's: the PDF renderer numbers its
// objects across the pages. A PDF input's pages are spread too: each gives a text-only PDF of
// its own, and the input with those layers grafted on is its pdf output.
class TBatchRun final {
  public:
    TBatchRun(const TBatchSettings& Settings, const std::vector<TBatchFile>& Files,
              const TBatchReports& Reports)
        : FSettings(Settings), FFiles(Files), FReports(Reports) {
        // The largest first, so that no large file is left to run alone at the end.
        for (std::size_t i = 0; i < Files.size(); ++i) {
            std::error_code error;
            const auto size = std::filesystem::file_size(Files[i].Input, error);
            FOrder.push_back({error ? 0 : size, i});
        }
        std::stable_sort(FOrder.begin(), FOrder.end(),
                         [](const auto& A, const auto& B) { return A.first > B.first; });
    }

    ~TBatchRun() {
        for (std::thread& worker : FThreads) {
            worker.join();
        }
    }
    TBatchRun(const TBatchRun&) = delete;
    TBatchRun& operator=(const TBatchRun&) = delete;

    TBatchOutcome Run() {
        // The first worker starts here, so that what concerns every file fails the run.
        const TClock::time_point start = TClock::now();
        std::unique_ptr<ocr::TIsolatedEngine> first = StartEngine();
        {
            const std::lock_guard lock(FLock);
            FStartSeconds = TSeconds(TClock::now() - start).count();
            FStarted = 1;
            FAlive = 1;
            FThreads.emplace_back([this, engine = std::move(first)] {
                Serve(*engine);
                Ended();
            });
        }
        std::unique_lock lock(FLock);
        FDone.wait(lock, [this] { return FAlive == 0; });
        return TBatchOutcome{FFiles.size(), FFailed, FStarted};
    }

  private:
    std::unique_ptr<ocr::TIsolatedEngine> StartEngine() const {
        ocr::TIsolationSettings isolation;
        isolation.ResponseTimeoutMS = MilliSeconds(FSettings.PageTimeout + kResponseSlack);
        isolation.WorkerPath = FSettings.WorkerPath;
        auto engine = std::make_unique<ocr::TIsolatedEngine>(FSettings.LibraryName,
                                                             FSettings.LeptonicaName, isolation);
        InitializeEngine(*engine, FSettings);
        return engine;
    }

    // Starts as many more workers as the work waiting is worth: while each running worker
    // would still have more than a start's worth of it. All of them at once, so that a long
    // backlog does not wait for one start after another. A file not opened yet counts as one
    // page. The lock is held.
    void InternalGrow() {
        const double perPage =
            FFinishedPages > 0 ? FPageSeconds / static_cast<double>(FFinishedPages) : FStartSeconds;
        double pages = static_cast<double>(FOrder.size() - FNext);
        for (const std::unique_ptr<TSpreadFile>& file : FOpen) {
            if (!file->Failure) {
                pages += file->Pages - file->NextPage;
            }
        }
        const double waiting = pages * perPage;
        while (FStarted < FSettings.MaxWorkers && waiting / FStarted > FStartSeconds) {
            ++FStarted;
            ++FAlive;
            try {
                FThreads.emplace_back([this] {
                    StartAndServe();
                    Ended();
                });
            } catch (...) {
                // No thread (or no memory) for another worker: the running ones take the work.
                --FStarted;
                --FAlive;
                break;
            }
        }
    }

    // The next task: a page of the open file whose pages are largest, else the next file to
    // open; none once every file is open and no file being opened may bring pages. The lock
    // is held; waits on it while a file is being opened.
    std::optional<TTask> InternalTake(std::unique_lock<std::mutex>& Lock) {
        for (;;) {
            TSpreadFile* best = nullptr;
            for (const std::unique_ptr<TSpreadFile>& file : FOpen) {
                if (!file->Failure && file->NextPage < file->Pages &&
                    (best == nullptr || file->BytesPerPage > best->BytesPerPage)) {
                    best = file.get();
                }
            }
            if (best != nullptr) {
                TTask task;
                task.File = best;
                task.Page = best->NextPage++;
                task.Frames = task.Page == 0;
                ++best->Outstanding;
                InternalGrow();
                return task;
            }
            if (FNext < FOrder.size()) {
                TTask task;
                task.Index = FOrder[FNext++].second;
                ++FOpening;
                InternalGrow();
                return task;
            }
            if (FOpening == 0) {
                return std::nullopt;
            }
            FWork.wait(Lock);
        }
    }

    void StartAndServe() {
        std::unique_ptr<ocr::TIsolatedEngine> engine;
        try {
            engine = StartEngine();
        } catch (...) {
            // The first worker started with the same settings: the others take its work.
            return;
        }
        Serve(*engine);
    }

    void Serve(ocr::TIsolatedEngine& Engine) {
        for (;;) {
            std::optional<TTask> task;
            {
                std::unique_lock lock(FLock);
                task = InternalTake(lock);
            }
            if (!task) {
                return;
            }
            if (task->File == nullptr) {
                Open(Engine, task->Index);
            } else {
                RecognisePage(Engine, *task);
            }
        }
    }

    // A worker's thread ends: the last one wakes the run.
    void Ended() {
        {
            const std::lock_guard lock(FLock);
            --FAlive;
        }
        FDone.notify_all();
    }

    // Reads a file and hands its pages out, or renders it here when it is one worker's.
    void Open(ocr::TIsolatedEngine& Engine, std::size_t Index) {
        const TBatchFile& batchFile = FFiles[Index];
        const TClock::time_point start = TClock::now();
        TFileOutcome outcome;
        outcome.File = &batchFile;
        std::unique_ptr<TSpreadFile> file;
        bool failed = false;
        try {
            file = std::make_unique<TSpreadFile>();
            file->Index = Index;
            file->Start = start;
            ReadSpreadFile(*file);
        } catch (const std::bad_alloc&) {
            failed = true;
            outcome.Error = "Not enough memory to recognise the image";
        } catch (const std::exception& error) {
            failed = true;
            outcome.Error = error.what();
        }
        if (failed && file) {
            for (auto& note : file->Notes) {
                outcome.Notes.push_back(std::move(note.second));
            }
        }
        // Whatever became of it, the file is no longer being opened: the workers waiting for
        // its pages take them, or the end of the work.
        bool published = false;
        {
            const std::lock_guard lock(FLock);
            --FOpening;
            if (!failed && file->Pages > 0) {
                try {
                    FOpen.push_back(std::move(file));
                    published = true;
                    InternalGrow();
                } catch (const std::bad_alloc&) {
                    failed = !published;
                    outcome.Error = "Not enough memory to recognise the image";
                }
            }
        }
        FWork.notify_all();
        if (published) {
            return;
        }
        if (!failed) {
            outcome = RenderWhole(Engine, batchFile, std::move(file->Image));
            const std::lock_guard lock(FLock);
            FPageSeconds += TSeconds(TClock::now() - start).count();
            FFinishedPages += static_cast<std::size_t>(std::max(outcome.Pages, 1));
        }
        Report(std::move(outcome), start);
    }

    // The file's bytes and what its pages share; no pages for a file that is one worker's. A
    // PDF input is opened here and its pages inspected: those it recognises are its pages.
    // What the run should say of the file goes to its notes as it is found.
    void ReadSpreadFile(TSpreadFile& File) const {
        const TBatchFile& batchFile = FFiles[File.Index];
        TSpreadFile* const file = &File;
        file->Image = std::make_shared<const std::vector<std::uint8_t>>(ReadInput(batchFile.Input));
        const bool pdfInput = pdf::IsPdf(pdf::TByteView(*file->Image));
        bool whole = false;
        for (const auto& output : batchFile.Outputs) {
            const TRenderFormat format = output.first;
            file->Formats.push_back(format);
            const bool pdfOut = format == TRenderFormat::PDF;
            if (const auto document = FormatRow(format).Document;
                document && !(pdfInput && pdfOut)) {
                file->Documents.push_back(*document);
            }
            file->Json = file->Json || format == TRenderFormat::JSON;
            file->Osd = file->Osd || format == TRenderFormat::OSD;
            // An image's PDF is Tesseract's, whose objects are numbered across its pages.
            whole = whole || (pdfOut && !pdfInput);
            file->PdfOut = file->PdfOut || (pdfOut && pdfInput);
        }
        if (pdfInput) {
            file->Pdf =
                std::make_unique<TPdfInput>(*file->Image, FSettings, file->PdfOut && FSettings.PdfA,
                                            [file](std::int32_t Page, std::string Text) {
                                                file->Notes.emplace_back(Page, std::move(Text));
                                            });
            file->InputPages = file->Pdf->PageCount();
            for (std::int32_t page = 0; page < file->InputPages; ++page) {
                try {
                    if (file->Pdf->Recognised(page)) {
                        file->PdfPages.push_back(page);
                    }
                } catch (...) {
                    // The pages before it are recognised as they would be; then it fails.
                    file->PdfPages.push_back(page);
                    file->InspectFailure = std::current_exception();
                    break;
                }
            }
            // No page to recognise: the file's outputs are made as one worker's.
            whole = file->PdfPages.empty();
            if (!whole) {
                file->Pages = static_cast<std::int32_t>(file->PdfPages.size());
                file->BytesPerPage = static_cast<double>(file->Image->size()) / file->Pages;
                file->Image.reset();
            }
        } else if (!whole) {
            file->Pages = std::max(ocr::EncodedPageCount(file->Image), 1);
            file->BytesPerPage = static_cast<double>(file->Image->size()) / file->Pages;
        }
        if (!whole) {
            file->Shares.resize(static_cast<std::size_t>(file->Pages));
        }
    }

    // One page of a spread file; the worker that brings its file's last page back writes it.
    void RecognisePage(ocr::TIsolatedEngine& Engine, const TTask& Task) {
        TSpreadFile& file = *Task.File;
        const TClock::time_point start = TClock::now();
        std::optional<TPageShare> share;
        std::string error;
        try {
            share = RenderPageShare(Engine, FFiles[file.Index].Input, file, Task.Page, Task.Frames,
                                    FSettings, FReports.PageDone);
        } catch (const std::bad_alloc&) {
            Engine.ClearImage();
            error = "Not enough memory to recognise the image";
        } catch (const std::exception& failure) {
            Engine.ClearImage();
            error = failure.what();
        }
        std::unique_ptr<TSpreadFile> done;
        {
            const std::lock_guard lock(FLock);
            FPageSeconds += TSeconds(TClock::now() - start).count();
            ++FFinishedPages;
            --file.Outstanding;
            if (share) {
                file.Shares[static_cast<std::size_t>(Task.Page)] = std::move(*share);
            } else if (!file.Failure || Task.Page < file.Failure->first) {
                file.Failure.emplace(Task.Page, std::move(error));
            }
            if (file.Outstanding == 0 && (file.Failure || file.NextPage == file.Pages)) {
                const auto at = std::find_if(FOpen.begin(), FOpen.end(),
                                             [&](const auto& Open) { return Open.get() == &file; });
                done = std::move(*at);
                FOpen.erase(at);
            }
        }
        if (done) {
            Complete(*done);
        }
    }

    // A spread file whose pages are all back: its outputs written, or its failure reported.
    void Complete(TSpreadFile& File) {
        const TBatchFile& batchFile = FFiles[File.Index];
        TFileOutcome outcome;
        outcome.File = &batchFile;
        outcome.Pages = File.Pdf ? File.InputPages : File.Pages;
        // A failed file says what was found up to its page that failed.
        const std::int32_t lastNoted =
            !File.Failure ? INT32_MAX
            : File.Pdf    ? File.PdfPages[static_cast<std::size_t>(File.Failure->first)]
                          : File.Failure->first;
        for (auto& [page, note] : File.Notes) {
            if (page <= lastNoted) {
                outcome.Notes.push_back(std::move(note));
            }
        }
        if (File.Failure) {
            outcome.Error = std::move(File.Failure->second);
        } else {
            try {
                std::vector<std::string> contents = JoinPages(File);
                for (const TPageShare& share : File.Shares) {
                    outcome.Turned.insert(outcome.Turned.end(), share.Turned.begin(),
                                          share.Turned.end());
                }
                File.Shares.clear();
                WriteOutputs(batchFile, contents);
                outcome.Succeeded = true;
            } catch (const std::bad_alloc&) {
                outcome.Error = "Not enough memory to recognise the image";
            } catch (const std::exception& error) {
                outcome.Error = error.what();
            }
        }
        Report(std::move(outcome), File.Start);
    }

    // A whole file's pages into all its outputs, on this worker.
    TFileOutcome RenderWhole(ocr::TIsolatedEngine& Engine, const TBatchFile& File,
                             ocr::TKeptBytes Image) const {
        TFileOutcome outcome;
        outcome.File = &File;
        try {
            std::vector<TRenderFormat> formats;
            for (const auto& output : File.Outputs) {
                formats.push_back(output.first);
            }
            std::vector<std::string> contents =
                RenderPages(Engine, std::move(Image), File.Input, formats, FSettings,
                            FReports.PageDone, &outcome);
            Engine.ClearImage();
            WriteOutputs(File, contents);
            outcome.Succeeded = true;
        } catch (const std::bad_alloc&) {
            Engine.ClearImage();
            outcome.Error = "Not enough memory to recognise the image";
        } catch (const std::exception& error) {
            Engine.ClearImage();
            outcome.Error = error.what();
        }
        return outcome;
    }

    // Each output goes as soon as it is written: the file's memory shrinks as its outputs
    // reach the disk.
    static void WriteOutputs(const TBatchFile& File, std::vector<std::string>& Contents) {
        for (std::size_t i = 0; i < Contents.size(); ++i) {
            const TOutputFile output(File.Outputs[i].second);
            output.Write(std::span(reinterpret_cast<const std::uint8_t*>(Contents[i].data()),
                                   Contents[i].size()));
            std::string().swap(Contents[i]);
        }
    }

    void Report(TFileOutcome Outcome, TClock::time_point Start) {
        Outcome.Seconds = TSeconds(TClock::now() - Start).count();
        const std::lock_guard lock(FLock);
        FFailed += Outcome.Succeeded ? 0 : 1;
        if (FReports.FileDone) {
            FReports.FileDone(Outcome);
        }
    }

    const TBatchSettings& FSettings;
    const std::vector<TBatchFile>& FFiles;
    const TBatchReports& FReports;
    std::vector<std::pair<std::uintmax_t, std::size_t>> FOrder;  // size, index

    std::mutex FLock;
    std::condition_variable FDone;
    // A file was opened: its pages, or the end of the work, may be there.
    std::condition_variable FWork;
    std::size_t FNext = 0;
    std::size_t FOpening = 0;  // files handed out to be opened and not yet opened
    // The spread files with pages waiting or out.
    std::vector<std::unique_ptr<TSpreadFile>> FOpen;
    unsigned FStarted = 0;
    unsigned FAlive = 0;  // worker threads that have not ended
    std::size_t FFailed = 0;
    double FStartSeconds = 0;
    double FPageSeconds = 0;
    std::size_t FFinishedPages = 0;
    std::vector<std::thread> FThreads;
};

// Turns the current page upright when its orientation is found with `Confidence` or more,
// and answers the clockwise turn made (0 for none). A page on which Tesseract finds too little
// to tell is taken as it is: first do no harm.
std::int32_t TurnUpright(ocr::IOcrEngine& Engine, std::int32_t Page, float Confidence,
                         std::vector<std::pair<std::int32_t, std::int32_t>>* Turned) {
    ocr::TOcrOrientation found;
    try {
        found = Engine.DetectOrientation();
    } catch (const ocr::ETesseractTimeout&) {
        throw;
    } catch (const ocr::ETesseractCancelled&) {
        throw;
    } catch (const ocr::ETesseractError&) {
        return 0;
    }
    if (found.Rotate == 0 || found.OrientationConfidence < Confidence) {
        return 0;
    }
    Engine.RotateImage(found.Rotate);
    if (Turned != nullptr) {
        Turned->emplace_back(Page, found.Rotate);
    }
    return found.Rotate;
}

const TRenderFormatRow& FormatRow(TRenderFormat Format) {
    for (const TRenderFormatRow& row : kRenderFormats) {
        if (row.Format == Format) {
            return row;
        }
    }
    return kRenderFormats[0];
}

// The timeout of the next page: the page's own, or what is left of the run's deadline.
std::int32_t PageTimeoutMS(const TBatchSettings& Settings) {
    const std::int32_t page = MilliSeconds(Settings.PageTimeout);
    return Settings.RunDeadline ? std::min(page, TimeLeftMS(*Settings.RunDeadline)) : page;
}

// What PDF/A output is made with: the profile, the program's name, the time now.
pdf::TPdfAOptions PdfAOptions() {
    pdf::TPdfAOptions options;
    options.Profile = pdf::ReadOutputProfile();
    options.Producer = "vantor-ocr-render " VANTOR_OCR_VERSION;
    return options;
}

// A document's beginning and end: what Tesseract's renderer wrote around the part of the one
// page of the document, which the page's part is.
std::pair<std::string, std::string> FrameAround(const std::string& Document,
                                                const std::string& Part,
                                                ocr::TOcrDocumentFormat Format) {
    const std::size_t at = Document.find(Part);
    if (at == std::string::npos) {
        std::string_view name;
        for (const TRenderFormatRow& row : kRenderFormats) {
            name = row.Document == Format ? row.Name : name;
        }
        throw std::runtime_error("Tesseract's " + std::string(name) +
                                 " document of a page does not hold the page's part");
    }
    return {Document.substr(0, at), Document.substr(at + Part.size())};
}

TPageShare RenderPageShare(ocr::IOcrEngine& Engine, const std::string& ImageName,
                           const TSpreadFile& File, std::int32_t Page, bool Frames,
                           const TBatchSettings& Settings, const std::function<void()>& PageDone) {
    // A PDF input's pages are named by the input's own numbers.
    const std::int32_t inputPage = File.Pdf ? File.PdfPages[static_cast<std::size_t>(Page)] : Page;
    return ForPage(inputPage, File.Pdf ? File.InputPages : File.Pages, [&] {
        TPageShare share;
        if (File.Pdf) {
            if (File.InspectFailure && Page + 1 == File.Pages) {
                std::rethrow_exception(File.InspectFailure);
            }
            pdf::TPageImage image;
            {
                const std::lock_guard lock(File.PdfLock);
                image = File.Pdf->PageImage(inputPage);
            }
            share.Layer = TPdfInput::LoadImage(Engine, image, inputPage);
        } else {
            Engine.LoadEncodedImage(File.Image, Settings.DPI, Page);
            if (Settings.DPI == 0 && Engine.ImageResolution() == 0) {
                Engine.LoadEncodedImage(File.Image, kDPI, Page);
            }
        }
        ocr::TOcrOptions options = ocr::TOcrOptions::Default();
        options.PageSegMode = Settings.PageSegMode;
        options.CollectWords = File.Json;
        options.TimeoutMS = PageTimeoutMS(Settings);
        if (File.Osd) {
            share.Orientation = OrientationText(inputPage, Engine.DetectOrientation());
        }
        std::int32_t turn = 0;
        if (Settings.RotateConfidence > 0) {
            turn = TurnUpright(Engine, inputPage, Settings.RotateConfidence, &share.Turned);
        }
        float skew = 0;
        if (Settings.Deskew) {
            skew = Engine.DeskewImage();
        }
        if (share.Layer && (turn != 0 || skew != 0)) {
            TPdfInput::Transform(*share.Layer, turn, skew, Engine.ImageWidth(),
                                 Engine.ImageHeight());
        }
        if (!File.PdfOut) {
            share.Layer.reset();
        }
        if (File.Json || !File.Documents.empty() || File.PdfOut) {
            // Page 0 is also recognised into documents of its own, whose beginnings and ends
            // are the file's documents'; a PDF input's page into a text-only PDF of its own,
            // which goes onto the input's page.
            const bool framed = Frames && !File.Documents.empty();
            std::vector<ocr::TOcrDocumentFormat> begun;
            if (framed) {
                begun = File.Documents;
            }
            if (File.PdfOut) {
                begun.push_back(ocr::TOcrDocumentFormat::dfPDF);
            }
            options.AddToDocument = !begun.empty();
            const TTextOnlyPdf textOnly(Engine, File.PdfOut);
            if (!begun.empty()) {
                Engine.BeginDocument(begun, ImageName);
            }
            ocr::TOcrResult result = Engine.Recognize(options);
            std::vector<ocr::TOcrDocument> written;
            if (!begun.empty()) {
                written = Engine.EndDocument();
            }
            if (File.PdfOut) {
                share.TextPdf = std::move(written.at(begun.size() - 1).Bytes);
                written.pop_back();
            }
            if (framed && File.Pages == 1) {
                // A file's one page: its documents are the file's.
                for (ocr::TOcrDocument& document : written) {
                    share.Parts.push_back(std::move(document.Bytes));
                    share.Frames.emplace_back();
                }
            } else if (!File.Documents.empty()) {
                std::vector<ocr::TOcrDocument> parts =
                    Engine.RenderDocumentPage(File.Documents, Page, ImageName);
                for (std::size_t i = 0; i < parts.size(); ++i) {
                    if (framed) {
                        share.Frames.push_back(
                            FrameAround(written.at(i).Bytes, parts[i].Bytes, File.Documents[i]));
                    }
                    share.Parts.push_back(std::move(parts[i].Bytes));
                }
            }
            if (File.Json) {
                share.Result = std::move(result);
            }
        }
        if (PageDone) {
            PageDone();
        }
        return share;
    });
}

std::vector<std::string> JoinPages(TSpreadFile& File) {
    std::vector<std::string> contents;
    std::size_t nextDocument = 0;
    for (const TRenderFormat format : File.Formats) {
        std::string content;
        if (format == TRenderFormat::JSON) {
            std::vector<ocr::TOcrResult> results;
            for (TPageShare& share : File.Shares) {
                results.push_back(std::move(share.Result.value()));
            }
            content = ocr::ResultsToJson(results);
        } else if (format == TRenderFormat::OSD) {
            for (const TPageShare& share : File.Shares) {
                content += share.Orientation;
            }
        } else if (format == TRenderFormat::PDF) {
            std::vector<pdf::TTextLayer> layers;
            for (TPageShare& share : File.Shares) {
                layers.push_back(share.Layer.value());
                layers.back().TextPdf = pdf::TByteView(share.TextPdf);
            }
            content = File.Pdf->Searchable(layers);
        } else {
            const std::size_t document = nextDocument++;
            const auto& [beginning, end] = File.Shares.front().Frames.at(document);
            std::size_t size = beginning.size() + end.size();
            for (const TPageShare& share : File.Shares) {
                size += share.Parts.at(document).size();
            }
            content.reserve(size);
            content += beginning;
            for (const TPageShare& share : File.Shares) {
                content += share.Parts[document];
            }
            content += end;
        }
        contents.push_back(std::move(content));
    }
    return contents;
}

}  // namespace

std::vector<std::string> RenderPages(ocr::IOcrEngine& Engine, ocr::TKeptBytes Image,
                                     const std::string& ImageName,
                                     const std::vector<TRenderFormat>& Formats,
                                     const TBatchSettings& Settings,
                                     const std::function<void()>& PageDone, TFileOutcome* Outcome) {
    std::vector<ocr::TOcrDocumentFormat> documents;
    bool json = false;
    bool osd = false;
    bool pdfOut = false;
    for (const TRenderFormat format : Formats) {
        if (const auto document = FormatRow(format).Document) {
            documents.push_back(*document);
        }
        json = json || format == TRenderFormat::JSON;
        osd = osd || format == TRenderFormat::OSD;
        pdfOut = pdfOut || format == TRenderFormat::PDF;
    }
    std::optional<TPdfInput> pdfInput;
    if (pdf::IsPdf(pdf::TByteView(*Image))) {
        TPdfInput::TNote note;
        if (Outcome != nullptr) {
            note = [Outcome](std::int32_t, std::string Text) {
                Outcome->Notes.push_back(std::move(Text));
            };
        }
        pdfInput.emplace(*Image, Settings, pdfOut && Settings.PdfA, std::move(note));
    }
    // Tesseract's PDF of a PDF's pages is the text layer alone, which goes onto the input.
    const TTextOnlyPdf textOnly(Engine, pdfInput && pdfOut);
    ocr::TOcrOptions options = ocr::TOcrOptions::Default();
    options.PageSegMode = Settings.PageSegMode;
    options.CollectWords = json;
    options.AddToDocument = !documents.empty();
    if (!documents.empty()) {
        // hOCR and ALTO name the image as the command does: as it was given.
        Engine.BeginDocument(documents, ImageName);
    }
    const std::int32_t pages =
        pdfInput ? pdfInput->PageCount() : std::max(ocr::EncodedPageCount(*Image), 1);
    if (Outcome != nullptr) {
        Outcome->Pages = pages;
    }
    std::vector<ocr::TOcrResult> results;
    std::string orientation;
    for (std::int32_t page = 0; page < pages; ++page) {
        ForPage(page, pages, [&] {
            if (pdfInput) {
                if (!pdfInput->Load(Engine, page)) {
                    return 0;
                }
            } else {
                Engine.LoadEncodedImage(Image, Settings.DPI, page);
                // Kept bytes load again without crossing to the worker again.
                if (Settings.DPI == 0 && Engine.ImageResolution() == 0) {
                    Engine.LoadEncodedImage(Image, kDPI, page);
                }
            }
            options.TimeoutMS = PageTimeoutMS(Settings);
            if (osd) {
                orientation += OrientationText(page, Engine.DetectOrientation());
            }
            std::int32_t turn = 0;
            if (Settings.RotateConfidence > 0) {
                turn = TurnUpright(Engine, page, Settings.RotateConfidence,
                                   Outcome != nullptr ? &Outcome->Turned : nullptr);
            }
            float skew = 0;
            if (Settings.Deskew) {
                skew = Engine.DeskewImage();
            }
            if (pdfInput && (turn != 0 || skew != 0)) {
                pdfInput->Transformed(turn, skew, Engine.ImageWidth(), Engine.ImageHeight());
            }
            if (json || !documents.empty()) {
                results.push_back(Engine.Recognize(options));
            }
            if (PageDone) {
                PageDone();
            }
            return 0;
        });
    }
    // Every page is recognised: neither the input nor the engine's image waits with the
    // documents, but for a PDF input, onto which its text layers go.
    if (!pdfInput) {
        Engine.ClearImage();
        Image.reset();
    }
    std::vector<ocr::TOcrDocument> written;
    if (!documents.empty()) {
        written = Engine.EndDocument();
    }
    std::vector<std::string> contents;
    std::size_t nextDocument = 0;
    for (const TRenderFormat format : Formats) {
        if (format == TRenderFormat::JSON) {
            contents.push_back(ocr::ResultsToJson(results));
        } else if (format == TRenderFormat::OSD) {
            contents.push_back(orientation);
        } else if (format == TRenderFormat::PDF && pdfInput) {
            contents.push_back(pdfInput->Searchable(written.at(nextDocument++).Bytes));
        } else if (format == TRenderFormat::PDF && Settings.PdfA) {
            const std::vector<std::uint8_t> archival =
                pdf::WritePdfA(pdf::TByteView(written.at(nextDocument++).Bytes), PdfAOptions());
            contents.emplace_back(archival.begin(), archival.end());
        } else {
            contents.push_back(std::move(written.at(nextDocument++).Bytes));
        }
    }
    return contents;
}

void InitializeEngine(ocr::IOcrEngine& Engine, const TBatchSettings& Settings) {
    Engine.Initialize(Settings.Ocr);
}

TBatchOutcome RenderBatch(const TBatchSettings& Settings, const std::vector<TBatchFile>& Files,
                          const TBatchReports& Reports) {
    TBatchRun run(Settings, Files, Reports);
    return run.Run();
}

}  // namespace vantor::tool
