// SPDX-License-Identifier: Apache-2.0
// One shared copy of kept bytes for all the workers of this process: the isolated engines that
// load the same kept bytes hand their workers the same copy, made by the first of them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "engine/core/engine_back_end.h"
#include "os/shared_bytes.h"

namespace vantor::ocr::isolated {

// The shared copy of `Bytes`, which `Owner` owns: the one an engine holds for the same owner,
// else a new one. Null where the platform shares no memory or the copy cannot be made. The
// copy lives as long as an engine holds it, never because it was made. Thread-safe.
std::shared_ptr<const platform::TSharedBytes> SharedCopyOf(std::span<const std::uint8_t> Bytes,
                                                           const TBytesOwner& Owner);

}  // namespace vantor::ocr::isolated
