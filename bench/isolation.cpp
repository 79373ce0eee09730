// SPDX-License-Identifier: Apache-2.0
// What the isolated engine costs and what it holds, with the real libraries of the runtime
// folder (deu+eng, LSTM, one OpenMP thread). Prints, each over `runs` runs (default 20):
//   stop by deadline   from the deadline to ETesseractTimeout, on a page of noise that
//                      Tesseract analyses for seconds without asking its monitor
//   stop by token      from the token's request to ETesseractCancelled, on the same page
//   in-process stop    the same deadline with the in-process engine: how late it comes
//                      (3 runs: each takes the whole layout analysis)
//   page               LoadFile and Recognize of each test page, isolated and in-process,
//                      alternating, as medians of wall-clock time (2 x runs each, first, on
//                      a machine that nothing else has touched yet)
//   start              a new engine's Initialize: in-process (loads Tesseract and the
//                      language data) and isolated (starts the worker, which does the same)
//   restart            the first call after a kill (a new worker, Initialize repeated, the
//                      page loaded) against the same call on a running worker
//   transfer           LoadPixels of a 10000 x 10000 grey image and LoadFile of the same as
//                      a PGM file, isolated and in-process (medians of 5), and how far this
//                      process's resident memory rose above the caller's buffer meanwhile
//   phases             how late a deadline ends a call whose time goes elsewhere than in
//                      recognition: RecognizeFile of a 10000 x 10000 noise PGM (read, sent,
//                      decoded) with TimeoutMS 1000, and RecognizeFile of a test page with
//                      TimeoutMS 100 right after a kill (a new worker and its Initialize
//                      come first)
//   memory limit       MemoryLimit from 60 to 400 MB in steps of 10 MB: which limits let a
//                      new worker Initialize deu+eng and recognise a page, and what the
//                      others raised
//
// Usage: isolation [runs]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vantor/ocr/engine.h"
#include "vantor/ocr/isolated_engine.h"

namespace {

using namespace vantor::ocr;
using TClock = std::chrono::steady_clock;

const std::string kRuntime = VANTOR_RUNTIME_DIR "/";
const std::string kTessdata = kRuntime + "tessdata";
const std::string kTestdata = VANTOR_TESTDATA_DIR "/";
constexpr char kLanguages[] = "deu+eng";
constexpr std::int32_t kDPI = 300;
constexpr std::int32_t kNoiseSide = 4000;
constexpr std::int32_t kStopAfterMS = 300;

double MillisecondsSince(TClock::time_point Start) {
    return std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
}

struct TFigures {
    double Median = 0;
    double Maximum = 0;
};

TFigures Summary(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return {Values[Values.size() / 2], Values.back()};
}

void Print(const char* What, const TFigures& Figures) {
    std::printf("%-44s median %8.1f ms   max %8.1f ms\n", What, Figures.Median, Figures.Maximum);
}

std::unique_ptr<TTesseractEngine> InProcessEngine() {
    auto engine = std::make_unique<TTesseractEngine>(kRuntime + VANTOR_TOOL_TESSERACT_FILE,
                                                     kRuntime + VANTOR_TOOL_LEPTONICA_FILE);
    engine->Initialize(kTessdata, kLanguages, TTessEngineMode::temLSTM);
    return engine;
}

std::unique_ptr<TIsolatedEngine> IsolatedEngine() {
    TIsolationSettings settings;
    settings.WorkerPath = VANTOR_WORKER_PATH;
    auto engine = std::make_unique<TIsolatedEngine>(
        kRuntime + VANTOR_TOOL_TESSERACT_FILE, kRuntime + VANTOR_TOOL_LEPTONICA_FILE, settings);
    engine->Initialize(kTessdata, kLanguages, TTessEngineMode::temLSTM);
    return engine;
}

std::vector<std::uint8_t> Noise() {
    std::mt19937 random(20261214);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kNoiseSide) * kNoiseSide);
    for (std::uint8_t& pixel : pixels) {
        pixel = static_cast<std::uint8_t>(random() & 0xFF);
    }
    return pixels;
}

class TRequestedToken final : public IOcrCancellation {
  public:
    bool IsCancellationRequested() override { return FRequested.load(); }
    void Request() { FRequested = true; }

  private:
    std::atomic<bool> FRequested{false};
};

// From the deadline to the exception.
template <class TEngine>
double LateByDeadline(TEngine& Engine, const std::vector<std::uint8_t>& Noise) {
    Engine.LoadPixels(Noise, kNoiseSide, kNoiseSide, 1, kNoiseSide, kDPI);
    TOcrOptions options;
    options.TimeoutMS = kStopAfterMS;
    const TClock::time_point start = TClock::now();
    try {
        Engine.Recognize(options);
    } catch (const ETesseractTimeout&) {
    }
    return MillisecondsSince(start) - kStopAfterMS;
}

