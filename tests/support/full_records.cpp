// SPDX-License-Identifier: Apache-2.0
#include "tests/support/full_records.h"

#include <cstdint>

namespace vantor::test {

using namespace ocr;

namespace {

// A box whose four sides differ from each other and from those of any other `N`.
TRect Box(std::int32_t N) {
    // Builds sample records with distinctive values, so that a swapped or dropped field shows up
    // in a comparison. Box and Baseline derive their coordinates from a number, and the larger
    // records are assembled from the smaller ones. Box(1), for example, is 11, 12, 113, 214.
    return TRect{10 * N + 1, 10 * N + 2, 10 * N + 103, 10 * N + 204};
}

TOcrBaseline Baseline(std::int32_t N) {
    // Baseline(2) is 21, 218, 123, 217: it shares 21 and 123 with Box(2), and its other two
    // numbers differ by one, so exchanging them is noticed.
    return TOcrBaseline{10 * N + 1, 10 * N + 198, 10 * N + 103, 10 * N + 197};
}

}  // namespace

TOcrOptions FullOptions() {
    TOcrOptions options;
    options.PageSegMode = TTessPageSegMode::psmSingleLine;
    options.CharacterWhitelist = "0123456789";
    options.CharacterBlacklist = "Il";
    options.TimeoutMS = 250;
    options.CollectWords = false;
    options.CollectSymbols = true;
    options.CollectChoices = true;
    options.AddToDocument = true;
    return options;
}

TOcrRegion FullRegion() {
    return TOcrRegion{"amount", Box(1), FullOptions()};
}

TOcrOrientation FullOrientation() {
    return TOcrOrientation{270, 90, 3.5F, "Latin", 1.25F};
}

TOcrDocument FullDocument() {
    return TOcrDocument{TOcrDocumentFormat::dfTSV, "level\tpage_num\n"};
}

TOcrWord FullWord() {
    const TOcrSymbol w{"W", 90.5F, Box(3), {{"W", 90.5F}, {"V", 12.0F}}};
    const TOcrSymbol o{"\xC3\xB6", 88.0F, Box(4), {{"\xC3\xB6", 88.0F}, {"o", 9.75F}}};
    // The r ends the hex escape before it; a hex digit in that place would be read as part of the
    // escape.
    return TOcrWord{"W\xC3\xB6rt", 91.25F, 10, Box(2), 1, 2, 3, Baseline(2), true, {w, o}};
}

TOcrResult FullResult() {
    TOcrWord second{"zwei", 77.5F, 12, Box(5), 1, 2, 3, Baseline(5), true, {}};
    second.Symbols = {{"z", 70.0F, Box(6), {{"z", 70.0F}}}};
    TOcrResult result{"amount", "W\xC3\xB6rt zwei\n", 87, Box(0), {FullWord(), second}, 17, {}, {},
                      {}};
    result.Blocks = {{Box(7), TOcrBlockType::btTable}, {Box(8), TOcrBlockType::btCaptionText}};
    result.Paragraphs = {{Box(9), 1, TOcrJustification::jCenter, true, 12},
                         {Box(10), 1, TOcrJustification::jRight, true, -3},
                         {Box(11), 1, TOcrJustification::jLeft, true, 4}};
    // Numbers 0 to 11 are taken by the boxes of the other records, so the lines use 12 to 15.
    for (std::int32_t line = 0; line < 4; ++line) {
        result.Lines.push_back(TOcrLine{Box(12 + line), Baseline(12 + line), 1, 2});
    }
    return result;
}

}  // namespace vantor::test
