// SPDX-License-Identifier: Apache-2.0
// vantor-ocr-render over many files: every page of every file recognised once on warm
// isolated workers, each requested format built from that one recognition, each file's
// outputs written when it completes, and a file that fails failing alone.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tool/render_formats.h"
#include "vantor/ocr/ocr_engine.h"
#include "vantor/ocr/settings.h"
#include "vantor/ocr/types.h"

namespace vantor::tool {

// What every page of a run is recognised with.
struct TBatchSettings {
    std::string LibraryName;    // Tesseract's library file
    std::string LeptonicaName;  // Leptonica's
    // The tessdata folder, languages, engine mode, variables and user files.
    ocr::TOcrSettings Ocr{"", "deu+eng", ocr::TTessEngineMode::temLSTM, {}, {}, {}, {}};
    ocr::TTessPageSegMode PageSegMode = ocr::TTessPageSegMode::psmAuto;
    // Each page's resolution as Tesseract is told it; 0: the file's own, and kDPI where the
    // file records none.
    std::int32_t DPI = 300;
    std::chrono::milliseconds PageTimeout{90000};
    // The worker program; empty: found beside the library.
    std::string WorkerPath;
    // When set, no page's recognition runs past it (a run over one file has one deadline).
    std::optional<std::chrono::steady_clock::time_point> RunDeadline;
    // Each page's orientation is detected and a page found turned with at least this
    // confidence is recognised upright (in every format); 0: pages are taken as they are.
    float RotateConfidence = 0;
    // PDF inputs: the password of an encrypted file; pages that carry text are recognised
    // too (ForceOcr), or only those whose text is the invisible layer of an earlier run, which
    // is replaced (RedoOcr); otherwise such pages are left as they are.
    std::string PdfPassword;
    bool ForceOcr = false;
    bool RedoOcr = false;
    // The pdf output is PDF/A-2b (pdf/pdfa.h): a file whose source prevents that fails, and
    // an encrypted PDF input gives an unencrypted output.
    bool PdfA = false;
    // Each page is straightened by the skew Leptonica finds in it (after any turn upright).
    bool Deskew = false;
    // The most workers the run may start (at least 1).
    unsigned MaxWorkers = 1;
};

// One input and the file each of its formats goes to.
struct TBatchFile {
    std::string Input;
    std::vector<std::pair<TRenderFormat, std::string>> Outputs;
};

// How a run ended.
struct TBatchOutcome {
    std::size_t Files = 0;
    std::size_t Failed = 0;
    unsigned WorkersStarted = 0;
};

// How one file ended.
struct TFileOutcome {
    const TBatchFile* File = nullptr;
    bool Succeeded = false;
    std::int32_t Pages = 0;  // those the file has, where it could be read
    double Seconds = 0;
    std::string Error;  // what went wrong, with the page where one failed
    // The pages turned before recognition: page (from 0) and the clockwise degrees.
    std::vector<std::pair<std::int32_t, std::int32_t>> Turned;
    // What the run should say of the file though it succeeded ("page 3 already has text;
    // skipped").
    std::vector<std::string> Notes;
};

// What a run tells as it goes, from any worker thread: each file's outcome as it completes
// (one call at a time), and each page recognised. Either may be empty.
struct TBatchReports {
    std::function<void(const TFileOutcome& Outcome)> FileDone;
    std::function<void()> PageDone;
};

// Starts the first worker and initialises it: a failure there (a missing language, a bad
// variable) concerns every file and raises before anything is read or written. Then every
// file is recognised, the largest first, on as many workers as the backlog is worth (a
// worker is started when the work waiting per running worker outweighs what a start costs,
// up to MaxWorkers); each file's outputs are written atomically once all its pages are done.
// A file that cannot be read, decoded or recognised leaves its outputs as they were and is
// reported failed; the run goes on.
TBatchOutcome RenderBatch(const TBatchSettings& Settings, const std::vector<TBatchFile>& Files,
                          const TBatchReports& Reports);

// What `RenderBatch` makes of one file's pages with an engine that is initialised: the
// content of each requested format, in the order of `Formats`. Each page is recognised once;
// hOCR, ALTO, text, TSV and PDF come from Tesseract's renderers chained on that recognition,
// JSON from its result, osd from the page's orientation.
// Initialises `Engine` with the settings' record.
void InitializeEngine(ocr::IOcrEngine& Engine, const TBatchSettings& Settings);

// A PDF input (known by its content) gives its pages' stored images, or rasterised pages, and
// its `pdf` output is the input with Tesseract's text-only layer over each recognised page.
// `Outcome`, when given, receives the pages turned upright (see RotateConfidence) and what
// the run should say of the file. The image's bytes go, with the engine's image, as soon as
// the last page is recognised (a PDF input's once its searchable PDF is made), before the
// documents are collected.
std::vector<std::string> RenderPages(ocr::IOcrEngine& Engine, ocr::TKeptBytes Image,
                                     const std::string& ImageName,
                                     const std::vector<TRenderFormat>& Formats,
                                     const TBatchSettings& Settings,
                                     const std::function<void()>& PageDone = nullptr,
                                     TFileOutcome* Outcome = nullptr);

}  // namespace vantor::tool
