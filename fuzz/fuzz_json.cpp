// SPDX-License-Identifier: Apache-2.0
// Fuzzes ResultsToJson with results built from the input: texts of any bytes, indices that
// name nothing (negative, past the end, the int32 extremes), boxes of any int32, confidences
// of any float bits (NaN, infinities, subnormals) and block types and justifications past
// their enumerations. The output must be one line of strict JSON (json_check.h) that holds
// every element exactly once, where a model written apart from the writer puts it: under the
// owner its index names, in the order of its list, or on the page when the index names
// nothing; texts as SanitizeUtf8 repairs them, numbers as given, confidences reading back to
// the same float bits or null.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "native/utf8.h"
#include "tests/support/json_check.h"
#include "vantor/ocr/json.h"

namespace {

using namespace vantor::ocr;
using vantor::fuzz::Check;
using vantor::test::TJsonValue;

// The input, read front to back; past its end every byte is 0.
class TInput final {
  public:
    // Borrows the input rather than copying it, so the bytes must outlive the reader. FData and
    // FSize move together: each read advances one and shrinks the other by the same amount.
    TInput(const std::uint8_t* Data, std::size_t Size) : FData(Data), FSize(Size) {}

    // The size is checked before the pointer moves, so an exhausted input yields zeros for as long
    // as it is asked. A short input therefore still builds complete results.
    std::uint8_t Byte() { return FSize > 0 ? (--FSize, *FData++) : 0; }
    bool Bool() { return (Byte() & 1) != 0; }

    // A small number from one byte; with the byte's high bit set, any int32 from four more.
    std::int32_t Int() {
        // Without the high bit the range is -64 to 63: 0x00 gives -64, 0x40 gives 0 and 0x7F gives
        // 63. An exhausted input thus reads as -64, not 0.
        const std::uint8_t first = Byte();
        if ((first & 0x80) == 0) {
            return static_cast<std::int32_t>(first) - 0x40;
        }
        return vantor::fuzz::TakeInt32(FData, FSize);
    }

    // Mostly an index that names an element or one just past the last; sometimes one that
    // is far off.
    std::int32_t Index() {
        // One entry for each byte value from 0xF8 to 0xFF. A change to the number of entries must
        // move the 0xF8 bound below with it, or the lookup runs past the array.
        static constexpr std::int32_t kFar[] = {-1,
                                                -2,
                                                std::numeric_limits<std::int32_t>::min(),
                                                std::numeric_limits<std::int32_t>::max(),
                                                std::numeric_limits<std::int32_t>::min() + 1,
                                                5,
                                                1000,
                                                -1000};
        const std::uint8_t byte = Byte();
        // The remainder lies in 0 to 4, while a page has at most 3 blocks, paragraphs or lines, so
        // 3 and 4 always name nothing and lower values do so when the list is shorter. For
        // example, 0x07 gives 2, and 0xFA gives the int32 minimum.
        return byte < 0xF8 ? byte % 5 : kFar[byte - 0xF8];
    }

