// SPDX-License-Identifier: Apache-2.0
// Fuzzes the reading of the isolated engine's channel: whatever a worker sends, reading a
// recognition's reply ends, reads only within the frame, and fails with ETesseractError
// alone. A result read whole is written and read again to the same result.
#include <algorithm>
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
TOcrResult ReadReply(isolated::TFrame& Frame) {
    isolated::TReader reader(Frame);
    reader.Get<TEngineState>();
    auto result = reader.Get<TOcrResult>();
    reader.CheckEnd();
    return result;
}

// A written frame as the engine reads it from the channel.
isolated::TFrame Received(std::span<const std::uint8_t> Written) {
    isolated::TFrame frame;
    const auto readSome = [&Written](std::uint8_t* Buffer, std::size_t Size) {
        const std::size_t got = std::min(Size, Written.size());
        std::copy_n(Written.begin(), got, Buffer);
        Written = Written.subspan(got);
        return got;
    };
    Check(isolated::ReadFrame(readSome, frame), "a written frame cannot be read");
    return frame;
}

}  // namespace

// The input is the fields part of a frame without large byte strings.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    isolated::TFrame frame{{Data, Data + Size}, {}};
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
    isolated::TFrame received = Received(again);
    const TOcrResult reread = ReadReply(received);
    // Compared as the bytes they write: every float travels as its bits, and a NaN (a
    // confidence of a word, a symbol or a choice) equals nothing, not even itself.
    Check(written(reread) == again, "a result changed in writing it again");
    return 0;
}
