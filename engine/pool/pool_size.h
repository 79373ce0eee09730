// SPDX-License-Identifier: Apache-2.0
// How many workers the memory holds for a file's pages.
#pragma once

#include <cstdint>

namespace vantor::ocr {

// What one worker is given room for by default: Tesseract with two languages and a large page.
inline constexpr std::uint64_t kMemoryPerWorker = 400ULL << 20;
// What a page costs a worker beyond that, per pixel: the page decoded at 32 bits, and
// Tesseract's grey and binary images of it.
inline constexpr std::uint64_t kBytesPerPagePixel = 6;

// The most workers that `Available` bytes hold, at least 1: a file of `FileBytes` once (the
// copy the workers share) or in each worker where nothing is `Shared` (the bytes it receives
// and the copy it keeps), and in each worker its Tesseract and a page of `PagePixels`.
unsigned WorkersMemoryHolds(std::uint64_t Available, std::uint64_t FileBytes,
                            std::uint64_t PagePixels, bool Shared) noexcept;

}  // namespace vantor::ocr
