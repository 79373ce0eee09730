// SPDX-License-Identifier: Apache-2.0
#include "tool/word_list.h"

#include <cmath>
#include <limits>

namespace vantor::tool {

std::int32_t RoundConfidence(float Confidence) noexcept {
    const double value = Confidence;
    // NaN and infinity have no integer value, and converting them would be undefined.
    if (!std::isfinite(value)) {
        return 0;
    }
    double rounded = std::round(value);  // halves away from zero ...
    // Widening a float is exact, so the comparison with 0.5 finds true halves only. 2.5 halves to
    // 1.25, rounds to 1 and gives 2; 3.5 halves to 1.75, rounds to 2 and gives 4.
    if (std::fabs(value - std::trunc(value)) == 0.5) {
        rounded = 2.0 * std::round(value / 2.0);  // ... except that halves go to even
    }
    constexpr double kMin = std::numeric_limits<std::int32_t>::min();
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    // Limited before the cast, since converting a double outside the range is undefined. Both
    // limits are exact as doubles.
    return static_cast<std::int32_t>(std::fmin(std::fmax(rounded, kMin), kMax));
}

std::string WordLine(const ocr::TOcrWord& Word) {
    std::string text = Word.Text;
    for (char& c : text) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    const ocr::TRect& box = Word.Bounds;
    // The text comes last, so spaces inside it cannot be confused with the separators of the five
    // numbers.
    return std::to_string(box.Left) + ' ' + std::to_string(box.Top) + ' ' +
           std::to_string(box.Right) + ' ' + std::to_string(box.Bottom) + ' ' +
           std::to_string(RoundConfidence(Word.Confidence)) + ' ' + text;
}

std::vector<std::uint8_t> WordListFile(const std::vector<ocr::TOcrWord>& Words) {
    std::string content = "\xEF\xBB\xBF";
    for (const ocr::TOcrWord& word : Words) {
        content += WordLine(word);
        content += "\r\n";
    }
    return {content.begin(), content.end()};
}

}  // namespace vantor::tool
