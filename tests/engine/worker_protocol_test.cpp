// SPDX-License-Identifier: Apache-2.0
// The isolated engine's channel: every record and message, each field set to a value other
// than its default (and each field of the records and list items inside it), arrives as it
// was written; a frame that ends early, runs on, or carries an exception of an unknown class
// is read as the channel promises.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "expect_throw.h"
#include "full_records.h"
#include "record_fields.h"
#include "record_printers.h"
#include "vantor/ocr/errors.h"
#include "worker_protocol.h"

namespace vantor::test {
namespace {

namespace protocol = ocr::protocol;
using ocr::TOcrResult;
using ocr::TRect;

const std::vector<std::uint8_t> kBytes = {1, 2, 3, 250};

// Messages have no comparison: what they read back writes the same bytes.
template <class T>
std::vector<std::uint8_t> Written(const T& Record) {
    return protocol::TWriter(protocol::TKind::Done, 1).Put(Record).Frame();
}

// Writes `Record`, reads it back and hands what was read to `Use` while the frame lives: a
// byte string read is a view into the frame.
template <class T, class TUse>
void RoundTrip(const T& Record, TUse&& Use) {
    protocol::TWriter writer(protocol::TKind::Done, 42);
    writer.Put(Record);
    const std::vector<std::uint8_t>& frame = writer.Frame();
    protocol::TReader reader{std::span(frame).subspan(sizeof(std::uint64_t))};
    EXPECT_EQ(reader.Kind(), protocol::TKind::Done);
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

// The records compare whole, nested records and list items included (their operator==).
TEST(WorkerProtocol, EveryRecordArrivesWithEveryField) {
    const auto check = [](const auto& Record, const std::string& Name) {
        ExpectEveryFieldSet(Record, Name);
        EXPECT_EQ(RoundTrip(Record), Record) << Name;
    };
    check(kRect, "TRect");
    check(FullOptions(), "TOcrOptions");
    check(FullWord(), "TOcrWord");
    check(FullResult(), "TOcrResult");
    check(FullOrientation(), "TOcrOrientation");
    check(FullDocument(), "TOcrDocument");
    check(ocr::TEngineState{true, 640, 480, 3}, "TEngineState");
}

// Requests and replies, by the bytes that what was read writes again.
TEST(WorkerProtocol, EveryMessageArrivesWithEveryField) {
    const auto check = [](const auto& Request, const std::string& Name) {
        ExpectEveryFieldSet(Request, Name);
        RoundTrip(Request,
                  [&](const auto& Read) { EXPECT_EQ(Written(Read), Written(Request)) << Name; });
    };
    check(protocol::THello{protocol::kMagic + 1, 5}, "THello");
    check(protocol::TOpen{"libtesseract.so.5", "liblept.so.5"}, "TOpen");
    check(protocol::TInitialize{"/data", "deu+eng", ocr::TTessEngineMode::temLSTM}, "TInitialize");
    check(protocol::TSetVariable{"debug_file", "/dev/null"}, "TSetVariable");
    const ocr::TPixelImage image{kBytes, 2, 2, 1, 2, 300};
    check(image, "TPixelImage");
    check(protocol::TLoadPixels{image}, "TLoadPixels");
    check(protocol::TLoadEncoded{kBytes, 300, 2, true}, "TLoadEncoded");
    check(protocol::TLoadKeptPage{300, 2}, "TLoadKeptPage");
    check(protocol::TRecognize{true, kRect, FullOptions()}, "TRecognize");
    check(protocol::TText{"5.3.0"}, "TText");
    check(
        protocol::TBeginDocument{{ocr::TOcrDocumentFormat::dfPDF, ocr::TOcrDocumentFormat::dfALTO},
                                 "page.tif"},
        "TBeginDocument");
    check(protocol::TRotateImage{180}, "TRotateImage");
    check(protocol::TDocuments{{FullDocument(), {ocr::TOcrDocumentFormat::dfPDF, "%PDF-1.5"}}},
          "TDocuments");
    check(protocol::TLanguages{{"deu", "eng"}}, "TLanguages");
    check(protocol::TError{7, "Stream"}, "TError");
    check(protocol::TProgress{40}, "TProgress");
}

// A request's large byte strings are sent from the caller's memory, not copied into the frame;
// the bytes on the channel are the same.
TEST(WorkerProtocol, LargeByteStringsAreSentFromWhereTheyAre) {
    const std::vector<std::uint8_t> pixels(512 * 256, 7);
    const protocol::TLoadPixels request{ocr::TPixelImage{pixels, 512, 256, 1, 512, 300}};
    const std::vector<std::uint8_t> copied =
        protocol::TWriter(protocol::TKind::LoadPixels, 1).Put(request).Frame();

    protocol::TWriter gathered = protocol::RequestWriter(request, 1);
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
        protocol::TReader reader(Body);
        reader.Get<TOcrResult>();
        reader.CheckEnd();
    };
    ExpectThrowMessage<ocr::ETesseractError>([&] { read(body.first(body.size() - 1)); },
                                             protocol::kMalformedMessage);
    ExpectThrowMessage<ocr::ETesseractError>([&] { protocol::TReader(body.first(3)); },
                                             protocol::kMalformedMessage);
    std::vector<std::uint8_t> longer(body.begin(), body.end());
    longer.push_back(0);
    ExpectThrowMessage<ocr::ETesseractError>([&] { read(longer); }, protocol::kMalformedMessage);
}

TEST(WorkerProtocol, ExceptionsCrossAsTheirOwnClass) {
    ExpectThrowMessage<ocr::EFileNotFoundException>(
        [] {
            try {
                throw ocr::EFileNotFoundException("File not found");
            } catch (...) {
                protocol::ThrowError(protocol::CurrentError());
            }
        },
        "File not found");
    // An id this build does not know is the engine's failure.
    ExpectThrowMessage<ocr::ETesseractError>(
        [] {
            protocol::ThrowError(protocol::TError{900, "from a newer worker"});
        },
        "from a newer worker");
    EXPECT_THROW(protocol::ThrowError(protocol::TError{protocol::kBadAlloc, ""}), std::bad_alloc);
}

}  // namespace
}  // namespace vantor::test