    // Copies the bits instead of converting the number, which is how NaN, infinities and -0 come
    // about: the bits 0x7F800000 become infinity, where a cast would give a large finite value.
    float Float() {
        const std::int32_t bits = vantor::fuzz::TakeInt32(FData, FSize);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    std::string Text() {
        // std::min takes FSize by reference, so it sees the size after Byte() has consumed the
        // length byte. The length is thus at most 255 and never more than what is left; a length
        // of 200 with 10 bytes remaining takes those 10.
        const std::size_t length = std::min<std::size_t>(Byte(), FSize);
        std::string text(reinterpret_cast<const char*>(FData), length);
        FData += length;
        FSize -= length;
        return text;
    }

    // The braces matter: they evaluate the four reads from left to right, whereas the arguments of
    // a function call have no fixed order, and the same input could then build different boxes
    // under different compilers.
    TRect Box() { return TRect{Int(), Int(), Int(), Int()}; }
    TOcrBaseline Baseline() { return TOcrBaseline{Int(), Int(), Int(), Int()}; }

  private:
    const std::uint8_t* FData;
    std::size_t FSize;
};

// The order of the reads is the input's format. Moving, adding or removing one changes what every
// saved input after that point means.
TOcrWord MakeWord(TInput& In) {
    TOcrWord word;
    word.Text = In.Text();
    word.Confidence = In.Float();
    word.FontPointSize = In.Int();
    word.Bounds = In.Box();
    // The block and paragraph indices are drawn independently of the line index and may contradict
    // it. The model places a word by its LineIndex alone, so a writer that went by the other two
    // would be caught.
    word.BlockIndex = In.Index();
    word.ParagraphIndex = In.Index();
    word.LineIndex = In.Index();
    word.Baseline = In.Baseline();
    word.IsFromDictionary = In.Bool();
    // The count is read once, before the loop, and gives 0 to 2 symbols. Zero is needed as well,
    // because the JSON leaves the key out for a word without symbols; the choices below follow the
    // same pattern.
    for (int s = In.Byte() % 3; s > 0; --s) {
        TOcrSymbol& symbol = word.Symbols.emplace_back();
        symbol.Text = In.Text();
        symbol.Confidence = In.Float();
        symbol.Bounds = In.Box();
        for (int c = In.Byte() % 3; c > 0; --c) {
            symbol.Choices.push_back(TOcrChoice{In.Text(), In.Float()});
        }
    }
    return word;
}

// Builds the lists independently, with no attempt to make their indices agree, so orphans and
// owners without children arise naturally.
TOcrResult MakePage(TInput& In) {
    TOcrResult page;
    page.Text = In.Text();
    page.Confidence = In.Int();
    page.Bounds = In.Box();
    // All four counts come before any element, so an input that ends early still has its lists'
    // sizes set by its first bytes, and the missing elements are filled from zeros.
    const int blocks = In.Byte() % 4;
    const int paragraphs = In.Byte() % 4;
    const int lines = In.Byte() % 4;
    const int words = In.Byte() % 6;
    for (int i = 0; i < blocks; ++i) {
        // The cast admits any value from 0 to 255, so the writer also meets block types that have
        // no enumerator.
        page.Blocks.push_back(TOcrBlock{In.Box(), static_cast<TOcrBlockType>(In.Byte())});
    }
    for (int i = 0; i < paragraphs; ++i) {
        page.Paragraphs.push_back(TOcrParagraph{
            In.Box(), In.Index(), static_cast<TOcrJustification>(In.Byte()), In.Bool(), In.Int()});
    }
    for (int i = 0; i < lines; ++i) {
        page.Lines.push_back(TOcrLine{In.Box(), In.Baseline(), In.Index(), In.Index()});
    }
    for (int i = 0; i < words; ++i) {
        page.Words.push_back(MakeWord(In));
    }
    return page;
}

// ---- The model and the comparison ----

// The items of `Items` whose owner index names `Owner` of `Count` owners, in their order;
// with `Owner` -1, those whose index names none.
template <class T, class TIndexOf>
std::vector<std::size_t> Owned(const std::vector<T>& Items, std::int64_t Owner, std::size_t Count,
                               TIndexOf IndexOf) {
    // Every item lands in exactly one group over the owners -1 to Count - 1. With indices 0, 7, 1,
    // -1 and two owners, owner 0 gets item 0, owner 1 gets item 2, and -1 gets items 1 and 3.
    std::vector<std::size_t> owned;
    for (std::size_t i = 0; i < Items.size(); ++i) {
        const std::int64_t index = IndexOf(Items[i]);
        const bool named = index >= 0 && index < static_cast<std::int64_t>(Count);
        // An index that names nothing is grouped under -1 whatever its value, so 7 and the int32
        // minimum are treated alike. Comparing the index with the owner directly would lose the 7.
        if (named ? index == Owner : Owner == -1) {
            owned.push_back(i);
        }
    }
    return owned;
}

// Walks one parsed page from the top down and compares it with the result it was written from.
// Each level checks its own fields, derives its expected children from the indices, and counts its
// members so that an extra key fails too. It keeps references only, so the page and the JSON text
// must outlive it.
class TComparison final {
  public:
    TComparison(const TOcrResult& Page, const std::string& Json) : FPage(Page), FJson(Json) {}

