// SPDX-License-Identifier: Apache-2.0
#include "engine/core/kept_tiff_pages.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vantor::ocr {

namespace {

// Walks remembered: a few, so that the pages of bytes no longer in use are let go of soon.
constexpr std::size_t kRemembered = 8;

struct TRemembered {
    // Not owning: remembering a walk must not keep the bytes alive. The weak pointer keeps
    // their control block, so no later object can take its place while it is remembered.
    std::weak_ptr<const void> Owner;
    const void* Bytes = nullptr;
    std::shared_ptr<const TTiffPages> Pages;

    bool Holds(const std::shared_ptr<const void>& Kept) const noexcept {
        return Bytes == Kept.get() && !Owner.owner_before(Kept) && !Kept.owner_before(Owner);
    }
};

struct TWalks {
    std::mutex Lock;
    // The most recently used first.
    std::array<TRemembered, kRemembered> Remembered;
};

TWalks& Walks() {
    static TWalks walks;
    return walks;
}

}  // namespace

std::shared_ptr<const TTiffPages> KeptTiffPages(std::span<const std::uint8_t> Bytes,
                                                const std::shared_ptr<const void>& Owner) {
    TWalks& walks = Walks();
    {
        const std::lock_guard lock(walks.Lock);
        for (auto it = walks.Remembered.begin(); it != walks.Remembered.end(); ++it) {
            if (it->Owner.expired()) {
                *it = {};
            } else if (it->Holds(Owner)) {
                std::rotate(walks.Remembered.begin(), it, std::next(it));
                return walks.Remembered.front().Pages;
            }
        }
    }
    std::optional<TTiffPages> walk = ReadTiffPages(Bytes);
    auto pages = std::make_shared<const TTiffPages>(walk ? std::move(*walk) : TTiffPages{});
    // In the place of bytes no longer alive, or of the walk used longest ago.
    const std::lock_guard lock(walks.Lock);
    auto slot = std::find_if(walks.Remembered.begin(), walks.Remembered.end(),
                             [](const TRemembered& Walk) { return Walk.Owner.expired(); });
    if (slot == walks.Remembered.end()) {
        slot = std::prev(slot);
    }
    std::rotate(walks.Remembered.begin(), slot, std::next(slot));
    walks.Remembered.front() = {Owner, Owner.get(), pages};
    return pages;
}

}  // namespace vantor::ocr
