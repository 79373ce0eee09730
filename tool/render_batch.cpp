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

// The workers of one run and the files they share out.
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

    // The next file's index, or none; starts as many more workers as the files waiting are
    // worth: while each running worker would still have more than a start's worth of work after
    // this file. All of them at once, so that a long backlog does not wait for one start after
    // another, nor for a long file to end before the next take. The lock is held.
    std::optional<std::size_t> InternalTake() {
        if (FNext == FOrder.size()) {
            return std::nullopt;
        }
        const std::size_t index = FOrder[FNext++].second;
        const double perFile =
            FFinishedFiles > 0 ? FFileSeconds / static_cast<double>(FFinishedFiles) : FStartSeconds;
        const double waiting = static_cast<double>(FOrder.size() - FNext) * perFile;
        while (FStarted < FSettings.MaxWorkers && waiting / FStarted > FStartSeconds) {
            ++FStarted;
            ++FAlive;
            try {
                FThreads.emplace_back([this] {
                    StartAndServe();
                    Ended();
                });
            } catch (...) {
                // No thread (or no memory) for another worker: the running ones take the files.
                --FStarted;
                --FAlive;
                break;
            }
        }
        return index;
    }

    void StartAndServe() {
        std::unique_ptr<ocr::TIsolatedEngine> engine;
        try {
            engine = StartEngine();
        } catch (...) {
            // The first worker started with the same settings: the others take its files.
            return;
        }
        Serve(*engine);
    }

    void Serve(ocr::TIsolatedEngine& Engine) {
        for (;;) {
            std::optional<std::size_t> index;
            {
                const std::lock_guard lock(FLock);
                index = InternalTake();
            }
            if (!index) {
                return;
            }
            const TClock::time_point start = TClock::now();
            TFileOutcome outcome = RenderFile(Engine, FFiles[*index]);
            outcome.Seconds = TSeconds(TClock::now() - start).count();
            const std::lock_guard lock(FLock);
            FFileSeconds += outcome.Seconds;
            ++FFinishedFiles;
            FFailed += outcome.Succeeded ? 0 : 1;
            if (FReports.FileDone) {
                FReports.FileDone(outcome);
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

    // One file's pages into all its outputs.
    TFileOutcome RenderFile(ocr::TIsolatedEngine& Engine, const TBatchFile& File) const {
        TFileOutcome outcome;
        outcome.File = &File;
        try {
            ocr::TKeptBytes image =
                std::make_shared<const std::vector<std::uint8_t>>(ReadInput(File.Input));
            std::vector<TRenderFormat> formats;
            for (const auto& output : File.Outputs) {
                formats.push_back(output.first);
            }
            std::vector<std::string> contents =
                RenderPages(Engine, std::move(image), File.Input, formats, FSettings,
                            FReports.PageDone, &outcome);
            Engine.ClearImage();
            // Each output goes as soon as it is written: the file's memory shrinks as its
            // outputs reach the disk.
            for (std::size_t i = 0; i < contents.size(); ++i) {
                const TOutputFile output(File.Outputs[i].second);
                output.Write(std::span(reinterpret_cast<const std::uint8_t*>(contents[i].data()),
                                       contents[i].size()));
                std::string().swap(contents[i]);
            }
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

    const TBatchSettings& FSettings;
    const std::vector<TBatchFile>& FFiles;
    const TBatchReports& FReports;
    std::vector<std::pair<std::uintmax_t, std::size_t>> FOrder;  // size, index

    std::mutex FLock;
    std::condition_variable FDone;
    std::size_t FNext = 0;
    unsigned FStarted = 0;
    unsigned FAlive = 0;  // worker threads that have not ended
    std::size_t FFailed = 0;
    double FStartSeconds = 0;
    double FFileSeconds = 0;
    std::size_t FFinishedFiles = 0;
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

// A PDF input: its pages' images for the engine, and the text layers for its searchable PDF.
class TPdfInput final {
  public:
    // `PdfA`: the searchable PDF is PDF/A, so a source that cannot become one is refused
    // here, before any page is recognised.
    TPdfInput(const std::vector<std::uint8_t>& Bytes, const TBatchSettings& Settings, bool PdfA,
              TFileOutcome* Outcome)
        : FSettings(Settings),
          FOutcome(Outcome),
          FDocument(pdf::TByteView(Bytes), pdf::TOpenOptions{Settings.PdfPassword}),
          FPdfA(PdfA) {
        if (FDocument.Repaired()) {
            Note("the PDF file is damaged; what could be repaired was used");
        }
        if (FPdfA) {
            pdf::CheckPdfA(FDocument);
        }
    }

    std::int32_t PageCount() const noexcept { return FDocument.PageCount(); }

    // Loads page `Page` into the engine, upright; false for a page left as it is.
    bool Load(ocr::IOcrEngine& Engine, std::int32_t Page) {
        const pdf::TPageInfo info = FDocument.InspectPage(Page);
        const bool redo = FSettings.RedoOcr && info.HasTextLayer;
        if (info.HasText && !FSettings.ForceOcr && !redo) {
            Note("page " + std::to_string(Page + 1) + " already has text; skipped");
            return false;
        }
        std::optional<pdf::TPageImage> image;
        if (!info.NeedsRasterising) {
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
        if (image->Kind == pdf::TPageImage::TKind::Encoded) {
            Engine.LoadEncodedImage(std::span<const std::uint8_t>(image->EncodedBytes), image->DPI);
        } else {
            Engine.LoadPixels(image->RawPixels, image->Width, image->Height, image->BytesPerPixel,
                              image->Stride, image->DPI);
        }
        if (image->TurnClockwise != 0) {
            Engine.RotateImage(image->TurnClockwise);
        }
        pdf::TTextLayer layer;
        layer.Page = Page;
        layer.TextPage = static_cast<std::int32_t>(FLayers.size());
        layer.ImageToPage = image->ImageToPage;
        layer.ImageWidth = image->UprightWidth;
        layer.ImageHeight = image->UprightHeight;
        FLayers.push_back(layer);
        return true;
    }

    // The page Load loaded last was turned clockwise by `Turn` and then straightened by
    // `Skew` degrees (clockwise) about its centre into a `Width` x `Height` image, which is
    // what is recognised: its text layer is taken back through both onto the page, so that
    // each word lies over the word in the page's own image.
    void Transformed(std::int32_t Turn, float Skew, std::int32_t Width, std::int32_t Height) {
        pdf::TTextLayer& layer = FLayers.back();
        const bool across = Turn == 90 || Turn == 270;
        const double turnedWidth = across ? layer.ImageHeight : layer.ImageWidth;
        const double turnedHeight = across ? layer.ImageWidth : layer.ImageHeight;
        const pdf::TPdfMatrix unturn =
            pdf::UprightToStored(Turn, layer.ImageWidth, layer.ImageHeight);
        const pdf::TPdfMatrix unskew =
            pdf::StraightenedToSkewed(Skew, turnedWidth, turnedHeight, Width, Height);
        layer.ImageToPage = unskew.Then(unturn).Then(layer.ImageToPage);
        layer.ImageWidth = Width;
        layer.ImageHeight = Height;
    }

    // The input with the text layers of Tesseract's text-only PDF of the recognised pages.
    std::string Searchable(const std::string& TextPdf) {
        for (pdf::TTextLayer& layer : FLayers) {
            layer.TextPdf = pdf::TByteView(TextPdf);
        }
        pdf::TWriteOptions options;
        options.ReplaceTextLayer = FSettings.RedoOcr;
        if (FPdfA) {
            options.PdfA = PdfAOptions();
        }
        const std::vector<std::uint8_t> bytes =
            pdf::WriteSearchablePdf(FDocument, FLayers, options);
        return {bytes.begin(), bytes.end()};
    }

  private:
    void Note(std::string Text) {
        if (FOutcome != nullptr) {
            FOutcome->Notes.push_back(std::move(Text));
        }
    }

    const TBatchSettings& FSettings;
    TFileOutcome* const FOutcome;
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
        pdfInput.emplace(*Image, Settings, pdfOut && Settings.PdfA, Outcome);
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
