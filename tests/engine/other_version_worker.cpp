// SPDX-License-Identifier: Apache-2.0
// A worker that misbehaves as VANTOR_TEST_WORKER_MODE says:
//   (unset)         greets with a protocol version one above this build's
//   wrong-sequence  greets as it should, then answers every request with another request's
//                   number
//   deaf            greets as it should, answers Open and Initialize as a worker does, then
//                   never reads again (until it is killed)
//   long-folder     greets as it should, then reports for every request a document folder
//                   whose name is longer than any folder's
// and then reads its input to the end.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/isolated/worker_protocol.h"
#include "os/worker_process.h"

int main() {
    using namespace vantor::ocr::isolated;
    const vantor::platform::TWorkerChannel channel = vantor::platform::TakeWorkerChannel();
    const char* mode = std::getenv("VANTOR_TEST_WORKER_MODE");
    const bool wrongSequence = mode != nullptr && std::string(mode) == "wrong-sequence";
    const bool deaf = mode != nullptr && std::string(mode) == "deaf";
    const bool longFolder = mode != nullptr && std::string(mode) == "long-folder";
    const auto send = [&](std::vector<std::uint8_t>& Frame) {
        return vantor::platform::WriteChannel(channel.Out, Frame.data(), Frame.size());
    };
    TWriter hello(TKind::Hello, 0);
    hello.Put(THello{kMagic, wrongSequence || deaf || longFolder ? Version() : Version() + 1});
    if (channel.Out < 0 || !send(hello.Frame())) {
        return 1;
    }
    const auto readSome = [&](std::uint8_t* Buffer, std::size_t Size) {
        return vantor::platform::ReadChannel(channel.In, Buffer, Size);
    };
    if (deaf) {
        TFrame request;
        for (int answered = 0; answered < 2 && ReadFrame(readSome, request); ++answered) {
            TWriter reply(TKind::Done, TReader(request).Sequence());
            reply.Put(vantor::ocr::TEngineState{answered == 1, 0, 0, 0});
            if (TReader(request).Kind() == TKind::Initialize) {
                reply.Put(TText{"5.3.0"});
            }
            send(reply.Frame());
        }
        std::this_thread::sleep_for(std::chrono::hours(1));
        return 0;
    }
    for (TFrame request; ReadFrame(readSome, request);) {
        if (longFolder) {
            TWriter folder(TKind::Folder, TReader(request).Sequence());
            folder.Put(TText{"/tmp/vantor-ocr-" + std::string(64 * 1024, 'x')});
            send(folder.Frame());
        }
        if (wrongSequence) {
            TWriter reply(TKind::Done, TReader(request).Sequence() + 1);
            reply.Put(vantor::ocr::TEngineState{});
            send(reply.Frame());
        }
    }
    return 0;
}
