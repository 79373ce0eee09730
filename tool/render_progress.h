// SPDX-License-Identifier: Apache-2.0
// The progress line of a run over many files: files and pages done, pages per second and the
// time left, redrawn in place on a terminal at most a few times a second.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

namespace vantor::tool {

class TProgressLine final {
  public:
    using TClock = std::chrono::steady_clock;
    // `Write` puts text on the terminal (standard error); `Files` is the run's number of files.
    TProgressLine(std::function<void(const std::string&)> Write, std::size_t Files,
                  TClock::duration Interval = std::chrono::milliseconds(250));
    // Erases the line, so that what follows starts on a clean one.
    ~TProgressLine();
    TProgressLine(const TProgressLine&) = delete;
    TProgressLine& operator=(const TProgressLine&) = delete;

    // A page was recognised; a file ended (its pages all counted). Thread-safe.
    void PageDone();
    void FileDone();
    // Erases the line now (a message is about to be written on its own line); the next
    // event draws it again.
    void Clear();

    // The line's text for these figures: "3/300 files, 41 pages, 2.5 pages/s, 1:58 left".
    static std::string Text(std::size_t FilesDone, std::size_t Files, std::size_t Pages,
                            double Seconds);

  private:
    void InternalDraw(bool Force);

    const std::function<void(const std::string&)> FWrite;
    const std::size_t FFiles;
    const TClock::duration FInterval;
    const TClock::time_point FStart = TClock::now();
    std::mutex FLock;
    std::size_t FFilesDone = 0;
    std::size_t FPages = 0;
    TClock::time_point FDrawn{};
    bool FShown = false;
};

}  // namespace vantor::tool
