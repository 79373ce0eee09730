// SPDX-License-Identifier: Apache-2.0
// Fuzzes the reading of the isolated engine's channel: whatever a worker sends, reading a
// reply's fields ends, reads only within the frame, and fails with ETesseractError alone. A
// result read whole is written and read again to the same result.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "vantor/ocr/errors.h"
#include "worker_protocol.h"

namespace {

using namespace vantor::ocr;
using vantor::fuzz::Check;

// The fields of a reply as the engine reads them: its state, then a batch of results.
std::vector<TOcrResult> ReadReply(std::span<const std::uint8_t> Frame) {
    protocol::TReader reader(Frame);
    reader.State();
    std::vector<TOcrResult> results;
    const auto count = reader.Get<std::uint64_t>();
    for (std::uint64_t i = 0; i < count; ++i) {
        results.push_back(reader.Result());
    }
    return results;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::span<const std::uint8_t> frame(Data, Size);
    std::vector<TOcrResult> results;
    try {
        results = ReadReply(frame);
    } catch (const ETesseractError& error) {
        Check(error.Message() == "The OCR worker sent a malformed message",
              std::string("unexpected message: ") + error.what());
        return 0;
    }
    protocol::TWriter writer(protocol::TKind::Done);
    writer.Put(protocol::TState{}).Put(static_cast<std::uint64_t>(results.size()));
    for (const TOcrResult& result : results) {
        writer.Put(result);
    }
    const std::vector<std::uint8_t>& again = writer.Frame();
    const std::vector<TOcrResult> reread =
        ReadReply(std::span(again).subspan(sizeof(std::uint64_t)));
    Check(reread.size() == results.size(), "a result lost in writing it again");
    for (std::size_t i = 0; i < results.size(); ++i) {
        // Bitwise for confidences: a NaN read is a NaN written.
        TOcrResult a = results[i];
        TOcrResult b = reread[i];
        for (std::size_t w = 0; w < a.Words.size(); ++w) {
            Check(std::memcmp(&a.Words[w].Confidence, &b.Words[w].Confidence, sizeof(float)) == 0,
                  "a confidence changed in writing it again");
            a.Words[w].Confidence = b.Words[w].Confidence = 0;
        }
        Check(a == b, "a result changed in writing it again");
    }
    return 0;
}
