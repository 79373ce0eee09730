// SPDX-License-Identifier: Apache-2.0
#include "tool/render_progress.h"

#include <cmath>
#include <utility>

namespace vantor::tool {

namespace {

// Back to the line's start, and the line erased.
constexpr char kEraseLine[] = "\r\x1b[K";

// Rounding to whole seconds comes first, so 59.6 becomes 1:00 and not 0:60. Hours appear only from
// 3600 s on, and only then are the minutes padded: 118 gives 1:58, 3725 gives 1:02:05.
std::string Duration(double Seconds) {
    const auto total = static_cast<long long>(std::llround(Seconds));
    const long long hours = total / 3600;
    const long long minutes = total / 60 % 60;
    const long long seconds = total % 60;
    std::string text = hours > 0 ? std::to_string(hours) + ":" : "";
    const std::string mm = std::to_string(minutes);
    text += hours > 0 && minutes < 10 ? "0" + mm : mm;
    text += seconds < 10 ? ":0" : ":";
    return text + std::to_string(seconds);
}

}  // namespace

TProgressLine::TProgressLine(std::function<void(const std::string&)> Write, std::size_t Files,
                             TClock::duration Interval)
    : FWrite(std::move(Write)), FFiles(Files), FInterval(Interval) {}

TProgressLine::~TProgressLine() {
    Clear();
}

void TProgressLine::PageDone() {
    const std::lock_guard lock(FLock);
    ++FPages;
    InternalDraw(false);
}

void TProgressLine::FileDone() {
    const std::lock_guard lock(FLock);
    ++FFilesDone;
    // The last file draws whatever the interval, so that the final counts are shown.
    InternalDraw(FFilesDone == FFiles);
}

void TProgressLine::Clear() {
    const std::lock_guard lock(FLock);
    if (FShown) {
        FWrite(kEraseLine);
        // With FShown false, the next event passes the interval test in InternalDraw and draws at
        // once.
        FShown = false;
        FDrawn = {};
    }
}

std::string TProgressLine::Text(std::size_t FilesDone, std::size_t Files, std::size_t Pages,
                                double Seconds) {
    std::string text = std::to_string(FilesDone) + "/" + std::to_string(Files) + " files, " +
                       std::to_string(Pages) + (Pages == 1 ? " page" : " pages");
    if (Seconds > 0 && Pages > 0) {
        const double rate = static_cast<double>(Pages) / Seconds;
        // Rounding to a whole number of tenths before splitting carries correctly: 2.96 becomes 30
        // tenths, so "3.0".
        const auto tenths = std::llround(rate * 10);
        text += ", " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " pages/s";
    }
    if (FilesDone > 0 && FilesDone < Files) {
        // The mean time per finished file times the files remaining: 10 of 40 files after 20 s is
        // 2 s each, so "1:00 left". Before the first file there is no mean to use.
        const double left =
            Seconds / static_cast<double>(FilesDone) * static_cast<double>(Files - FilesDone);
        text += ", " + Duration(left) + " left";
    }
    return text;
}

// The caller holds FLock, which also keeps the writes of several threads from mixing.
void TProgressLine::InternalDraw(bool Force) {
    const TClock::time_point now = TClock::now();
    if (!Force && FShown && now - FDrawn < FInterval) {
        return;
    }
    const double seconds = std::chrono::duration<double>(now - FStart).count();
    FWrite(kEraseLine + Text(FFilesDone, FFiles, FPages, seconds));
    FDrawn = now;
    FShown = true;
}

}  // namespace vantor::tool
