// SPDX-License-Identifier: Apache-2.0
#include "engine/isolated/shared_copies.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace vantor::ocr::isolated {

namespace {

struct TCopy {
    // Neither owning: the bytes and their copy go when their last user lets go. The weak
    // pointer keeps the owner's control block, so no later object can take its place.
    std::weak_ptr<const void> Owner;
    const void* Bytes = nullptr;
    std::weak_ptr<const platform::TSharedBytes> Copy;
};

struct TCopies {
    std::mutex Lock;
    std::vector<TCopy> Held;
};

TCopies& Copies() {
    static TCopies copies;
    return copies;
}

}  // namespace

std::shared_ptr<const platform::TSharedBytes> SharedCopyOf(std::span<const std::uint8_t> Bytes,
                                                           const TBytesOwner& Owner) {
    TCopies& copies = Copies();
    // Made under the lock: the engines of a pool that start on the same file at once wait for
    // one copy instead of making one each.
    const std::lock_guard lock(copies.Lock);
    std::erase_if(copies.Held, [](const TCopy& Copy) { return Copy.Copy.expired(); });
    const auto held = std::find_if(copies.Held.begin(), copies.Held.end(), [&](const TCopy& Copy) {
        return Copy.Bytes == Owner.get() && !Copy.Owner.owner_before(Owner) &&
               !Owner.owner_before(Copy.Owner);
    });
    if (held != copies.Held.end()) {
        if (auto copy = held->Copy.lock()) {
            return copy;
        }
    }
    auto copy = platform::TSharedBytes::Create(Bytes);
    if (copy) {
        copies.Held.push_back({Owner, Owner.get(), copy});
    }
    return copy;
}

}  // namespace vantor::ocr::isolated
