// SPDX-License-Identifier: Apache-2.0
// The isolated engine's channel: every record and message, each field set to a value other
// than its default, arrives as it was written; a frame that ends early, runs on, or carries an
// exception of an unknown class is read as the channel promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/isolated/worker_protocol.h"
#include "tests/support/expect_throw.h"
#include "vantor/ocr/errors.h"

namespace vantor::test {
namespace {

namespace isolated = ocr::isolated;
using ocr::TOcrOptions;
using ocr::TOcrResult;
using ocr::TOcrWord;
using ocr::TRect;

const std::vector<std::uint8_t> kBytes = {1, 2, 3, 250};

// Messages have no comparison: what they read back writes the same bytes.
template <class T>
std::vector<std::uint8_t> Written(const T& Record) {
    return isolated::TWriter(isolated::TKind::Done, 1).Put(Record).Frame();
}

template <class T>
bool Same(const T& A, const T& B) {
    if constexpr (std::is_same_v<T, std::span<const std::uint8_t>>) {
        return std::ranges::equal(A, B);
    } else if constexpr (requires { A == B; }) {
        return A == B;
    } else {
        return Written(A) == Written(B);
    }
}

// Fails for each field of `Record` that still holds the value of a default-made record, so
// that a field added to a list cannot go untested here.
template <class T>
void ExpectEveryFieldSet(const T& Record, const std::string& Name) {
    const T made{};
    const auto given = isolated::Fields(Record);
    const auto defaults = isolated::Fields(made);
    constexpr std::size_t count = std::tuple_size_v<decltype(given)>;
    const std::vector<bool> unset = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::vector<bool>{Same(std::get<I>(given), std::get<I>(defaults))...};
    }
    (std::make_index_sequence<count>{});
    for (std::size_t i = 0; i < unset.size(); ++i) {
        EXPECT_FALSE(unset[i]) << Name << ": field " << i << " holds its default";
    }
}

// Writes `Record`, reads it back and hands what was read to `Use` while the frame lives: a
// byte string read is a view into the frame.
template <class T, class TUse>
void RoundTrip(const T& Record, TUse&& Use) {
    isolated::TWriter writer(isolated::TKind::Done, 42);
    writer.Put(Record);
    const std::vector<std::uint8_t>& frame = writer.Frame();
    isolated::TReader reader{std::span(frame).subspan(sizeof(std::uint64_t))};
    EXPECT_EQ(reader.Kind(), isolated::TKind::Done);
    EXPECT_EQ(reader.Sequence(), 42U);
    T read{};
    reader.Get(read);
    reader.CheckEnd();
    Use(read);
}

template <class T>
T RoundTrip(const T& Record) {
    T result{};
    RoundTrip(Record, [&](const T& Read) { result = Read; });
    return result;
}

const TRect kRect{1, 2, 30, 40};

TOcrOptions FullOptions() {
    TOcrOptions options;
    options.PageSegMode = ocr::TTessPageSegMode::psmSingleLine;
    options.CharacterWhitelist = "0123456789";
    options.CharacterBlacklist = "Il";
    options.TimeoutMS = 250;
    options.CollectWords = false;
    options.CollectSymbols = true;
    options.CollectChoices = true;
    options.AddToDocument = true;
    return options;
}

const ocr::TOcrBaseline kBaseline{1, 38, 30, 37};

TOcrWord FullWord() {
    const ocr::TOcrSymbol symbol{"W", 90.5F, TRect{1, 2, 9, 40}, {{"W", 90.5F}, {"V", 12.0F}}};
    return TOcrWord{"Wort", 91.25F, 10, kRect, 1, 2, 3, kBaseline, true, {symbol, symbol}};
}

TOcrResult FullResult() {
    return TOcrResult{"amount",
                      "Ein Wort\n",
                      87,
                      TRect{0, 0, 50, 60},
                      {FullWord(), FullWord()},
                      17,
                      {{kRect, ocr::TOcrBlockType::btTable}},
                      {{kRect, 1, ocr::TOcrJustification::jCenter, true, 12}},
                      {{kRect, kBaseline, 1, 2}}};
}

TEST(WorkerProtocol, EveryRecordArrivesWithEveryField) {
    ExpectEveryFieldSet(kRect, "TRect");
    EXPECT_EQ(RoundTrip(kRect), kRect);
    ExpectEveryFieldSet(FullOptions(), "TOcrOptions");
    EXPECT_EQ(RoundTrip(FullOptions()), FullOptions());
    ExpectEveryFieldSet(FullWord(), "TOcrWord");
    EXPECT_EQ(RoundTrip(FullWord()), FullWord());
    ExpectEveryFieldSet(FullResult(), "TOcrResult");
    EXPECT_EQ(RoundTrip(FullResult()), FullResult());
    const ocr::TEngineState state{true, 640, 480, 3};
    ExpectEveryFieldSet(state, "TEngineState");
    EXPECT_EQ(RoundTrip(state), state);
    const isolated::TError error{7, "Stream"};
    ExpectEveryFieldSet(error, "TError");
    EXPECT_EQ(RoundTrip(error).Message, "Stream");
    EXPECT_EQ(RoundTrip(error).Id, 7);
}

TEST(WorkerProtocol, EveryRequestArrivesWithEveryField) {
    const auto check = [](const auto& Request, const std::string& Name) {
        ExpectEveryFieldSet(Request, Name);
        RoundTrip(Request,
                  [&](const auto& Read) { EXPECT_EQ(Written(Read), Written(Request)) << Name; });
    };
    check(isolated::THello{isolated::kMagic + 1, 5}, "THello");
    check(isolated::TOpen{"libtesseract.so.5", "liblept.so.5"}, "TOpen");
    check(isolated::TInitialize{"/data", "deu+eng", ocr::TTessEngineMode::temLSTM}, "TInitialize");
    check(isolated::TSetVariable{"debug_file", "/dev/null"}, "TSetVariable");
    const ocr::TPixelImage image{kBytes, 2, 2, 1, 2, 300};
    check(image, "TPixelImage");
    check(isolated::TLoadPixels{image}, "TLoadPixels");
    check(isolated::TLoadEncoded{kBytes, 300, 2, true}, "TLoadEncoded");
    check(isolated::TLoadKeptPage{300, 2}, "TLoadKeptPage");
    check(isolated::TRecognize{true, kRect, FullOptions()}, "TRecognize");
    check(isolated::TText{"5.3.0"}, "TText");
    check(
        isolated::TBeginDocument{{ocr::TOcrDocumentFormat::dfPDF, ocr::TOcrDocumentFormat::dfALTO},
                                 "page.tif"},
        "TBeginDocument");
    check(ocr::TOcrOrientation{270, 90, 3.5F, "Latin", 1.25F}, "TOcrOrientation");
    check(isolated::TRotateImage{180}, "TRotateImage");
    check(isolated::TDocuments{{{ocr::TOcrDocumentFormat::dfTSV, "level\tpage_num\n"}}},
          "TDocuments");
}

// A request's large byte strings are sent from the caller's memory, not copied into the frame;
// the bytes on the channel are the same.
TEST(WorkerProtocol, LargeByteStringsAreSentFromWhereTheyAre) {
    const std::vector<std::uint8_t> pixels(512 * 256, 7);
    const isolated::TLoadPixels request{ocr::TPixelImage{pixels, 512, 256, 1, 512, 300}};
    const std::vector<std::uint8_t> copied =
        isolated::TWriter(isolated::TKind::LoadPixels, 1).Put(request).Frame();

    isolated::TWriter gathered = isolated::RequestWriter(request, 1);
    std::vector<std::uint8_t> sent;
    bool fromTheCaller = false;
    for (const std::span<const std::uint8_t> part : gathered.Parts()) {
        fromTheCaller = fromTheCaller || part.data() == pixels.data();
        sent.insert(sent.end(), part.begin(), part.end());
    }
    EXPECT_TRUE(fromTheCaller);
    EXPECT_EQ(sent, copied);
}

TEST(WorkerProtocol, FramesThatDoNotFitTheirFieldsAreMalformed) {
    const std::vector<std::uint8_t> frame = Written(FullResult());
    const std::span<const std::uint8_t> body = std::span(frame).subspan(sizeof(std::uint64_t));
    const auto read = [](std::span<const std::uint8_t> Body) {
        isolated::TReader reader(Body);
        reader.Get<TOcrResult>();
        reader.CheckEnd();
    };
    ExpectThrowMessage<ocr::ETesseractError>([&] { read(body.first(body.size() - 1)); },
                                             isolated::kMalformedMessage);
    ExpectThrowMessage<ocr::ETesseractError>([&] { isolated::TReader(body.first(3)); },
                                             isolated::kMalformedMessage);
    std::vector<std::uint8_t> longer(body.begin(), body.end());
    longer.push_back(0);
    ExpectThrowMessage<ocr::ETesseractError>([&] { read(longer); }, isolated::kMalformedMessage);
}

TEST(WorkerProtocol, ExceptionsCrossAsTheirOwnClass) {
    ExpectThrowMessage<ocr::EFileNotFoundException>(
        [] {
            try {
                throw ocr::EFileNotFoundException("File not found");
            } catch (...) {
                isolated::ThrowError(isolated::CurrentError());
            }
        },
        "File not found");
    // An id this build does not know is the engine's failure.
    ExpectThrowMessage<ocr::ETesseractError>(
        [] {
            isolated::ThrowError(isolated::TError{900, "from a newer worker"});
        },
        "from a newer worker");
    EXPECT_THROW(isolated::ThrowError(isolated::TError{isolated::kBadAlloc, ""}), std::bad_alloc);
}

}  // namespace
}  // namespace vantor::test