// From the token's request to the exception.
double LateByToken(TIsolatedEngine& Engine, const std::vector<std::uint8_t>& Noise) {
    Engine.LoadPixels(Noise, kNoiseSide, kNoiseSide, 1, kNoiseSide, kDPI);
    const auto token = std::make_shared<TRequestedToken>();
    TClock::time_point requested;
    std::thread requester([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kStopAfterMS));
        requested = TClock::now();
        token->Request();
    });
    try {
        Engine.Recognize(TOcrOptions{}, token);
    } catch (const ETesseractCancelled&) {
    }
    const TClock::time_point ended = TClock::now();
    requester.join();
    return std::chrono::duration<double, std::milli>(ended - requested).count();
}

// This process's resident memory now and at its peak since the last ResetPeak, in megabytes.
double ResidentMB(const char* Field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(Field)) {
            return std::strtod(line.c_str() + std::strlen(Field), nullptr) / 1024;
        }
    }
    return 0;
}

void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The median time of `Load`, and the most the resident memory rose above where it was.
template <class TLoad>
std::pair<double, double> Transfer(TLoad&& Load) {
    std::vector<double> times;
    double rise = 0;
    for (int i = 0; i < 5; ++i) {
        const double before = ResidentMB("VmRSS:");
        ResetPeak();
        const TClock::time_point start = TClock::now();
        Load();
        times.push_back(MillisecondsSince(start));
        rise = std::max(rise, ResidentMB("VmHWM:") - before);
    }
    return {Summary(times).Median, rise};
}

