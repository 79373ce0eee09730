// SPDX-License-Identifier: Apache-2.0
// Fuzzes the worker's reading of the engine's requests: the input is one frame (without its
// length), read as the worker reads it, its kind picking the request record of
// worker_requests.inc. Reading stays within the frame and fails with the malformed-message
// ETesseractError alone, and a request read whole writes and reads again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/isolated/worker_protocol.h"
#include "fuzz/fuzz_support.h"
#include "vantor/ocr/errors.h"

namespace {

using namespace vantor::ocr;
using namespace vantor::ocr::isolated;
using vantor::fuzz::Check;

template <class TEntry>
std::vector<std::uint8_t> Written(const typename TEntry::TRequest& Request) {
    TWriter writer(TEntry::Kind, 1);
    writer.Put(Request);
    return writer.Frame();
}

template <class TEntry>
void ReadAndWriteAgain(TReader& Frame) {
    using TRequest = typename TEntry::TRequest;
    const std::vector<std::uint8_t> again = Written<TEntry>(ReadRequest<TRequest>(Frame));
    TReader reread(std::span(again).subspan(sizeof(std::uint64_t)));
    Check(Written<TEntry>(ReadRequest<TRequest>(reread)) == again,
          std::string("a request changed in writing it again: ") + typeid(TRequest).name());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    try {
        TReader frame(std::span(Data, Size));
        ForEachRequest([&frame](auto Entry) {
            if (frame.Kind() == decltype(Entry)::Kind) {
                ReadAndWriteAgain<decltype(Entry)>(frame);
            }
        });
    } catch (const ETesseractError& error) {
        Check(typeid(error) == typeid(ETesseractError) && error.Message() == kMalformedMessage,
              std::string("unexpected ") + typeid(error).name() + ": " + error.what());
    }
    return 0;
}
