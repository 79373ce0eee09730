// SPDX-License-Identifier: Apache-2.0
#include "tool/render_tool.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tool/command_line.h"
#include "tool/tool_run.h"
#include "vantor/ocr/engine.h"
#include "vantor/ocr/isolated_engine.h"
#include "vantor/ocr/json.h"
#include "vantor/ocr/ocr_pool.h"

namespace vantor::tool {

namespace {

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

}  // namespace

const TRenderFormatRow* RenderFormatNamed(std::string_view Name) {
    for (const TRenderFormatRow& format : kRenderFormats) {
        if (Name == format.Name) {
            return &format;
        }
    }
    return nullptr;
}

void RenderToFile(const std::string& ImageFile, const TRenderFormatRow& Format,
                  const TOutputFile& OutputFile) {
    ocr::LimitTesseractThreads(1);
    const TClock::time_point deadline = TClock::now() + kTimeout;
    const std::string folder = ProgramFolder();
    std::string content;
    {
        const TWatchdog watchdog(deadline);
        const ocr::TKeptBytes image =
            std::make_shared<const std::vector<std::uint8_t>>(ReadInput(ImageFile));
        const std::int32_t pages = std::max(ocr::EncodedPageCount(*image), 1);
        ocr::TIsolationSettings settings;
        settings.ResponseTimeoutMS = 0;
        ocr::TIsolatedEngine engine(folder + VANTOR_TOOL_TESSERACT_FILE,
                                    folder + VANTOR_TOOL_LEPTONICA_FILE, settings);
        engine.Initialize(folder + "tessdata", kLanguages, ocr::TTessEngineMode::temLSTM);
        ocr::TOcrOptions options = ocr::TOcrOptions::Default();
        options.PageSegMode = ocr::TTessPageSegMode::psmAuto;
        const auto load = [&](std::int32_t Page) {
            engine.LoadEncodedImage(image, kDPI, Page);
            options.TimeoutMS = TimeLeftMS(deadline);
        };
        switch (Format.Format) {
            case TRenderFormat::JSON: {
                std::vector<ocr::TOcrResult> results;
                for (std::int32_t page = 0; page < pages; ++page) {
                    results.push_back(ForPage(page, pages, [&] {
                        load(page);
                        return engine.Recognize(options);
                    }));
                }
                content = ocr::ResultsToJson(results);
                break;
            }
            case TRenderFormat::OSD:
                for (std::int32_t page = 0; page < pages; ++page) {
                    content += ForPage(page, pages, [&] {
                        load(page);
                        return OrientationText(page, engine.DetectOrientation());
                    });
                }
                break;
            default:
                // hOCR and ALTO name the image as the command does: as it was given.
                engine.BeginDocument({Format.Document.value()}, ImageFile);
                options.CollectWords = false;
                options.AddToDocument = true;
                for (std::int32_t page = 0; page < pages; ++page) {
                    ForPage(page, pages, [&] {
                        load(page);
                        engine.Recognize(options);
                        return 0;
                    });
                }
                content = engine.EndDocument().at(0).Bytes;
                break;
        }
    }
    OutputFile.Write(
        std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
}

}  // namespace vantor::tool
