// SPDX-License-Identifier: Apache-2.0
// The isolated engine over the fake libraries. Its worker loads the fakes in a process of its
// own, so they are scripted through a script file named by FAKE_TESSERACT_SCRIPT, which every
// worker started while a TIsolatedFakes lives reads, and both fakes' calls are read from the
// log file the script (and FAKE_LEPTONICA_LOG) names. For test programs built with
// VANTOR_WORKER_PATH.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_paths.h"
#include "vantor/ocr/isolated_engine.h"

namespace vantor::test {

// Sets an environment variable for the scope (nullopt: unsets it), and gives it back the
// value it had afterwards.
class TScopedVariable final {
  public:
    TScopedVariable(std::string Name, const std::optional<std::string>& Value)
        : FName(std::move(Name)) {
        const char* before = std::getenv(FName.c_str());
        if (before != nullptr) {
            FBefore = before;
        }
        Set(Value ? Value->c_str() : nullptr);
    }
    ~TScopedVariable() { Set(FBefore ? FBefore->c_str() : nullptr); }
    TScopedVariable(const TScopedVariable&) = delete;
    TScopedVariable& operator=(const TScopedVariable&) = delete;

  private:
    void Set(const char* Value) const {
#ifdef _WIN32
        ::_putenv_s(FName.c_str(), Value != nullptr ? Value : "");
#else
        if (Value != nullptr) {
            ::setenv(FName.c_str(), Value, 1);
        } else {
            ::unsetenv(FName.c_str());
        }
#endif
    }
    std::string FName;
    std::optional<std::string> FBefore;
};

class TIsolatedFakes final {
  public:
    // Keeps the script and the call log in `Folder`.
    explicit TIsolatedFakes(const std::filesystem::path& Folder, const std::string& Script = "")
        : ScriptFile(Folder / "script.txt"),
          CallLog(Folder / "calls.log"),
          FVariable("FAKE_TESSERACT_SCRIPT", ScriptFile.string()),
          FLeptonicaLog("FAKE_LEPTONICA_LOG", CallLog.string()) {
        SetScript(Script);
    }

    // Replaces the script for the workers started from now on; the calls are always logged.
    void SetScript(const std::string& Text) const {
        std::string log;
        for (const char c : CallLog.string()) {
            log += c == '\\' ? std::string("\\\\") : std::string(1, c);
        }
        std::ofstream(ScriptFile, std::ios::binary) << Text << "log_file " << log << "\n";
    }

    std::unique_ptr<ocr::TIsolatedEngine> MakeEngine(std::uint64_t MemoryLimit = 0) const {
        ocr::TIsolationSettings settings;
        settings.WorkerPath = VANTOR_WORKER_PATH;
        settings.MemoryLimit = MemoryLimit;
        return std::make_unique<ocr::TIsolatedEngine>(kFakeTesseractPath, kFakeLeptonicaPath,
                                                      settings);
    }

    // The fake's calls so far in every worker, one per line.
    std::vector<std::string> Calls() const {
        std::ifstream log(CallLog);
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // Waits until some worker's fake has logged `Line`: for a test that must act while a
    // call is under way, bounded by the test's own time limit.
    void WaitForCall(const std::string& Line) const {
        for (;;) {
            const std::vector<std::string> calls = Calls();
            if (std::find(calls.begin(), calls.end(), Line) != calls.end()) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    const std::filesystem::path ScriptFile;
    const std::filesystem::path CallLog;

  private:
    TScopedVariable FVariable;
    TScopedVariable FLeptonicaLog;
};

}  // namespace vantor::test