    void Page(const TJsonValue& Read, std::size_t Number) {
        Expect(Read.Kind == TJsonValue::TKind::Object, "a page is no object");
        Int(Read.Find("page"), static_cast<std::int64_t>(Number), "page number");
        Box(Read.Find("bbox"), FPage.Bounds, "page bbox");
        Text(Read.Find("text"), FPage.Text, "page text");
        Int(Read.Find("confidence"), FPage.Confidence, "page confidence");
        const TJsonValue* blocks = Read.Find("blocks");
        // The key is required even when the page has no blocks, unlike the three orphan lists
        // below, which must be absent when empty.
        Expect(blocks != nullptr && blocks->Items.size() == FPage.Blocks.size(), "page blocks");
        for (std::size_t b = 0; b < FPage.Blocks.size(); ++b) {
            Block(blocks->Items[b], b);
        }
        // The five fixed keys are page, bbox, text, confidence and blocks. Each orphan list that
        // is present adds one: a page with stray words only must have exactly 6 members.
        std::size_t keys = 5;
        // Only the topmost stray element belongs here. A paragraph with a bad block index is
        // listed on the page, but the lines that name that paragraph stay inside it and are not
        // repeated in the page's lines.
        keys += List(Read, "paragraphs", ParagraphsOf(-1), &TComparison::Paragraph);
        keys += List(Read, "lines", LinesOf(-1), &TComparison::Line);
        keys += List(Read, "words", WordsOf(-1), &TComparison::Word);
        Expect(Read.Members.size() == keys, "a page has other members");
    }

  private:
    using TCompare = void (TComparison::*)(const TJsonValue&, std::size_t);

    // The checks below dereference what an earlier call has tested, so a failed condition must end
    // the run and not return. The message is built only on failure, and the JSON in it is cut to
    // 4000 bytes before escaping.
    void Expect(bool Condition, std::string_view What) const {
        if (!Condition) {
            vantor::fuzz::Fail(std::string(What) + " in " +
                               vantor::fuzz::Escaped(FJson.substr(0, 4000)));
        }
    }

    std::vector<std::size_t> ParagraphsOf(std::int64_t Block) const {
        return Owned(FPage.Paragraphs, Block, FPage.Blocks.size(),
                     [](const TOcrParagraph& P) { return P.BlockIndex; });
    }
    std::vector<std::size_t> LinesOf(std::int64_t Paragraph) const {
        return Owned(FPage.Lines, Paragraph, FPage.Paragraphs.size(),
                     [](const TOcrLine& L) { return L.ParagraphIndex; });
    }
    std::vector<std::size_t> WordsOf(std::int64_t Line) const {
        return Owned(FPage.Words, Line, FPage.Lines.size(),
                     [](const TOcrWord& W) { return W.LineIndex; });
    }

    // The page's own list `Key`: absent when the model has none; 1 when present.
    std::size_t List(const TJsonValue& Read, const char* Key,
                     const std::vector<std::size_t>& Expected, TCompare Compare) {
        const TJsonValue* list = Read.Find(Key);
        if (Expected.empty()) {
            Expect(list == nullptr, "an empty list of the page");
            return 0;
        }
        // The key doubles as the message, and a missing list fails in Items, since elements are
        // expected here.
        Items(list, Expected, Compare, Key);
        return 1;
    }

    void Items(const TJsonValue* List, const std::vector<std::size_t>& Expected, TCompare Compare,
               std::string_view What) {
        Expect(List != nullptr && List->Kind == TJsonValue::TKind::Array &&
                   List->Items.size() == Expected.size(),
               What);
        // Position i must hold the element numbered Expected[i], which checks order as well as
        // content: with 0 and 2 expected, the second entry is compared with element 2.
        for (std::size_t i = 0; i < Expected.size(); ++i) {
            (this->*Compare)(List->Items[i], Expected[i]);
        }
    }

