// SPDX-License-Identifier: Apache-2.0
// Recognition with TTesseractEngine: the order of native calls, the order of the checks before
// them, cancellation, deadlines, batches of regions and files. Every test ends with all texts,
// iterators and monitors released (see TEngineOnFakes::TearDown).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/engine_on_fakes.h"
#include "tests/support/floating_point_state.h"
#include "tests/support/isolated_fakes.h"
#include "tests/support/test_token.h"

namespace vantor::test {
namespace {

using ocr::IOcrCancellation;
using ocr::TOcrOptions;
using ocr::TOcrRegion;
using ocr::TOcrResult;
using ocr::TRect;
using ocr::TTessPageSegMode;

// PageSegMode comes as an int and is cast without a check, so a test can hand the engine a mode it
// must refuse, such as 14. With the defaults there is no deadline (TimeoutMS 0), both character
// lists are empty and no words are collected, so Options(3) is the plainest request.
TOcrOptions Options(int PageSegMode, std::int32_t TimeoutMS = 0, std::string Whitelist = "",
                    std::string Blacklist = "", bool CollectWords = false) {
    TOcrOptions options;
    options.PageSegMode = static_cast<TTessPageSegMode>(PageSegMode);
    options.TimeoutMS = TimeoutMS;
    options.CharacterWhitelist = std::move(Whitelist);
    options.CharacterBlacklist = std::move(Blacklist);
    options.CollectWords = CollectWords;
    return options;
}

// A token that never asks to stop, and one that asks from the start.
std::shared_ptr<TTestToken> QuietToken() {
    return std::make_shared<TTestToken>();
}
// The number is how many queries are answered with no before the token turns: 0 turns at the
// first, 2 at the third.
std::shared_ptr<TTestToken> CancelledToken() {
    return std::make_shared<TTestToken>(0);
}

// The explicit length keeps all three characters. Built from the literal alone the string would
// end at the NUL and be a valid "a", and the rows that expect a refusal would fail.
const std::string kNul("a\0b", 3);

// The calls that set up one recognition of the 40 x 30 test image, up to the monitor. A
// rectangle other than the whole image reaches Tesseract as a copy of its own (`Crop`, the
// calls that hand it over), whose rectangle is then all of it.
TLog SetupCalls(const std::string& Whitelist, const std::string& Blacklist, int PageSegMode,
                const std::string& Rectangle = "0 0 40 30", const TLog& Crop = {}) {
    // An empty list still leaves an entry, which then ends in a space after the variable's name.
    // Both lists are set on each recognition, so no caller may drop these entries because its
    // options leave a list empty.
    TLog calls = {"TessBaseAPISetVariable tessedit_char_whitelist " + Whitelist,
                  "TessBaseAPISetVariable tessedit_char_blacklist " + Blacklist,
                  "TessBaseAPISetPageSegMode " + std::to_string(PageSegMode)};
    // The copy is handed over after the variables and the mode but before the rectangle, because
    // the rectangle is given in the pixels of the image Tesseract holds at that moment.
    calls.insert(calls.end(), Crop.begin(), Crop.end());
    calls.push_back("TessBaseAPISetRectangle " + Rectangle);
    return calls;
}

// The whole 40 x 30 Gray8 test image handed to Tesseract again after a rectangle's copy.
const std::string kWholeImage = "TessBaseAPISetImage 40 30 1 40";

// Joins the parts in the order given. An empty part adds nothing, so a caller can pass TLog{} for
// a step that its case leaves out.
TLog Join(std::initializer_list<TLog> Parts) {
    TLog all;
    for (const TLog& part : Parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The deadline is not part of this: a recognition with TimeoutMS above 0 adds
// TessMonitorSetDeadlineMSecs after these three. With a monitor the next entry is
// "TessBaseAPIRecognize", without one "TessBaseAPIRecognize null".
const TLog kMonitor = {"TessMonitorCreate", "TessMonitorSetCancelThis", "TessMonitorSetCancelFunc"};
// Reading a page where the layout found something: the iterator first, then text and
// confidence; kResult releases the iterator when no words are asked for.
const TLog kRead = {"TessBaseAPIGetIterator",
                    "TessResultIteratorGetPageIterator",
                    "TessPageIteratorBoundingBox 0",
                    "TessBaseAPIGetUTF8Text",
                    "TessDeleteText",
                    "TessBaseAPIMeanTextConf"};
// Constants at namespace scope that are built at run time are initialised in the order of their
// definitions, so kRead has to stay above this line. The same holds for kWord and the two
// constants made from it.
const TLog kResult = Join({kRead, {"TessResultIteratorDelete"}});
// One word with text and box, as CollectWords walks it: kFirstWord also begins a block, a
// paragraph and a line, whose boxes and layout are read.
const TLog kWord = {"TessResultIteratorGetUTF8Text 3",
                    "TessPageIteratorBoundingBox 3",
                    "TessResultIteratorConfidence 3",
                    "TessResultIteratorWordFontAttributes",
                    "TessPageIteratorBaseline 3",
                    "TessResultIteratorWordIsFromDictionary",
                    "TessDeleteText",
                    "TessResultIteratorNext 3"};
// The numbers are Tesseract's iterator levels: 0 block, 1 paragraph, 2 text line, 3 word. Each
// question whether the word begins a level is answered yes here, so the details of that level
// follow before the next question.
const TLog kFirstWord = Join({{"TessPageIteratorIsAtBeginningOf 0", "TessPageIteratorBoundingBox 0",
                               "TessPageIteratorBlockType", "TessPageIteratorIsAtBeginningOf 1",
                               "TessPageIteratorBoundingBox 1", "TessPageIteratorParagraphInfo",
                               "TessPageIteratorIsAtBeginningOf 2", "TessPageIteratorBoundingBox 2",
                               "TessPageIteratorBaseline 2"},
                              kWord});
// All three questions are answered no, so no box of a block, paragraph or line is read again. The
// last entry of kWord moves on to the next word; when there is none, the walk ends there.
const TLog kNextWord =
    Join({{"TessPageIteratorIsAtBeginningOf 0", "TessPageIteratorIsAtBeginningOf 1",
           "TessPageIteratorIsAtBeginningOf 2"},
          kWord});

// Runs on the fakes with an initialised engine and a loaded 40 x 30 image, so a test can go
// straight to recognition. Page text, words and confidence are set on the fakes and may be
// replaced before the call under test.
class Recognition : public TEngineOnFakes {
  protected:
    // Some tests, such as MissingTextAndIteratorGiveEmptyValues, compare the whole log without
    // clearing it first. Whatever is added here must therefore leave no native call in the log.
    void SetUp() override {
        Prepare(40, 30);
        Fakes.SetPageText("Hello world\n");
        // The first word begins a block, a paragraph and a line and the second begins none of
        // them, which gives kFirstWord followed by kNextWord when words are collected.
        Fakes.SetWords({TWord("Hello", TFakeBox{1, 2, 10, 8}).Begins(true, true, true),
                        TWord("world", TFakeBox{12, 2, 20, 8})});
        Fakes.Tesseract().mean_confidence = 87;
    }
};

// ---- Calling order ----

TEST_F(Recognition, CallsTesseractInThisOrder) {
    Fakes.SetWords({TWord("Hello", TFakeBox{1, 2, 10, 8}).Begins(true, true, true),
                    TWord("world", TFakeBox{12, 2, 20, 8})});
    struct TCase {
        const char* What;
        // The field hides the function Options inside this struct alone; the rows below stand
        // outside it and still call the function.
        TOcrOptions Options;
        std::shared_ptr<IOcrCancellation> Token;
        TLog Log;
    };
    // All rows run on one engine, one after the other. The third expects empty character lists
    // although the second set "0123456789" and "O", so the rows also show that no list is carried
    // over to the next recognition.
    const TCase cases[] = {
        // Without token and deadline no monitor is made.
        {"plain", Options(3), nullptr,
         Join({SetupCalls("", "", 3), {"TessBaseAPIRecognize null"}, kResult})},
        {"deadline without token", Options(6, 5000, "0123456789", "O"), nullptr,
         Join({SetupCalls("0123456789", "O", 6),
               kMonitor,
               {"TessMonitorSetDeadlineMSecs 5000", "TessBaseAPIRecognize"},
               kResult,
               {"TessMonitorDelete"}})},
        {"token without deadline", Options(11), QuietToken(),
         Join({SetupCalls("", "", 11),
               kMonitor,
               {"TessBaseAPIRecognize"},
               kResult,
               {"TessMonitorDelete"}})},
        // The words are walked before the monitor goes.
        {"words", Options(3, 0, "", "", true), QuietToken(),
         Join({SetupCalls("", "", 3),
               kMonitor,
               {"TessBaseAPIRecognize"},
               kRead,
               {"TessResultIteratorGetPageIterator"},
               kFirstWord,
               kNextWord,
               {"TessResultIteratorDelete", "TessMonitorDelete"}})},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        Fakes.ClearLog();
        Engine->Recognize(c.Options, c.Token);
        // The logs are compared whole and in order. An extra call, a missing release or a monitor
        // deleted before the results are read fails the row.
        EXPECT_EQ(Fakes.Log(), c.Log);
    }
}

// ---- Checks before recognition ----

enum class TState { Closed, NoImage, Cleared, Loaded };
// None passes a null pointer, which differs from a token that stays quiet: with a token a monitor
// is needed even when there is no deadline.
enum class TToken { None, Quiet, Cancelled };

// One refused call: the state the engine is in, the arguments, the error expected and the native
// calls made before it. The type_index lets rows with different exception types share one table.
struct TRefusal {
    const char* Name;
    TState State;
    TRect Region;
    TOcrOptions Options;
    TToken Token;
    // The variable that the fake refuses to set; empty when it refuses none.
    const char* RejectedVariable;
    std::type_index Error;
    const char* Message;
    // Exactly the native calls made before the refusal. It is empty for the checks on state, token
    // and options, and holds the variable calls up to the refused one in the last two rows.
    TLog Log;
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name in its
// messages; without it the bytes of the struct would be printed.
void PrintTo(const TRefusal& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// Each row also breaks every check after its own, where it can, so it shows which check
// comes first. The image is 40 x 30.
const TRefusal kRefusals[] = {
    {"NotInitialised",
     TState::Closed,
     TRect{-1, 0, 99, 99},
     Options(14, -1, kNul),
     TToken::Cancelled,
     "",
     kTesseractError,
     "Initialize Tesseract before loading an image",
     {}},
    {"NoImage",
     TState::NoImage,
     TRect{-1, 0, 99, 99},
     Options(14, -1, kNul),
     TToken::Cancelled,
     "",
     kTesseractError,
     "Load an image before recognition",
     {}},
    {"ImageCleared",
     TState::Cleared,
     TRect{},
     Options(3),
     TToken::Cancelled,
     "",
     kTesseractError,
     "Load an image before recognition",
     {}},
    // The token is asked before the options are looked at and before any native call.
    {"CancelledAtOnce",
     TState::Loaded,
     TRect{-1, 0, 99, 99},
     Options(14, -1, kNul),
     TToken::Cancelled,
     "",
     kCancelled,
     "OCR cancelled",
     {}},
    {"NegativeTimeout",
     TState::Loaded,
     TRect{-1, 0, 99, 99},
     Options(14, -1, kNul),
     TToken::Quiet,
     "",
     kOutOfRange,
     "TimeoutMS",
     {}},
    {"PageSegModeFourteen",
     TState::Loaded,
     TRect{-1, 0, 99, 99},
     Options(14, 0, kNul),
     TToken::Quiet,
     "",
     kOutOfRange,
     "Page segmentation mode",
     {}},
    {"RegionWithoutWidth",
     TState::Loaded,
     TRect{0, 0, 0, 10},
     Options(13, 0, kNul),
     TToken::Quiet,
     "",
     kOutOfRange,
     "OCR region lies outside the image",
     {}},
    {"RegionWithoutWidthAwayFromOrigin",
     TState::Loaded,
     TRect{5, 5, 5, 20},
     Options(3, 0, kNul),
     TToken::Quiet,
     "",
     kOutOfRange,
     "OCR region lies outside the image",
     {}},
    {"RegionInverted",
     TState::Loaded,
     TRect{10, 10, 5, 20},
     Options(3),
     TToken::None,
     "",
     kOutOfRange,
     "OCR region lies outside the image",
     {}},
    {"RegionRightPastImage",
     TState::Loaded,
     TRect{0, 0, 41, 30},
     Options(3, 0, kNul),
     TToken::Quiet,
     "",
     kOutOfRange,
     "OCR region lies outside the image",
     {}},
    {"RegionBottomPastImage",
     TState::Loaded,
     TRect{0, 0, 40, 31},
     Options(3),
     TToken::None,
     "",
     kOutOfRange,
     "OCR region lies outside the image",
     {}},
    {"RegionLeftNegative",
     TState::Loaded,
     TRect{-1, 0, 10, 10},
     Options(3, 0, kNul),
     TToken::Quiet,
     "",
     kOutOfRange,
     "OCR region lies outside the image",
     {}},
    {"RegionTopNegative",
     TState::Loaded,
     TRect{0, -1, 10, 10},
     Options(3),
     TToken::None,
     "",
     kOutOfRange,
     "OCR region lies outside the image",
     {}},
    // With a token and a deadline, so that a monitor made too early would be left behind.
    {"WhitelistWithNul",
     TState::Loaded,
     TRect{},
     Options(3, 100, kNul),
     TToken::Quiet,
     "",
     kArgumentError,
     "A native string cannot contain a null character",
     {}},
    // Both lists are checked with the other options, before the whitelist is set.
    {"BlacklistWithNul",
     TState::Loaded,
     TRect{},
     Options(3, 100, "abc", kNul),
     TToken::Quiet,
     "",
     kArgumentError,
     "A native string cannot contain a null character",
     {}},
    {"WhitelistRejected",
     TState::Loaded,
     TRect{},
     Options(3, 100, "abc"),
     TToken::Quiet,
     "tessedit_char_whitelist",
     kTesseractError,
     "Tesseract rejected variable tessedit_char_whitelist",
     {"TessBaseAPISetVariable tessedit_char_whitelist abc"}},
    {"BlacklistRejected",
     TState::Loaded,
     TRect{},
     Options(3, 0, "abc", "xyz"),
     TToken::None,
     "tessedit_char_blacklist",
     kTesseractError,
     "Tesseract rejected variable tessedit_char_blacklist",
     {"TessBaseAPISetVariable tessedit_char_whitelist abc",
      "TessBaseAPISetVariable tessedit_char_blacklist xyz"}},
};

class RecognitionRefusal : public TOnBothBackEnds<TRefusal> {
  protected:
    // The script and the call to RejectVariable in the test body carry the same refusal, so both
    // take it from the row. For WhitelistRejected the script is "reject_variable
    // tessedit_char_whitelist" and a line end; a row that refuses nothing has an empty script.
    std::string Script() const override {
        const std::string rejected = Row().RejectedVariable;
        return rejected.empty() ? "" : "reject_variable " + rejected + "\n";
    }
};

// Taken together the rows fix this order: engine initialised, image loaded, token, TimeoutMS, page
// segmentation mode, region, NUL in either list, then the variables themselves. The row
// NegativeTimeout, for example, also has mode 14, a region outside the image and a NUL in the
// whitelist, yet the error names TimeoutMS. A check that is moved or added has to keep its place
// in this chain.
TEST_P(RecognitionRefusal, ComesBeforeTesseractRuns) {
    const TRefusal& c = Row();
    // The states build on each other: Closed skips everything, NoImage stops after Initialize, and
    // Cleared loads an image first so that ClearImage has one to remove.
    if (c.State != TState::Closed) {
        Initialize();
    }
    if (c.State == TState::Loaded || c.State == TState::Cleared) {
        LoadGray(40, 30);
    }
    if (c.State == TState::Cleared) {
        Engine->ClearImage();
    }
    Fakes.RejectVariable(c.RejectedVariable);
    // Drops the calls made by Initialize and the image loading, so that the log compared below
    // belongs to RecognizeRegion alone.
    ClearCalls();
    // Stays null for TToken::None.
    std::shared_ptr<IOcrCancellation> token;
    if (c.Token == TToken::Quiet) {
        token = QuietToken();
    } else if (c.Token == TToken::Cancelled) {
        token = CancelledToken();
    }

    std::uint32_t mask = 0;
    ExpectThrowMessage(
        [&] {
            // The object lives inside the lambda, so it spans just the engine call and is
            // destroyed while the exception unwinds. The mask compared below is therefore the one
            // left after a failed call, the path on which restoring it is easiest to miss.
            const fp::TCallerState caller(fp::kHostState, mask);
            Engine->RecognizeRegion(c.Region, c.Options, token);
        },
        c.Error, c.Message);

    // Calls() is asked here and not Fakes.Log(), because this fixture also runs on the isolated
    // back end.
    EXPECT_EQ(Calls(), c.Log);
    EXPECT_EQ(mask, fp::kHostState) << "the caller's floating-point mask is given back";
}

// Each row is run once on each back end, so a refusal has to have the same type and message in
// both.
INSTANTIATE_TEST_SUITE_P(Table, RecognitionRefusal, OnBothBackEnds(kRefusals), TRowOnBackEndName());

// Rectangle is what Tesseract is given and Bounds what the caller gets back. The two differ as
// soon as a copy is made, since the copy begins at 0, 0 while Bounds stays in the pixels of the
// whole image.
TEST_F(Recognition, RegionsThatFitAreRecognised) {
    struct TCase {
        const char* What;
        TRect Region;
        int PageSegMode;
        const char* Rectangle;
        TLog Crop;
        TRect Bounds;
    };
    // A TRect holds left, top, right and bottom, with right and bottom just outside. TRect{2, 1,
    // 6, 5} is thus 6 - 2 = 4 wide and 5 - 1 = 4 high, and its copy is logged as width 4, height
    // 4, 1 byte per pixel and 4 bytes per row. The last pixel, 39, 29, 40, 30, gives 1 by 1. A
    // full row is copied too, although it is as wide as the image.
    const TCase cases[] = {
        {"(0, 0, 0, 0) is the whole image", TRect{}, 3, "0 0 40 30", {}, TRect{0, 0, 40, 30}},
        {"the whole image given explicitly",
         TRect{0, 0, 40, 30},
         3,
         "0 0 40 30",
         {},
         TRect{0, 0, 40, 30}},
        {"a rectangle inside",
         TRect{2, 1, 6, 5},
         3,
         "0 0 4 4",
         {"TessBaseAPISetImage 4 4 1 4"},
         TRect{2, 1, 6, 5}},
        {"the last pixel",
         TRect{39, 29, 40, 30},
         3,
         "0 0 1 1",
         {"TessBaseAPISetImage 1 1 1 1"},
         TRect{39, 29, 40, 30}},
        {"a full row",
         TRect{0, 7, 40, 8},
         3,
         "0 0 40 1",
         {"TessBaseAPISetImage 40 1 1 40"},
         TRect{0, 7, 40, 8}},
        {"the highest page segmentation mode", TRect{}, 13, "0 0 40 30", {}, TRect{0, 0, 40, 30}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        Fakes.ClearLog();
        const TOcrResult result = Engine->RecognizeRegion(c.Region, Options(c.PageSegMode));
        // The whole image goes back to Tesseract after the results are read and the iterator is
        // deleted. Without a copy there is nothing to put back, and the last part is empty.
        EXPECT_EQ(Fakes.Log(), Join({SetupCalls("", "", c.PageSegMode, c.Rectangle, c.Crop),
                                     {"TessBaseAPIRecognize null"},
                                     kResult,
                                     c.Crop.empty() ? TLog{} : TLog{kWholeImage}}));
        // The empty rectangle comes back filled in, as 0, 0, 40, 30, so a caller need not know the
        // image's size to use Bounds.
        EXPECT_EQ(result.Bounds, c.Bounds);
    }
}

// ---- A rectangle as an image of its own ----

// As many entries from the start of `Log`, or from its end, as `Expected` holds.
TLog HeadLike(const TLog& Log, const TLog& Expected) {
    // Taking the smaller size keeps the iterators inside a log that is shorter than expected. The
    // comparison then fails and prints both lists, where reading past the end would be undefined
    // behaviour.
    const auto size = static_cast<std::ptrdiff_t>(std::min(Expected.size(), Log.size()));
    return TLog(Log.begin(), Log.begin() + size);
}
// Compares the end of a recognition, where the image is restored, without spelling out the calls
// that read the results in between.
TLog TailLike(const TLog& Log, const TLog& Expected) {
    const auto size = static_cast<std::ptrdiff_t>(std::min(Expected.size(), Log.size()));
    return TLog(Log.end() - size, Log.end());
}

// A raw image has no Leptonica object to cut from, so the engine copies the rows itself. The
// checksums show which bytes Tesseract was given, the log shows their layout, and the word's box
// shows the way back to the whole image.
TEST_F(Recognition, ARawRectangleIsCopiedRowByRowWithTheImagesResolution) {
    // RGB24 rows of 5 pixels and 1 byte of padding, each byte its own offset.
    std::vector<std::uint8_t> pixels(16 * 4);
    // The offsets run from 0 to 63 and are all different, so a copy that starts at a wrong byte or
    // takes in padding has other contents than the expected one.
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint8_t>(i);
    }
    // 5 pixels wide, 4 high, 3 bytes per pixel, 16 bytes per row and a resolution of 150. A row
    // has 5 * 3 = 15 bytes of pixels, which leaves 1 byte of padding.
    Engine->LoadPixels(pixels, 5, 4, 3, 16, 150);
    Fakes.SetWords({TWord("Hi", TFakeBox{0, 0, 2, 1}).Begins(true, true, true)});
    Fakes.ClearLog();

    const TOcrResult result =
        Engine->RecognizeRegion(TRect{1, 1, 4, 3}, Options(3, 0, "", "", true));

    // Pixels 1 to 3 of rows 1 and 2, without padding.
    std::vector<std::uint8_t> crop;
    // Pixel 1 begins at byte 3 of its row and pixel 3 ends at byte 11. Row 1 gives 19 to 27 and
    // row 2 gives 35 to 43: 18 bytes, which is 3 pixels by 2 rows by 3 bytes.
    for (std::uint8_t row = 1; row < 3; ++row) {
        for (std::uint8_t byte = 3; byte < 12; ++byte) {
            crop.push_back(static_cast<std::uint8_t>(row * 16 + byte));
        }
    }
    // recognized_checksum belongs to the image Tesseract held while it recognised, image_checksum
    // to the one it holds now. The copy must show in the first and the whole image in the second.
    EXPECT_EQ(Fakes.Tesseract().recognized_checksum, FakeChecksum(crop.data(), crop.size()));
    EXPECT_EQ(Fakes.Tesseract().image_checksum, FakeChecksum(pixels.data(), pixels.size()))
        << "the whole image is Tesseract's again";
    const TLog log = Fakes.Log();
    // The copy's rows are 3 * 3 = 9 bytes long, without padding. The resolution is set again after
    // the image, for the copy as well as for the whole image when it returns.
    const TLog setup =
        SetupCalls("", "", 3, "0 0 3 2",
                   {"TessBaseAPISetImage 3 2 3 9", "TessBaseAPISetSourceResolution 150"});
    EXPECT_EQ(HeadLike(log, setup), setup);
    const TLog whole = {"TessBaseAPISetImage 5 4 3 16", "TessBaseAPISetSourceResolution 150"};
    EXPECT_EQ(TailLike(log, whole), whole);
    EXPECT_EQ(result.Bounds, (TRect{1, 1, 4, 3}));
    ASSERT_EQ(result.Words.size(), 1U);
    // The fake reports the word at 0, 0, 2, 1 in the copy. Adding the region's left and top, 1 and
    // 1, to both corners gives 1, 1, 3, 2.
    EXPECT_EQ(result.Words[0].Bounds, (TRect{1, 1, 3, 2})) << "in the whole image's pixels";
}

// A decoded image is held by Leptonica, so the rectangle is cut out there and reaches Tesseract
// through TessBaseAPISetImage2. That adds a box and a second image, which have to be released in
// the right order.
TEST_F(Recognition, ADecodedRectangleIsCutOutByLeptonica) {
    Engine->LoadEncodedImage(FakeImageBytes(16, 12), 200);
    Fakes.SetWords({TWord("Hi", TFakeBox{1, 1, 5, 4}).Begins(true, true, true)});
    Fakes.ClearLog();

    const TOcrResult result =
        Engine->RecognizeRegion(TRect{2, 3, 10, 9}, Options(3, 0, "", "", true), QuietToken());

    const TLog log = Fakes.Log();
    // boxCreate takes a corner and a size, not two corners: the region 2, 3, 10, 9 becomes x 2, y
    // 3, width 8, height 6. The box is destroyed as soon as the cut is made, before Tesseract sees
    // the copy.
    const TLog setup =
        SetupCalls("", "", 3, "0 0 8 6",
                   {"boxCreate 2 3 8 6", "pixClipRectangle 2 3 8 6", "boxDestroy",
                    "TessBaseAPISetImage2 8 6", "TessBaseAPISetSourceResolution 200"});
    EXPECT_EQ(HeadLike(log, setup), setup);
    // The whole image goes back before the copy is destroyed, and before the monitor.
    const TLog restore = {"TessBaseAPISetImage2 16 12", "TessBaseAPISetSourceResolution 200",
                          "pixDestroy", "TessMonitorDelete"};
    EXPECT_EQ(TailLike(log, restore), restore);
    ASSERT_EQ(result.Words.size(), 1U);
    // The word's box 1, 1, 5, 4 moved by the region's left 2 and top 3.
    EXPECT_EQ(result.Words[0].Bounds, (TRect{3, 4, 7, 7}));
    // The one image left is the whole one, which the engine keeps for the next recognition; the
    // copy is gone.
    EXPECT_EQ(Fakes.Leptonica().live_images, 1);
    EXPECT_EQ(Fakes.Leptonica().live_boxes, 0);
}

// The cut fails before Tesseract is handed another image. So there is nothing to restore, and the
// engine has to stay usable with the image it had.
TEST_F(Recognition, ARectangleLeptonicaCannotCutOutRecognisesNothing) {
    Engine->LoadEncodedImage(FakeImageBytes(16, 12));
    Fakes.Leptonica().clip_returns_null = 1;
    Fakes.ClearLog();

    ExpectThrowMessage(
        [&] {
            Engine->RecognizeRegion(TRect{2, 3, 10, 9}, Options(3));
        },
        kTesseractError, "Leptonica cannot cut the region out of the image");

    // There is no token and no deadline here, so a recognition would be logged with "null".
    EXPECT_FALSE(Contains(Fakes.Log(), "TessBaseAPIRecognize null"));
    EXPECT_FALSE(Contains(Fakes.Log(), "TessBaseAPISetImage2 16 12")) << "never replaced";
    // The box was created before the cut failed and must be released on this path too.
    EXPECT_EQ(Fakes.Leptonica().live_boxes, 0);
    // The fake still refuses to cut, but the whole image needs no cut and is recognised as before.
    EXPECT_EQ(Engine->Recognize(Options(3)).Bounds, (TRect{0, 0, 16, 12}));
}

// The variables, the mode and the rectangle are set before the monitor is made, so those calls are
// in the log although the recognition fails.
TEST_F(Recognition, AMonitorThatCannotBeMadeFailsTheRecognition) {
    Fakes.Tesseract().monitor_create_returns_null = true;
    // Needed for a token as for a deadline.
    const std::pair<TOcrOptions, std::shared_ptr<IOcrCancellation>> needs[] = {
        {Options(3), QuietToken()}, {Options(3, 1000), nullptr}};
    for (const auto& [options, token] : needs) {
        Fakes.ClearLog();
        ExpectThrowMessage([&] { Engine->Recognize(options, token); }, kTesseractError,
                           "Cannot allocate recognition monitor");
        // The log ends with the failed creation: nothing is set on the null monitor, it is not
        // deleted, and Tesseract is not run without the cancellation or the deadline that was
        // asked for.
        EXPECT_EQ(Fakes.Log(), Join({SetupCalls("", "", 3), {"TessMonitorCreate"}}));
    }
}

// ---- The result ----

TEST_F(Recognition, TheResultCarriesTextConfidenceAndBounds) {
    Fakes.SetWords({TWord("Hello", TFakeBox{1, 2, 10, 8}).Begins(true, true, true)});
    // A single region carries no name, so Name stays empty; in a batch it comes from the
    // TOcrRegion.
    const TOcrResult result = Engine->RecognizeRegion(TRect{1, 2, 30, 20}, Options(3));
    EXPECT_EQ(result.Name, "");
    EXPECT_EQ(result.Text, "Hello world\n");
    EXPECT_EQ(result.Confidence, 87);
    EXPECT_EQ(result.Bounds, (TRect{1, 2, 30, 20}));
    // The fake may finish within a millisecond, so 0 is a valid time.
    EXPECT_GE(result.ElapsedMS, 0);
    // CollectWords false: the words are not even asked for.
    EXPECT_TRUE(result.Words.empty());
    EXPECT_FALSE(Contains(Fakes.Log(), "TessResultIteratorGetUTF8Text 3"));
}

// Tesseract runs the analysis again for the text and the confidence of a page where the layout
// found nothing; the engine knows their values and asks for neither.
TEST_F(Recognition, ABlankPageIsAnalysedOnce) {
    for (const TBackEnd kind : {TBackEnd::InProcess, TBackEnd::Isolated}) {
        SCOPED_TRACE(kind == TBackEnd::Isolated ? "isolated" : "in process");
        // This puts another engine in the place of the one from SetUp, so the page is described
        // and the image prepared again for each back end.
        UseBackEnd(kind);
        Fakes.SetPageText("");
        Fakes.SetWords({});
        Fakes.Tesseract().mean_confidence = 0;
        Prepare();
        const TOcrResult result = Engine->Recognize(Options(3, 5000, "", "", true));
        EXPECT_EQ(result.Text, "");
        EXPECT_EQ(result.Confidence, 0);
        EXPECT_TRUE(result.Words.empty());
        const TLog calls = Calls();
        // The one match is the recognition itself. The prefix covers the call with and without a
        // monitor, and the suffix marks the fake's entries for calls that made Tesseract analyse
        // the page again. The empty text and the confidence 0 could not show this, since they
        // would be the same if the engine had asked for them.
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const std::string& Line) {
                                    return Line.starts_with("TessBaseAPIRecognize") ||
                                           Line.ends_with("(analysis again)");
                                }),
                  1)
            << ::testing::PrintToString(calls);
    }
}

// A null iterator alone does not make a page blank: text and confidence are still asked for, so
// the confidence is 87 and not 0. Words stay empty even though they were requested.
TEST_F(Recognition, MissingTextAndIteratorGiveEmptyValues) {
    // Set directly: TFakeLibraries::SetPageText(std::nullopt) copies from a null pointer.
    Fakes.Tesseract().page_text_null = true;
    Fakes.Tesseract().iterator_returns_null = true;
    Fakes.SetWords({TWord("Hello", TFakeBox{1, 2, 10, 8}).Begins(true, true, true)});

    const TOcrResult result = Engine->Recognize(Options(3, 0, "", "", true));

    EXPECT_EQ(result.Text, "");
    EXPECT_EQ(result.Confidence, 87);
    EXPECT_TRUE(result.Words.empty());
    // Neither TessDeleteText nor TessResultIteratorDelete appears, since a null pointer leaves
    // nothing to release.
    EXPECT_EQ(Fakes.Log(), Join({SetupCalls("", "", 3),
                                 {"TessBaseAPIRecognize null", "TessBaseAPIGetIterator",
                                  "TessBaseAPIGetUTF8Text", "TessBaseAPIMeanTextConf"}}));
}

// The lists in the options win over SetVariable even when they are empty. A caller who wants a
// whitelist has to put it into the options of each recognition.
TEST_F(Recognition, OptionsOverwriteTheCharacterListsOnEveryRecognition) {
    Engine->SetVariable("tessedit_char_whitelist", "abc");
    Engine->Recognize(TOcrOptions::Default());

    const FakeTesseract& fake = Fakes.Tesseract();
    // One entry comes from SetVariable and two from the recognition. ASSERT ends the test here if
    // the count is wrong, before the entries are read by index.
    ASSERT_EQ(fake.variable_count, 3);
    EXPECT_STREQ(fake.variables[0].name, "tessedit_char_whitelist");
    EXPECT_STREQ(fake.variables[0].value, "abc");
    // The default options' empty list replaces the caller's earlier setting.
    EXPECT_STREQ(fake.variables[1].name, "tessedit_char_whitelist");
    EXPECT_STREQ(fake.variables[1].value, "");
    EXPECT_STREQ(fake.variables[2].name, "tessedit_char_blacklist");
    EXPECT_STREQ(fake.variables[2].value, "");
}

// ---- Cancellation ----

TEST_F(Recognition, ATokenTurningTrueWhileTesseractRunsCancels) {
    // The engine asks the token before Tesseract runs, at each poll from inside it, and once more
    // afterwards. The last question decides what the caller gets, so the code Tesseract returned
    // does not matter.
    FakeTesseract& fake = Fakes.Tesseract();
    fake.cancel_polls = 5;
    // Whatever Tesseract returns after it was told to stop.
    for (const int cancelResult : {-1, 0}) {
        // With 0 Tesseract reports success although it was stopped; the call must still end as
        // cancelled and not return half a page.
        SCOPED_TRACE(cancelResult);
        fake.cancel_result = cancelResult;
        // A new token is made in each round because it counts its queries. With 2 it says no
        // before the recognition and at the first poll, then yes at the second, so three of the
        // five polls do not take place.
        Fakes.ClearLog();
        // Asked once before recognition, then from inside it: true at the second poll.
        const auto token = std::make_shared<TTestToken>(2);

        ExpectThrowMessage([&] { Engine->Recognize(Options(3), token); }, kCancelled,
                           "OCR cancelled");

        EXPECT_EQ(fake.recognize_outcome, FAKE_RECOGNIZE_CANCELLED);
        EXPECT_EQ(fake.cancel_calls, 2);
        EXPECT_EQ(token->Asked(), 4) << "before, two polls, after";
        // No iterator, text or confidence is read after the stop, but the monitor is still
        // released.
        EXPECT_EQ(
            Fakes.Log(),
            Join({SetupCalls("", "", 3), kMonitor, {"TessBaseAPIRecognize", "TessMonitorDelete"}}));
    }
}

// The token says no before the recognition and at both polls, and yes to the fourth query.
// Tesseract has completed by then, yet its result is dropped.
TEST_F(Recognition, ATokenTurningTrueAfterTesseractFinishedCancels) {
    FakeTesseract& fake = Fakes.Tesseract();
    fake.cancel_polls = 2;
    const auto token = std::make_shared<TTestToken>(3);

    ExpectThrowMessage([&] { Engine->Recognize(Options(3), token); }, kCancelled, "OCR cancelled");

    EXPECT_EQ(fake.recognize_outcome, FAKE_RECOGNIZE_COMPLETED);
    EXPECT_EQ(fake.cancel_calls, 2);
    EXPECT_EQ(token->Asked(), 4);
    EXPECT_FALSE(Contains(Fakes.Log(), "TessBaseAPIGetUTF8Text")) << "no result is read";
}

// The token throws at its first query, which comes before any native call. The deadline of 1000
// would need a monitor, so the empty log also shows that none was made and left behind.
TEST_F(Recognition, ATokenThatThrowsBeforeRecognitionReachesTheCaller) {
    const auto token = std::make_shared<TTestToken>(0, TTestToken::TYes::Throw);
    std::uint32_t mask = 0;

    ExpectThrowMessage<std::runtime_error>(
        [&] {
            const fp::TCallerState caller(fp::kHostState, mask);
            Engine->Recognize(Options(3, 1000), token);
        },
        "token failed");

    EXPECT_EQ(mask, fp::kHostState);
    EXPECT_EQ(Fakes.Log(), TLog{});
}

// Tesseract polls through a C callback, and an exception must not unwind through its code. The
// callback therefore has to turn the exception into a request to stop, and the exception reaches
// the caller from a query made outside Tesseract.
TEST_F(Recognition, ATokenThatThrowsInsideTesseractStopsIt) {
    FakeTesseract& fake = Fakes.Tesseract();
    fake.cancel_polls = 3;
    // Answers before recognition, then throws from every query.
    const auto token = std::make_shared<TTestToken>(1, TTestToken::TYes::Throw);
    std::uint32_t mask = 0;

    // Inside Tesseract the failure counts as a request to stop; the engine's own query
    // afterwards hands the token's exception to the caller unchanged.
    ExpectThrowMessage<std::runtime_error>(
        [&] {
            const fp::TCallerState caller(fp::kHostState, mask);
            Engine->Recognize(Options(3, 0, "", "", true), token);
        },
        "token failed");

    EXPECT_EQ(fake.recognize_outcome, FAKE_RECOGNIZE_CANCELLED);
    // The first poll throws and already ends the recognition; the other two are not made.
    EXPECT_EQ(fake.cancel_calls, 1);
    EXPECT_EQ(mask, fp::kHostState);
    // The words that were asked for are not walked, and the monitor is deleted although the call
    // ends with the token's exception.
    EXPECT_EQ(
        Fakes.Log(),
        Join({SetupCalls("", "", 3), kMonitor, {"TessBaseAPIRecognize", "TessMonitorDelete"}}));
}

// ---- Deadlines and failures ----

struct TDeadlineCase {
    // Becomes part of the test's name, so it may hold letters and digits only.
    const char* Name;
    std::int32_t TimeoutMS;
    int SleepMs;
    // The code the fake returns when it runs to its end, as against DeadlineResult, which it
    // returns once the deadline has passed. The values differ within a row: in
    // SuccessAfterTheDeadline a returned 7 would be a failure, while the 0 from DeadlineResult
    // delivers the result.
    int RecognizeResult;
    int DeadlineResult;
    // How the fake says its run ended. It is checked in each row, so a row cannot pass by taking
    // another path than the one it is meant for.
    int Outcome;
    bool Succeeds;
    // Read only when Succeeds is false. A type_index has no empty value, so the successful row
    // names a type as well.
    std::type_index Error;
    const char* Message;
};

void PrintTo(const TDeadlineCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// Sleep-based: the margins are generous and only lower bounds are asserted.
const TDeadlineCase kDeadlineCases[] = {
    // A failure long before the deadline is no timeout.
    {"FailureBeforeTheDeadline", 1000, 0, -1, -1, FAKE_RECOGNIZE_COMPLETED, false, kTesseractError,
     "Tesseract recognition failed (-1)"},
    {"DeadlinePassed", 50, 120, 0, -1, FAKE_RECOGNIZE_DEADLINE, false, kTimeout,
     "OCR deadline exceeded"},
    // Without a deadline every non-zero code is a failure, however long it took.
    {"FailureWithoutDeadline", 0, 0, 3, -1, FAKE_RECOGNIZE_COMPLETED, false, kTesseractError,
     "Tesseract recognition failed (3)"},
    {"SlowFailureWithoutDeadline", 0, 80, -1, -1, FAKE_RECOGNIZE_COMPLETED, false, kTesseractError,
     "Tesseract recognition failed (-1)"},
    // Tesseract reporting success after the deadline passed delivers its result.
    {"SuccessAfterTheDeadline", 50, 120, 7, 0, FAKE_RECOGNIZE_DEADLINE, true, kTesseractError, ""},
};

// Takes the image, page text and words from Recognition::SetUp and adds the table row as its
// parameter.
class Deadline : public Recognition, public ::testing::WithParamInterface<TDeadlineCase> {};

// A passed deadline alone is no timeout, and neither is a failing code alone. With a limit of 50
// ms and a run of 120 ms the code -1 gives the timeout and the code 0 a result; without a limit -1
// is a plain failure even after 80 ms.
TEST_P(Deadline, IsToldApartFromFailure) {
    const TDeadlineCase& c = GetParam();
    FakeTesseract& fake = Fakes.Tesseract();
    fake.recognize_sleep_ms = c.SleepMs;
    fake.recognize_result = c.RecognizeResult;
    fake.deadline_result = c.DeadlineResult;
    const TOcrOptions options = Options(3, c.TimeoutMS);

    if (c.Succeeds) {
        const TOcrResult result = Engine->Recognize(options);
        EXPECT_EQ(result.Text, "Hello world\n");
        // Holds because the fake slept for 120 ms, longer than the limit of 50.
        EXPECT_GE(result.ElapsedMS, c.TimeoutMS);
    } else {
        ExpectThrowMessage([&] { Engine->Recognize(options); }, c.Error, c.Message);
    }
    EXPECT_EQ(fake.recognize_outcome, c.Outcome);
}

INSTANTIATE_TEST_SUITE_P(Table, Deadline, ::testing::ValuesIn(kDeadlineCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---- Batches of regions ----

using Batch = TEngineOnFakes;

// An empty list returns before the engine's state or the token is looked at: no engine was
// initialised here, and the second call does not throw although its token asks to stop.
TEST_F(Batch, AnEmptyOneNeedsNothing) {
    // Not even an initialised engine.
    EXPECT_TRUE(Engine->RecognizeRegions({}).empty());
    EXPECT_TRUE(Engine->RecognizeRegions({}, CancelledToken()).empty());
    EXPECT_EQ(Fakes.Log(), TLog{});
}

// Each region runs through the whole sequence of a single recognition. The second expects an empty
// whitelist after the first one's "ABC", and its deadline of 2000 reaches neither neighbour.
TEST_F(Recognition, EachRegionOfABatchHasItsOwnOptions) {
    const std::vector<TOcrRegion> regions = {
        TOcrRegion::Create("header", TRect{0, 0, 40, 10}, Options(7, 0, "ABC")),
        TOcrRegion::Create("page", TRect{}, Options(6, 2000)),
        TOcrRegion::Create("footer", TRect{0, 20, 40, 30}, Options(3, 0, "", "|")),
    };

    const std::vector<TOcrResult> results = Engine->RecognizeRegions(regions);

    ASSERT_EQ(results.size(), 3U);
    EXPECT_EQ(results[0].Name, "header");
    EXPECT_EQ(results[0].Bounds, (TRect{0, 0, 40, 10}));
    EXPECT_EQ(results[1].Name, "page");
    EXPECT_EQ(results[1].Bounds, (TRect{0, 0, 40, 30}));
    EXPECT_EQ(results[2].Name, "footer");
    EXPECT_EQ(results[2].Bounds, (TRect{0, 20, 40, 30}));
    for (const TOcrResult& result : results) {
        EXPECT_EQ(result.Text, "Hello world\n");
    }
    // The header and the footer are both 40 x 10, so their copies leave the same entry although
    // they come from different rows of the image.
    const TLog band = {"TessBaseAPISetImage 40 10 1 40"};
    // The whole image is put back after the header, before the next region starts. The page region
    // covers all of it and needs neither a copy nor a restore.
    EXPECT_EQ(Fakes.Log(), Join({SetupCalls("ABC", "", 7, "0 0 40 10", band),
                                 {"TessBaseAPIRecognize null"},
                                 kResult,
                                 {kWholeImage},
                                 SetupCalls("", "", 6),
                                 kMonitor,
                                 {"TessMonitorSetDeadlineMSecs 2000", "TessBaseAPIRecognize"},
                                 kResult,
                                 {"TessMonitorDelete"},
                                 SetupCalls("", "|", 3, "0 0 40 10", band),
                                 {"TessBaseAPIRecognize null"},
                                 kResult,
                                 {kWholeImage}}));

    // With a token every region gets a monitor of its own; only the second has a deadline.
    Fakes.ClearLog();
    EXPECT_EQ(Engine->RecognizeRegions(regions, QuietToken()).size(), 3U);
    const TLog log = Fakes.Log();
    EXPECT_EQ(Count(log, "TessMonitorCreate"), 3);
    EXPECT_EQ(Count(log, "TessMonitorDelete"), 3);
    EXPECT_EQ(Count(log, "TessMonitorSetDeadlineMSecs 2000"), 1);
}

// The whole batch is checked first: a refused region costs no recognition of the regions
// before it, and the first refused region in the list is the one reported.
TEST_F(Recognition, ABatchWithARefusedRegionRecognisesNothing) {
    struct TCase {
        const char* What;
        TOcrRegion Second;
        std::type_index Error;
        const char* Message;
    };
    const TCase cases[] = {
        {"negative timeout", TOcrRegion::Create("b", TRect{}, Options(3, -1)), kOutOfRange,
         "TimeoutMS"},
        {"page segmentation mode 14", TOcrRegion::Create("b", TRect{}, Options(14)), kOutOfRange,
         "Page segmentation mode"},
        {"region outside", TOcrRegion::Create("b", TRect{0, 0, 41, 30}, Options(3)), kOutOfRange,
         "OCR region lies outside the image"},
        {"whitelist with NUL", TOcrRegion::Create("b", TRect{}, Options(3, 0, kNul)),
         kArgumentError, "A native string cannot contain a null character"},
        {"blacklist with NUL", TOcrRegion::Create("b", TRect{}, Options(3, 0, "", kNul)),
         kArgumentError, "A native string cannot contain a null character"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        Fakes.ClearLog();
        // The third region is refused too, for a reason of its own: the second one's wins.
        const std::vector<TOcrRegion> regions = {
            TOcrRegion::Create("a", TRect{0, 0, 40, 10}, Options(3)), c.Second,
            TOcrRegion::Create("c", TRect{-1, 20, 40, 30}, Options(3))};
        const auto token = QuietToken();

        ExpectThrowMessage([&] { Engine->RecognizeRegions(regions, token); }, c.Error, c.Message);

        EXPECT_EQ(Fakes.Log(), TLog{}) << "nothing native before every region was checked";
        EXPECT_EQ(token->Asked(), 1) << "the token is asked once, among the first region's checks";
    }
}

// Unlike a refused region, these failures show up only while the batch runs. The first region has
// been recognised by then, but its result is lost, since the call throws and returns no list.
TEST_F(Recognition, AFailureWhileRecognisingEndsTheBatch) {
    struct TCase {
        const char* What;
        TOcrRegion Second;
        std::shared_ptr<IOcrCancellation> Token;
        bool NoMonitor;
        std::type_index Error;
        const char* Message;
    };
    const TCase cases[] = {
        // The token answers before and after the first region, then asks to stop before the
        // second starts.
        {"cancelled", TOcrRegion::Create("b", TRect{}, Options(3)), std::make_shared<TTestToken>(2),
         false, kCancelled, "OCR cancelled"},
        // Only the second region has a deadline, so only it needs a monitor.
        {"no monitor", TOcrRegion::Create("b", TRect{}, Options(3, 5000)), nullptr, true,
         kTesseractError, "Cannot allocate recognition monitor"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // Set in each round, so that one row's setting does not reach the next.
        Fakes.Tesseract().monitor_create_returns_null = c.NoMonitor;
        Fakes.ClearLog();
        const std::vector<TOcrRegion> regions = {
            TOcrRegion::Create("a", TRect{0, 0, 40, 10}, Options(3)), c.Second,
            TOcrRegion::Create("c", TRect{0, 20, 40, 30}, Options(3))};

        ExpectThrowMessage([&] { Engine->RecognizeRegions(regions, c.Token); }, c.Error, c.Message);

        const TLog log = Fakes.Log();
        // With a token the first region is logged without "null", in the second row with it, so
        // the two counts are added. The sum of 1 is the first region.
        EXPECT_EQ(Count(log, "TessBaseAPIRecognize") + Count(log, "TessBaseAPIRecognize null"), 1);
        // The first and the third region would both leave this entry, as both are 40 x 10; the
        // second takes the whole image and leaves none. One entry is therefore the first region's.
        EXPECT_EQ(Count(log, "TessBaseAPISetImage 40 10 1 40"), 1)
            << "the third region is not set up";
    }
}

// ---- Files ----

TEST_F(Recognition, AMissingFileLeavesThePreviousImage) {
    // The file is looked for before the current image is given up, so a wrong path costs the
    // caller nothing: size and image stay, and no native call is made.
    const std::string missing = Temp.File("missing.fake");
    ExpectThrowMessage([&] { Engine->RecognizeFile(missing, Options(3)); }, kFileNotFound,
                       "The specified file was not found\r\n[" + missing + "]");
    EXPECT_EQ(Engine->ImageWidth(), 40);
    EXPECT_EQ(Engine->ImageHeight(), 30);
    EXPECT_EQ(Fakes.Log(), TLog{});
}

TEST_F(Recognition, AFilesImageStaysCurrentAfterRecognition) {
    const std::string file = Temp.File("page.fake");
    WriteFakeImageFile(file, 16, 12);

    // Also when the recognition fails.
    Fakes.Tesseract().recognize_result = -1;
    // The file has been loaded by the time the recognition fails, and it is not exchanged for the
    // earlier image again. After this error the engine holds the 16 x 12 page and not the 40 x 30
    // image from SetUp.
    ExpectThrowMessage([&] { Engine->RecognizeFile(file, Options(3)); }, kTesseractError,
                       "Tesseract recognition failed (-1)");
    EXPECT_EQ(Engine->ImageWidth(), 16);
    EXPECT_EQ(Engine->ImageHeight(), 12);
    // The image from SetUp was raw pixels, so the one Leptonica image alive is the file's.
    EXPECT_EQ(Fakes.Leptonica().live_images, 1);

    Fakes.Tesseract().recognize_result = 0;
    Fakes.ClearLog();
    const TOcrResult result = Engine->RecognizeFile(file, Options(3), 200);
    EXPECT_EQ(result.Bounds, (TRect{0, 0, 16, 12}));
    // The new image is read completely before TessBaseAPIClear and pixDestroy let the old one go,
    // and Tesseract is cleared before the image it was using is destroyed. The recognition that
    // follows covers the whole page, so it makes no copy.
    EXPECT_EQ(Fakes.Log(),
              Join({{"pixReadHeaderMem 13", "pixReadMem 13", "pixGetWidth", "pixGetHeight",
                     "pixGetYRes", "TessBaseAPIClear", "pixDestroy", "TessBaseAPISetImage2 16 12",
                     "TessBaseAPISetSourceResolution 200", "TessBaseAPIGetInputImage"},
                    SetupCalls("", "", 3, "0 0 16 12"),
                    {"TessBaseAPIRecognize null"},
                    kResult}));
    EXPECT_EQ(Engine->ImageWidth(), 16);
}

}  // namespace
}  // namespace vantor::test