template <class TEngine>
double PageTime(TEngine& Engine, const std::string& Page) {
    const TClock::time_point start = TClock::now();
    Engine.LoadFile(kTestdata + Page + ".tif", kDPI);
    Engine.Recognize(TOcrOptions{});
    return MillisecondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    LimitTesseractThreads(1);
    const std::vector<std::uint8_t> noise = Noise();
    std::printf("noise page %d x %d, stop after %d ms, %d runs\n", kNoiseSide, kNoiseSide,
                kStopAfterMS, runs);
    {
        const auto inProcess = InProcessEngine();
        const auto isolated = IsolatedEngine();
        for (const char* page : {"phototest", "eurotext"}) {
            std::vector<double> own;
            std::vector<double> twin;
            PageTime(*inProcess, page);  // warm both once
            PageTime(*isolated, page);
            for (int i = 0; i < 2 * runs; ++i) {
                own.push_back(PageTime(*inProcess, page));
                twin.push_back(PageTime(*isolated, page));
            }
            const TFigures a = Summary(own);
            const TFigures b = Summary(twin);
            std::printf("%-10s page: in-process %7.1f ms, isolated %7.1f ms (%+.1f %%)\n", page,
                        a.Median, b.Median, (b.Median / a.Median - 1) * 100);
        }
    }
    {
        const auto isolated = IsolatedEngine();
        std::vector<double> deadline;
        std::vector<double> token;
        for (int i = 0; i < runs; ++i) {
            deadline.push_back(LateByDeadline(*isolated, noise));
            token.push_back(LateByToken(*isolated, noise));
        }
        Print("isolated: deadline to ETesseractTimeout", Summary(deadline));
        Print("isolated: token to ETesseractCancelled", Summary(token));
    }
    {
        const auto inProcess = InProcessEngine();
        std::vector<double> late;
        for (int i = 0; i < 3; ++i) {
            late.push_back(LateByDeadline(*inProcess, noise));
        }
        Print("in-process: deadline to ETesseractTimeout", Summary(late));
    }
    {
        std::vector<double> own;
        std::vector<double> twin;
        for (int i = 0; i < std::min(runs, 10); ++i) {
            TClock::time_point start = TClock::now();
            InProcessEngine();
            own.push_back(MillisecondsSince(start));
            start = TClock::now();
            IsolatedEngine();
            twin.push_back(MillisecondsSince(start));
        }
        Print("start: in-process Initialize", Summary(own));
        Print("start: worker and Initialize", Summary(twin));
    }
    {
        const auto isolated = IsolatedEngine();
        std::vector<double> running;
        std::vector<double> restarted;
        for (int i = 0; i < std::min(runs, 10); ++i) {
            TClock::time_point start = TClock::now();
            isolated->LoadFile(kTestdata + "phototest.tif", kDPI);
            running.push_back(MillisecondsSince(start));
            LateByDeadline(*isolated, noise);  // kills the worker
            start = TClock::now();
            isolated->LoadFile(kTestdata + "phototest.tif", kDPI);
            restarted.push_back(MillisecondsSince(start));
        }
        Print("LoadFile on a running worker", Summary(running));
        Print("LoadFile after a kill (restart)", Summary(restarted));
    }
    {
        constexpr std::int32_t side = 10000;
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = static_cast<std::uint8_t>(i * 7);
        }
        const std::string file = std::filesystem::temp_directory_path() /
                                 ("vantor-transfer-" + std::to_string(::getpid()) + ".pgm");
        {
            std::ofstream out(file, std::ios::binary);
            out << "P5\n" << side << " " << side << "\n255\n";
            out.write(reinterpret_cast<const char*>(pixels.data()),
                      static_cast<std::streamsize>(pixels.size()));
        }
        const auto inProcess = InProcessEngine();
        const auto isolated = IsolatedEngine();
        const auto pixelsInto = [&](IOcrEngine& Engine) {
            return Transfer([&] { Engine.LoadPixels(pixels, side, side, 1, side, kDPI); });
        };
        const auto fileInto = [&](IOcrEngine& Engine) {
            return Transfer([&] { Engine.LoadFile(file, kDPI); });
        };
        for (const auto& [what, load] :
             {std::pair{"LoadPixels 10000 x 10000 grey", std::function(pixelsInto)},
              std::pair{"LoadFile 10000 x 10000 PGM", std::function(fileInto)}}) {
            const auto [own, ownRise] = load(*inProcess);
            inProcess->ClearImage();
            const auto [twin, twinRise] = load(*isolated);
            isolated->ClearImage();
            std::printf(
                "%-30s in-process %7.1f ms (+%4.0f MB), isolated %7.1f ms (+%4.0f MB): "
                "%.2fx\n",
                what, own, ownRise, twin, twinRise, twin / own);
        }
        std::filesystem::remove(file);
    }
    {
        constexpr std::int32_t side = 10000;
        const std::string file = std::filesystem::temp_directory_path() /
                                 ("vantor-phases-" + std::to_string(::getpid()) + ".pgm");
        {
            std::mt19937 random(20261215);
            std::vector<char> pixels(static_cast<std::size_t>(side) * side);
            for (char& pixel : pixels) {
                pixel = static_cast<char>(random() & 0xFF);
            }
            std::ofstream out(file, std::ios::binary);
            out << "P5\n" << side << " " << side << "\n255\n";
            out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
        }
        const auto isolated = IsolatedEngine();
        std::vector<double> fileLate;
        std::vector<double> restartLate;
        for (int i = 0; i < runs; ++i) {
            TOcrOptions options;
            options.TimeoutMS = 1000;
            TClock::time_point start = TClock::now();
            try {
                isolated->RecognizeFile(file, options, kDPI);
            } catch (const ETesseractTimeout&) {
            }
            fileLate.push_back(MillisecondsSince(start) - 1000);
            LateByDeadline(*isolated, noise);  // kills the worker
            options.TimeoutMS = 100;
            start = TClock::now();
            try {
                isolated->RecognizeFile(kTestdata + "eurotext.tif", options, kDPI);
            } catch (const ETesseractTimeout&) {
            }
            restartLate.push_back(MillisecondsSince(start) - 100);
        }
        Print("RecognizeFile 10000 x 10000 noise, 1000 ms: late", Summary(fileLate));
        Print("100 ms right after a kill (start, replay): late", Summary(restartLate));
        std::filesystem::remove(file);
    }
    {
        std::printf("memory limit (deu+eng, Initialize and eurotext):\n");
        for (std::uint64_t megabytes = 60; megabytes <= 400; megabytes += 10) {
            TIsolationSettings settings;
            settings.WorkerPath = VANTOR_WORKER_PATH;
            settings.MemoryLimit = megabytes << 20;
            std::string outcome = "works";
            try {
                TIsolatedEngine engine(kRuntime + VANTOR_TOOL_TESSERACT_FILE,
                                       kRuntime + VANTOR_TOOL_LEPTONICA_FILE, settings);
                engine.Initialize(kTessdata, kLanguages, TTessEngineMode::temLSTM);
                PageTime(engine, "eurotext");
            } catch (const Exception& error) {
                outcome = error.Message();
            }
            std::printf("  %4llu MB: %s\n", static_cast<unsigned long long>(megabytes),
                        outcome.c_str());
        }
    }
    return 0;
}
