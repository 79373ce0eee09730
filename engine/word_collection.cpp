// SPDX-License-Identifier: Apache-2.0
// Walking Tesseract's result iterator word by word after a recognition.
#include "engine_internal.h"
#include "in_process_back_end.h"
#include "native_tables.h"
#include "utf8.h"

namespace vantor::ocr {

namespace {
// Tesseract's page-iterator levels.
constexpr auto kBlock = static_cast<TessPageIteratorLevel>(0);
constexpr auto kParagraph = static_cast<TessPageIteratorLevel>(1);
constexpr auto kLine = static_cast<TessPageIteratorLevel>(2);
constexpr auto kWord = static_cast<TessPageIteratorLevel>(3);
}  // namespace

bool TInProcessBackEnd::HasBlocks(TessResultIterator* Iterator) const {
    // The page view follows the result iterator as it moves; it is released with it.
    const TessPageIterator* page = FAPI->GetPageIterator(Iterator);
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    return FAPI->BoundingBox(page, kBlock, &left, &top, &right, &bottom) != 0;
}

std::vector<TOcrWord> TInProcessBackEnd::CollectWords(TessResultIterator* Iterator,
                                                      std::int32_t Left, std::int32_t Top) const {
    const native::TTesseractAPI& api = *FAPI;
    std::vector<TOcrWord> words;
    const TessPageIterator* page = api.GetPageIterator(Iterator);

    // Counters start before the first block, paragraph and line and count every one the
    // iterator passes, also those whose words are dropped, so indices may show gaps.
    std::int32_t block = -1;
    std::int32_t paragraph = -1;
    std::int32_t line = -1;
    do {
        block += api.AtBeginning(page, kBlock) != 0 ? 1 : 0;
        paragraph += api.AtBeginning(page, kParagraph) != 0 ? 1 : 0;
        line += api.AtBeginning(page, kLine) != 0 ? 1 : 0;

        const native::NativeText text(api.IteratorText(Iterator, kWord), {&api});
        TOcrWord word;
        word.Text = native::Utf8ZToString(text.get());
        TRect& box = word.Bounds;
        if (word.Text.empty() ||
            api.BoundingBox(page, kWord, &box.Left, &box.Top, &box.Right, &box.Bottom) == 0) {
            continue;
        }
        box.Left += Left;
        box.Top += Top;
        box.Right += Left;
        box.Bottom += Top;
        word.Confidence = api.IteratorConfidence(Iterator, kWord);
        int bold = 0;
        int italic = 0;
        int underlined = 0;
        int monospace = 0;
        int serif = 0;
        int smallCaps = 0;
        int fontId = 0;
        api.FontAttributes(Iterator, &bold, &italic, &underlined, &monospace, &serif, &smallCaps,
                           &word.FontPointSize, &fontId);
        word.BlockIndex = block;
        word.ParagraphIndex = paragraph;
        word.LineIndex = line;
        // Capacity 16, then doubling; trimmed to the count once at the end.
        if (words.size() == words.capacity()) {
            words.reserve(words.capacity() >= 16 ? words.capacity() * 2 : 16);
        }
        words.push_back(std::move(word));
    } while (api.IteratorNext(Iterator, kWord) != 0);
    words.shrink_to_fit();
    return words;
}

}  // namespace vantor::ocr
