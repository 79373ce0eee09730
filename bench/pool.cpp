// SPDX-License-Identifier: Apache-2.0
// TOcrPool's throughput with the real libraries of the runtime folder (deu+eng, LSTM): 20 pages
// (the two test pages, alternating) recognised by pools of 1 and of 2 workers, after
// Initialize, in `runs` runs each (default 3, median). Prints pages per second for each, the
// ratio, Initialize's time, and each worker's peak memory (VmHWM of the pool's worker
// processes, read before the pool ends). Then the same 20 pages on a worker per usable core
// (DefaultPoolSize), once as the workers run by default (one OpenMP thread each) and once with
// OpenMP's own default team in each (OMP_NUM_THREADS set to the core count, which the workers
// inherit), each page of that run bounded by a deadline of 60 s from its submission.
//
// Usage: pool [runs]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "vantor/ocr/errors.h"
#include "vantor/ocr/ocr_pool.h"

namespace {

using namespace vantor::ocr;
using TClock = std::chrono::steady_clock;

const std::string kRuntime = VANTOR_RUNTIME_DIR "/";
const std::string kTestdata = VANTOR_TESTDATA_DIR "/";
constexpr int kPages = 20;

TKeptBytes ReadPage(const std::string& Name) {
    std::ifstream file(kTestdata + Name, std::ios::binary);
    return std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(file),
                                                             std::istreambuf_iterator<char>());
}

// The peak resident memory of each child process of this one, in megabytes.
std::vector<double> ChildrenPeakMB() {
    std::vector<double> peaks;
    const std::string self = std::to_string(::getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, name, state, parent;
        if (!(stat >> pid >> name >> state >> parent) || parent != self) {
            continue;
        }
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmHWM:")) {
                std::istringstream fields(line.substr(6));
                double kilobytes = 0;
                fields >> kilobytes;
                peaks.push_back(kilobytes / 1024);
            }
        }
    }
    return peaks;
}

struct TRun {
    double InitializeMS = 0;
    double Seconds = 0;
    double PagesPerSecond = 0;
    int Finished = 0;  // pages recognised within their deadline
    std::vector<double> PeakMB;
};

// `TimeoutMS` > 0: each page's deadline, a page past it is counted as not finished.
TRun Run(unsigned Workers, const std::vector<TKeptBytes>& Files, std::int32_t TimeoutMS = 0) {
    TOcrPool pool(kRuntime + VANTOR_TOOL_TESSERACT_FILE, kRuntime + VANTOR_TOOL_LEPTONICA_FILE,
                  Workers);
    TRun run;
    const TClock::time_point start = TClock::now();
    pool.Initialize(kRuntime + "tessdata", "deu+eng", TTessEngineMode::temLSTM);
    const TClock::time_point ready = TClock::now();
    TOcrOptions options;
    options.PageSegMode = TTessPageSegMode::psmAuto;
    options.TimeoutMS = TimeoutMS;
    std::vector<std::future<TOcrResult>> results;
    for (int page = 0; page < kPages; ++page) {
        results.push_back(
            pool.Submit(Files[static_cast<std::size_t>(page) % Files.size()], 300, 0, options));
    }
    for (std::future<TOcrResult>& result : results) {
        try {
            result.get();
            ++run.Finished;
        } catch (const ETesseractTimeout&) {
        }
    }
    const TClock::time_point done = TClock::now();
    run.InitializeMS = std::chrono::duration<double, std::milli>(ready - start).count();
    run.Seconds = std::chrono::duration<double>(done - ready).count();
    run.PagesPerSecond = run.Finished / run.Seconds;
    run.PeakMB = ChildrenPeakMB();
    return run;
}

// All usable cores, as the workers run by default and with OpenMP's default team in each.
void AllCores(const std::vector<TKeptBytes>& Files) {
    const unsigned workers = DefaultPoolSize();
    const TRun one = Run(workers, Files);
    std::printf("%u workers, one thread each: %6.2f pages/s (%.1f s)\n", workers,
                one.PagesPerSecond, one.Seconds);
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    ::setenv("OMP_NUM_THREADS", std::to_string(cores).c_str(), 1);
    const TRun team = Run(workers, Files, 60000);
    ::unsetenv("OMP_NUM_THREADS");
    std::printf("%u workers, OpenMP's team of %u each: %d of %d pages within 60 s (%.1f s)\n",
                workers, cores, team.Finished, kPages, team.Seconds);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::vector<TKeptBytes> files = {ReadPage("phototest.tif"), ReadPage("eurotext.tif")};
    double rates[2] = {};
    for (const unsigned workers : {1U, 2U}) {
        std::vector<TRun> measured;
        for (int i = 0; i < runs; ++i) {
            measured.push_back(Run(workers, files));
        }
        std::sort(measured.begin(), measured.end(),
                  [](const TRun& A, const TRun& B) { return A.PagesPerSecond < B.PagesPerSecond; });
        const TRun& median = measured[measured.size() / 2];
        rates[workers - 1] = median.PagesPerSecond;
        std::printf("%u worker(s): %6.2f pages/s   Initialize %7.1f ms   peak per worker:", workers,
                    median.PagesPerSecond, median.InitializeMS);
        for (const double peak : median.PeakMB) {
            std::printf(" %.0f MB", peak);
        }
        std::printf("\n");
    }
    std::printf("2 workers / 1 worker: %.2f\n", rates[1] / rates[0]);
    AllCores(files);
    return 0;
}