    void Block(const TJsonValue& Read, std::size_t B) {
        Box(Read.Find("bbox"), FPage.Blocks[B].Bounds, "block bbox");
        // Only the kind is checked, not the name written, because the value may lie outside the
        // enumeration.
        Expect(Read.Find("type") != nullptr && Read.Find("type")->Kind == TJsonValue::TKind::String,
               "block type");
        Items(Read.Find("paragraphs"), ParagraphsOf(static_cast<std::int64_t>(B)),
              &TComparison::Paragraph, "block paragraphs");
        Expect(Read.Members.size() == 3, "a block has other members");
    }

    void Paragraph(const TJsonValue& Read, std::size_t P) {
        const TOcrParagraph& paragraph = FPage.Paragraphs[P];
        Box(Read.Find("bbox"), paragraph.Bounds, "paragraph bbox");
        Expect(Read.Find("justification") != nullptr &&
                   Read.Find("justification")->Kind == TJsonValue::TKind::String,
               "justification");
        Bool(Read.Find("list_item"), paragraph.IsListItem, "list item");
        Int(Read.Find("first_line_indent"), paragraph.FirstLineIndent, "first line indent");
        Items(Read.Find("lines"), LinesOf(static_cast<std::int64_t>(P)), &TComparison::Line,
              "paragraph lines");
        Expect(Read.Members.size() == 5, "a paragraph has other members");
    }

    void Line(const TJsonValue& Read, std::size_t L) {
        const TOcrLine& line = FPage.Lines[L];
        Box(Read.Find("bbox"), line.Bounds, "line bbox");
        // A baseline is written as four numbers in the order X1, Y1, X2, Y2, so a rectangle serves
        // as the carrier for the same check as a bbox.
        Box(Read.Find("baseline"),
            TRect{line.Baseline.X1, line.Baseline.Y1, line.Baseline.X2, line.Baseline.Y2},
            "line baseline");
        Items(Read.Find("words"), WordsOf(static_cast<std::int64_t>(L)), &TComparison::Word,
              "line words");
        Expect(Read.Members.size() == 3, "a line has other members");
    }

    void Word(const TJsonValue& Read, std::size_t W) {
        const TOcrWord& word = FPage.Words[W];
        Box(Read.Find("bbox"), word.Bounds, "word bbox");
        Text(Read.Find("text"), word.Text, "word text");
        Float(Read.Find("confidence"), word.Confidence, "word confidence");
        Int(Read.Find("font_size"), word.FontPointSize, "font size");
        Box(Read.Find("baseline"),
            TRect{word.Baseline.X1, word.Baseline.Y1, word.Baseline.X2, word.Baseline.Y2},
            "word baseline");
        Bool(Read.Find("dictionary"), word.IsFromDictionary, "dictionary");
        const TJsonValue* symbols = Read.Find("symbols");
        // Key and symbols must be present or absent together, so an empty array fails as well as a
        // missing one.
        Expect((symbols != nullptr) == !word.Symbols.empty(), "symbols where there are none");
        // Six keys are fixed, and symbols is the seventh. The word's three owner indices are not
        // among them, so writing one out would fail here.
        Expect(Read.Members.size() == (word.Symbols.empty() ? 6U : 7U), "a word's members");
        for (std::size_t s = 0; s < word.Symbols.size(); ++s) {
            // Checked inside the loop because the pointer is null for a word without symbols; here
            // it is known to be set, and the size is settled before the first access.
            Expect(symbols->Items.size() == word.Symbols.size(), "a word's symbols");
            Symbol(symbols->Items[s], word.Symbols[s]);
        }
    }

