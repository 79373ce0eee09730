// SPDX-License-Identifier: Apache-2.0
// The tool's deadline against a Tesseract that never returns: in recognition, where the
// worker is killed, and while starting, where the tool's own watchdog ends the run. Each run
// takes the full 90 seconds; both run at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/tool_folder.h"

namespace vantor::test {
namespace {

namespace fs = std::filesystem;

TEST(ToolDeadline, EndsTheRunWithOneLineWhereverTesseractHangs) {
    struct TRow {
        const char* Name;
        std::string Script;
    };
    const TRow rows[] = {
        {"recognition ignores the monitor", kOneWordScript + "hang_ms 600000\n"},
        {"initialisation never ends", kOneWordScript + "init_hang_ms 600000\n"},
    };
    // Every folder is complete before the first run forks: a child forked while the next
    // tool is being copied would hold it open for writing, and it could not be executed.
    std::vector<std::unique_ptr<TToolFolder>> folders;
    for (const TRow& row : rows) {
        folders.push_back(std::make_unique<TToolFolder>());
        folders.back()->SetScript(row.Script);
    }
    std::vector<std::future<TProcessResult>> runs;
    for (const auto& folder : folders) {
        runs.push_back(std::async(std::launch::async, [&folder] {
            return folder->Run({"page.fakepix", "out.txt"});
        }));
    }
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].Name);
        const TProcessResult result = runs[i].get();
        EXPECT_EQ(result.Signal, 0);
        EXPECT_EQ(result.ExitCode, 1);
        EXPECT_EQ(result.Stdout, "");
        EXPECT_EQ(result.Stderr, "OCR deadline exceeded\r\n");
        EXPECT_FALSE(fs::exists(folders[i]->Work / "out.txt"));
    }
}

}  // namespace
}  // namespace vantor::test
