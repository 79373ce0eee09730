// SPDX-License-Identifier: Apache-2.0
// Walking Tesseract's result iterator word by word after a recognition: the words, the
// blocks, paragraphs and lines they stand in, and on request their symbols.
#include "engine/core/engine_internal.h"
#include "engine/core/in_process_back_end.h"
#include "native/native_tables.h"
#include "native/utf8.h"

namespace vantor::ocr {

namespace {
// Tesseract's page-iterator levels.
constexpr auto kBlock = static_cast<TessPageIteratorLevel>(0);
constexpr auto kParagraph = static_cast<TessPageIteratorLevel>(1);
constexpr auto kLine = static_cast<TessPageIteratorLevel>(2);
constexpr auto kWord = static_cast<TessPageIteratorLevel>(3);
constexpr auto kSymbol = static_cast<TessPageIteratorLevel>(4);

static_assert(static_cast<int>(TOcrBlockType::btNoise) == tesseract::PT_NOISE);
static_assert(static_cast<int>(TOcrBlockType::btNoise) + 1 == tesseract::PT_COUNT);
static_assert(static_cast<int>(TOcrJustification::jRight) == tesseract::JUSTIFICATION_RIGHT);

// Grows a list to capacity 16, then by doubling; trimmed to its count once at the end.
template <class T>
void Append(std::vector<T>& List, T&& Item) {
    if (List.size() == List.capacity()) {
        List.reserve(List.capacity() >= 16 ? List.capacity() * 2 : 16);
    }
    List.push_back(std::move(Item));
}

// The box of the iterator's element of `Level`, moved from the recognised rectangle's pixels
// into the whole image's by (`Left`, `Top`); (0, 0, 0, 0) and false where it has none.
bool ElementBox(const native::TTesseractAPI& API, const TessPageIterator* Page,
                TessPageIteratorLevel Level, std::int32_t Left, std::int32_t Top, TRect& Box) {
    if (API.BoundingBox(Page, Level, &Box.Left, &Box.Top, &Box.Right, &Box.Bottom) == 0) {
        Box = TRect{};
        return false;
    }
    Box.Left += Left;
    Box.Top += Top;
    Box.Right += Left;
    Box.Bottom += Top;
    return true;
}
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

void TInProcessBackEnd::CollectWords(TessResultIterator* Iterator, const TCollection& What,
                                     TOcrResult& Result) const {
    const native::TTesseractAPI& api = *FAPI;
    TessPageIterator* page = api.GetPageIterator(Iterator);
    const auto box = [&](TessPageIteratorLevel Level, TRect& Box) {
        return ElementBox(api, page, Level, What.Left, What.Top, Box);
    };
    const auto baseline = [&](TessPageIteratorLevel Level) {
        TOcrBaseline line;
        if (api.Baseline(page, Level, &line.X1, &line.Y1, &line.X2, &line.Y2) != 0) {
            line.X1 += What.Left;
            line.X2 += What.Left;
            line.Y1 += What.Top;
            line.Y2 += What.Top;
        }
        return line;
    };

    // Counters start before the first block, paragraph and line and count every one the
    // iterator passes, also those whose words are dropped, so indices may show gaps; each one
    // passed is listed, so that an index always names its element.
    std::int32_t block = -1;
    std::int32_t paragraph = -1;
    std::int32_t line = -1;
    do {
        if (api.AtBeginning(page, kBlock) != 0) {
            ++block;
            TOcrBlock item;
            box(kBlock, item.Bounds);
            item.Type = static_cast<TOcrBlockType>(api.BlockType(page));
            Append(Result.Blocks, std::move(item));
        }
        if (api.AtBeginning(page, kParagraph) != 0) {
            ++paragraph;
            TOcrParagraph item;
            box(kParagraph, item.Bounds);
            item.BlockIndex = block;
            TessParagraphJustification justification = tesseract::JUSTIFICATION_UNKNOWN;
            BOOL listItem = FALSE;
            BOOL crown = FALSE;
            api.ParagraphInfo(page, &justification, &listItem, &crown, &item.FirstLineIndent);
            item.Justification = static_cast<TOcrJustification>(justification);
            item.IsListItem = listItem != FALSE;
            Append(Result.Paragraphs, std::move(item));
        }
        if (api.AtBeginning(page, kLine) != 0) {
            ++line;
            TOcrLine item;
            box(kLine, item.Bounds);
            item.Baseline = baseline(kLine);
            item.BlockIndex = block;
            item.ParagraphIndex = paragraph;
            Append(Result.Lines, std::move(item));
        }

        const native::NativeText text(api.IteratorText(Iterator, kWord), {&api});
        TOcrWord word;
        word.Text = native::Utf8ZToString(text.get());
        if (word.Text.empty() || !box(kWord, word.Bounds)) {
            continue;
        }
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
        word.Baseline = baseline(kWord);
        word.IsFromDictionary = api.FromDictionary(Iterator) != FALSE;
        word.BlockIndex = block;
        word.ParagraphIndex = paragraph;
        word.LineIndex = line;
        if (What.Symbols) {
            CollectSymbols(Iterator, What, word);
        }
        Append(Result.Words, std::move(word));
    } while (api.IteratorNext(Iterator, kWord) != 0);
    Result.Words.shrink_to_fit();
    Result.Blocks.shrink_to_fit();
    Result.Paragraphs.shrink_to_fit();
    Result.Lines.shrink_to_fit();
}

// Walks the symbols of the word under the iterator and leaves the iterator on its last one,
// from where the next word follows.
void TInProcessBackEnd::CollectSymbols(TessResultIterator* Iterator, const TCollection& What,
                                       TOcrWord& Word) const {
    const native::TTesseractAPI& api = *FAPI;
    const TessPageIterator* page = api.GetPageIterator(Iterator);
    do {
        const native::NativeText text(api.IteratorText(Iterator, kSymbol), {&api});
        TOcrSymbol symbol;
        symbol.Text = native::Utf8ZToString(text.get());
        if (symbol.Text.empty()) {
            continue;
        }
        ElementBox(api, page, kSymbol, What.Left, What.Top, symbol.Bounds);
        symbol.Confidence = api.IteratorConfidence(Iterator, kSymbol);
        if (What.Choices) {
            const std::unique_ptr<TessChoiceIterator, void (*)(TessChoiceIterator*)> choices(
                api.GetChoices(Iterator), api.DeleteChoices);
            if (choices) {
                do {
                    TOcrChoice choice;
                    // The choice's text belongs to the choice iterator.
                    choice.Text = native::Utf8ZToString(api.ChoiceText(choices.get()));
                    choice.Confidence = api.ChoiceConfidence(choices.get());
                    if (!choice.Text.empty()) {
                        Append(symbol.Choices, std::move(choice));
                    }
                } while (api.ChoiceNext(choices.get()) != 0);
                symbol.Choices.shrink_to_fit();
            }
        }
        Append(Word.Symbols, std::move(symbol));
    } while (api.AtFinalElement(page, kWord, kSymbol) == 0 &&
             api.IteratorNext(Iterator, kSymbol) != 0);
    Word.Symbols.shrink_to_fit();
}

}  // namespace vantor::ocr
