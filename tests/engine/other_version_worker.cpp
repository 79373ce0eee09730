// SPDX-License-Identifier: Apache-2.0
// A worker of another protocol version: greets with a version one above this build's, then
// waits for the end of its input.
#include <cstdio>

#include "worker_process.h"
#include "worker_protocol.h"

int main() {
    using namespace vantor::ocr::protocol;
    const vantor::platform::TWorkerChannel channel = vantor::platform::TakeWorkerChannel();
    TWriter writer(TKind::Hello, 0);
    const std::vector<std::uint8_t>& hello = writer.Put(THello{kMagic, Version() + 1}).Frame();
    if (channel.Out < 0 ||
        !vantor::platform::WriteChannel(channel.Out, hello.data(), hello.size())) {
        return 1;
    }
    char rest[64];
    while (vantor::platform::ReadChannel(channel.In, rest, sizeof rest) > 0) {
    }
    return 0;
}
