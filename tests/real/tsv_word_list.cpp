// SPDX-License-Identifier: Apache-2.0
#include "tests/real/tsv_word_list.h"

#include <cmath>
#include <sstream>

#include "tests/support/known_texts.h"

namespace vantor::test {

namespace {

// Empty fields are kept, even after a trailing tab, so n tabs give n + 1 fields and column
// positions hold: "5\t\t7" gives "5", "", "7".
std::vector<std::string> SplitTabs(const std::string& Line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = Line.find('\t', start)) != std::string::npos; start = tab + 1) {
        fields.push_back(Line.substr(start, tab - start));
    }
    fields.push_back(Line.substr(start));
    return fields;
}

// A non-negative decimal confidence as printed in the tsv, rounded half to even on its
// digits, so no binary fraction gets in the way.
long RoundDecimalHalfEven(const std::string& Text) {
    const std::size_t point = Text.find('.');
    // Without a point, `point` is npos and the substr takes the whole text.
    const long whole = std::stol(Text.substr(0, point));
    const std::string fraction = point == std::string::npos ? "" : Text.substr(point + 1);
    if (fraction.empty() || fraction[0] < '5') {
        return whole;
    }
    // Only zeros may follow the 5: 96.50 stays 96 and 97.5 becomes 98 (the even neighbours), while
    // 96.51 goes up to 97.
    const bool exactHalf =
        fraction[0] == '5' && fraction.find_first_not_of('0', 1) == std::string::npos;
    if (exactHalf) {
        return whole % 2 == 0 ? whole : whole + 1;
    }
    return whole + 1;
}

}  // namespace

std::string WordListFromTsv(const std::string& Tsv, std::vector<std::string>& Problems) {
    // Input without word rows still yields this mark alone.
    std::string list = kWordListBom;
    std::istringstream in(Tsv);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        const std::vector<std::string> f = SplitTabs(line);
        // The count is tested first, so the indexes used below exist.
        if (f.size() != 12 || f[0] != "5" || f[11].empty()) {
            continue;
        }
        const long left = std::stol(f[6]);
        const long top = std::stol(f[7]);
        // The tsv gives width and height, the list wants edges: left 36 and width 50 make right
        // 86.
        const long right = left + std::stol(f[8]);
        const long bottom = top + std::stol(f[9]);
        const double confidence = std::stod(f[10]);
        if (confidence < 0) {
            Problems.push_back("negative word confidence in tsv row: " + line);
        }
        // Exact halves are reported too, as is 86.50004, which is 0.00004 away.
        if (std::fabs(confidence - std::floor(confidence) - 0.5) <= 0.0001) {
            Problems.push_back("confidence " + f[10] + " of \"" + f[11] +
                               "\" lies within 0.0001 of a half: the tsv cannot tell which way "
                               "the tool rounds the value it sees");
        }
        // Reported rows are written as well, so callers must check `Problems` before relying on
        // the list.
        list += std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(right) +
                " " + std::to_string(bottom) + " " + std::to_string(RoundDecimalHalfEven(f[10])) +
                " " + f[11] + "\r\n";
    }
    return list;
}

}  // namespace vantor::test