    void Symbol(const TJsonValue& Read, const TOcrSymbol& Expected) {
        Box(Read.Find("bbox"), Expected.Bounds, "symbol bbox");
        Text(Read.Find("text"), Expected.Text, "symbol text");
        Float(Read.Find("confidence"), Expected.Confidence, "symbol confidence");
        const TJsonValue* choices = Read.Find("choices");
        Expect((choices != nullptr) == !Expected.Choices.empty(), "choices where there are none");
        // The fixed keys are bbox, text and confidence; choices is the fourth when there are any.
        Expect(Read.Members.size() == (Expected.Choices.empty() ? 3U : 4U), "a symbol's members");
        for (std::size_t c = 0; c < Expected.Choices.size(); ++c) {
            Expect(choices->Items.size() == Expected.Choices.size(), "a symbol's choices");
            const TJsonValue& choice = choices->Items[c];
            Text(choice.Find("text"), Expected.Choices[c].Text, "choice text");
            Float(choice.Find("confidence"), Expected.Choices[c].Confidence, "choice confidence");
            Expect(choice.Members.size() == 2, "a choice's members");
        }
    }

    // Compares the digits as written, not a parsed value, so 5.0 or 5e0 would fail for 5, and no
    // precision is lost at the int32 extremes.
    void Int(const TJsonValue* Read, std::int64_t Value, std::string_view What) {
        Expect(Read != nullptr && Read->Kind == TJsonValue::TKind::Number &&
                   Read->Text == std::to_string(Value),
               What);
    }

    void Box(const TJsonValue* Read, const TRect& Value, std::string_view What) {
        Expect(Read != nullptr && Read->Kind == TJsonValue::TKind::Array && Read->Items.size() == 4,
               What);
        const std::int32_t sides[] = {Value.Left, Value.Top, Value.Right, Value.Bottom};
        for (std::size_t i = 0; i < 4; ++i) {
            Int(&Read->Items[i], sides[i], What);
        }
    }

    void Bool(const TJsonValue* Read, bool Value, std::string_view What) {
        Expect(Read != nullptr && Read->Kind == TJsonValue::TKind::Bool && Read->Bool == Value,
               What);
    }

    void Text(const TJsonValue* Read, const std::string& Value, std::string_view What) {
        Expect(Read != nullptr && Read->Kind == TJsonValue::TKind::String &&
                   Read->Text == vantor::native::SanitizeUtf8(Value),
               What);
    }

    // The same float, bit for bit (so -0 stays -0); null for what JSON cannot write.
    void Float(const TJsonValue* Read, float Value, std::string_view What) {
        Expect(Read != nullptr, What);
        if (!std::isfinite(Value)) {
            Expect(Read->Kind == TJsonValue::TKind::Null, What);
            return;
        }
        // The whole text must be consumed and give the same 32 bits. Comparing with == instead
        // would accept 0 for -0.
        Expect(Read->Kind == TJsonValue::TKind::Number, What);
        float read = 0;
        const char* end = Read->Text.data() + Read->Text.size();
        const auto [at, error] = std::from_chars(Read->Text.data(), end, read);
        Expect(error == std::errc() && at == end && std::memcmp(&read, &Value, sizeof read) == 0,
               What);
    }

    const TOcrResult& FPage;
    const std::string& FJson;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    TInput input(Data, Size);
    // Gives 0 to 3 pages. An empty input gives none, which still has to produce a list of pages,
    // an empty one.
    std::vector<TOcrResult> pages(input.Byte() % 4);
    for (TOcrResult& page : pages) {
        page = MakePage(input);
    }

    const std::string json = ResultsToJson(pages);
    // Finds the first line break, which must be the last character; one left unescaped inside a
    // text would be found earlier.
    Check(json.find('\n') == json.size() - 1, "the JSON is not one line and a line break");
    TJsonValue read;
    try {
        read = vantor::test::ParseJson(json);
    } catch (const vantor::test::EJsonError& error) {
        Check(false, std::string(error.what()) + " in " + vantor::fuzz::Escaped(json));
    }
    const TJsonValue* list = read.Find("pages");
    // The sizes must agree before the loop below indexes the parsed list by page.
    Check(read.Members.size() == 1 && list != nullptr && list->Items.size() == pages.size(),
          "not one list of every page");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Pages are numbered from 1 in the JSON, so entry 0 must carry the number 1.
        TComparison(pages[i], json).Page(list->Items[i], i + 1);
    }
    return 0;
}
