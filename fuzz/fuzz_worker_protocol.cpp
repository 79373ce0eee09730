// SPDX-License-Identifier: Apache-2.0
// Fuzzes the reading of the isolated engine's channel: whatever a worker sends, reading a
// recognition's reply ends, reads only within the frame, and fails with ETesseractError
// alone. A result read whole is written and read again to the same result.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/isolated/worker_protocol.h"
#include "fuzz/fuzz_support.h"
#include "vantor/ocr/errors.h"

namespace {

using namespace vantor::ocr;
using vantor::fuzz::Check;

// The fields of a recognition's reply as the engine reads them: the state, then the result.
TOcrResult ReadReply(std::span<const std::uint8_t> Frame) {
    isolated::TReader reader(Frame);
    reader.Get<TEngineState>();
    auto result = reader.Get<TOcrResult>();
    reader.CheckEnd();
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::span<const std::uint8_t> frame(Data, Size);
    TOcrResult result;
    try {
        result = ReadReply(frame);
    } catch (const ETesseractError& error) {
        Check(error.Message() == isolated::kMalformedMessage,
              std::string("unexpected message: ") + error.what());
        return 0;
    }
    const auto written = [](const TOcrResult& Result) {
        isolated::TWriter writer(isolated::TKind::Done, 1);
        writer.Put(TEngineState{}).Put(Result);
        return writer.Frame();
    };
    const std::vector<std::uint8_t> again = written(result);
    const TOcrResult reread = ReadReply(std::span(again).subspan(sizeof(std::uint64_t)));
    // Compared as the bytes they write: every float travels as its bits, and a NaN (a
    // confidence of a word, a symbol or a choice) equals nothing, not even itself.
    Check(written(reread) == again, "a result changed in writing it again");
    return 0;
}
