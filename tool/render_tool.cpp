// SPDX-License-Identifier: Apache-2.0
#include "tool/render_tool.h"

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "tool/tool_run.h"
#include "vantor/ocr/isolated_engine.h"

namespace vantor::tool {

void RenderToFile(const std::string& ImageFile, const TRenderFormatRow& Format,
                  const TOutputFile& OutputFile, const TBatchSettings& Settings) {
    // A copy, so that the deadline can be set without touching the caller's settings.
    TBatchSettings run = Settings;
    run.RunDeadline = TClock::now() + Settings.PageTimeout;
    std::string content;
    {
        // Declared first in the block, so it is destroyed last: reading, starting, recognising and
        // closing the engine all fall under it. It ends with the block, before the output is
        // written.
        const TWatchdog watchdog(*run.RunDeadline);
        ocr::TKeptBytes image =
            std::make_shared<const std::vector<std::uint8_t>>(ReadInput(ImageFile));
        ocr::TIsolationSettings isolation;
        isolation.ResponseTimeoutMS = 0;  // the watchdog bounds the run
        isolation.WorkerPath = Settings.WorkerPath;
        ocr::TIsolatedEngine engine(Settings.LibraryName, Settings.LeptonicaName, isolation);
        InitializeEngine(engine, Settings);
        // One format is asked for, so the content is the first and only result used.
        content =
            std::move(RenderPages(engine, std::move(image), ImageFile, {Format.Format}, run).at(0));
    }
    // Reached only after every page succeeded; an exception above leaves without this write.
    OutputFile.Write(
        std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
}

}  // namespace vantor::tool
