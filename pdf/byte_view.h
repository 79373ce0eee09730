// SPDX-License-Identifier: Apache-2.0
// The bytes the PDF layer reads, held by the caller: made from any contiguous container of
// one-byte elements (std::span, std::vector, std::string, an array) or a pointer and a size.
//
// The layer's files that include the PDF library's headers build as C++17 under clang (its
// C++20 mode cannot compile those headers against Debian's standard library), so the layer's
// headers stay within C++17 and use this view where they would take a std::span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <utility>

namespace vantor::pdf {

struct TByteView {
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;

    TByteView() = default;
    TByteView(const void* Bytes, std::size_t Count) noexcept
        : Data(static_cast<const std::uint8_t*>(Bytes)), Size(Count) {}
    template <
        class TContainer,
        class TElement =
            std::remove_pointer_t<decltype(std::data(std::declval<const TContainer&>()))>,
        class = std::enable_if_t<sizeof(TElement) == 1 && !std::is_same_v<TContainer, TByteView>>>
    TByteView(const TContainer& Bytes) noexcept  // NOLINT: a view converts implicitly
        : Data(reinterpret_cast<const std::uint8_t*>(std::data(Bytes))), Size(std::size(Bytes)) {}

    const std::uint8_t* begin() const noexcept { return Data; }
    const std::uint8_t* end() const noexcept { return Data + Size; }
    bool empty() const noexcept { return Size == 0; }
};

}  // namespace vantor::pdf
