// SPDX-License-Identifier: Apache-2.0
// Shared bytes on Windows: none yet. Create answers null, so each worker receives the bytes
// over its channel and keeps a copy of its own; nothing ever arrives to be mapped.
#include "os/shared_bytes.h"

namespace vantor::platform {

std::shared_ptr<const TSharedBytes> TSharedBytes::Create(
    std::span<const std::uint8_t> /*Bytes*/) noexcept {
    return nullptr;
}

bool TSharedBytes::Supported() noexcept {
    return false;
}

TSharedBytes::~TSharedBytes() = default;

TReceivedHandle::~TReceivedHandle() = default;

TReceivedHandle& TReceivedHandle::operator=(TReceivedHandle&& Other) noexcept {
    FHandle = Other.FHandle;
    Other.FHandle = -1;
    return *this;
}

std::shared_ptr<const TMappedBytes> TMappedBytes::Map(const TReceivedHandle& /*Received*/,
                                                      std::uint64_t /*Size*/) noexcept {
    return nullptr;
}

TMappedBytes::~TMappedBytes() = default;

}  // namespace vantor::platform
