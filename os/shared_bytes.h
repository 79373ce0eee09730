// SPDX-License-Identifier: Apache-2.0
// Bytes held once for several processes: the starter makes a sealed, read-only copy of a file's
// bytes, hands the same copy to each of its workers over their channels, and each worker maps
// it instead of receiving the bytes and keeping a copy of its own.
//
// Linux: a memory file (memfd) sealed against any change, sent as an attached descriptor.
// Elsewhere nothing is shared (Create answers null) and the bytes travel as they always did.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace vantor::platform {

// The starter's copy. Read-only once made; safe to share between threads.
class TSharedBytes final {
  public:
    // A sealed copy of `Bytes`; null where the platform shares no memory or the copy cannot be
    // made (no memory for it: the caller sends the bytes instead).
    static std::shared_ptr<const TSharedBytes> Create(std::span<const std::uint8_t> Bytes) noexcept;
    ~TSharedBytes();
    TSharedBytes(const TSharedBytes&) = delete;
    TSharedBytes& operator=(const TSharedBytes&) = delete;

    // Whether this platform makes shared copies at all.
    static bool Supported() noexcept;

    std::uint64_t Size() const noexcept { return FSize; }
    // What TWorkerProcess::Write attaches to a write (a descriptor on POSIX).
    int Handle() const noexcept { return FHandle; }

  private:
    TSharedBytes(int Handle, std::uint64_t Size) noexcept : FHandle(Handle), FSize(Size) {}

    int FHandle;
    std::uint64_t FSize;
};

// A handle that came over the channel with a frame: closed with its owner unless mapped.
class TReceivedHandle final {
  public:
    TReceivedHandle() = default;
    explicit TReceivedHandle(int Handle) noexcept : FHandle(Handle) {}
    ~TReceivedHandle();
    TReceivedHandle(TReceivedHandle&& Other) noexcept : FHandle(Other.FHandle) {
        Other.FHandle = -1;
    }
    TReceivedHandle& operator=(TReceivedHandle&& Other) noexcept;
    TReceivedHandle(const TReceivedHandle&) = delete;
    TReceivedHandle& operator=(const TReceivedHandle&) = delete;

    explicit operator bool() const noexcept { return FHandle >= 0; }
    int Get() const noexcept { return FHandle; }

  private:
    int FHandle = -1;
};

// The worker's read-only view of shared bytes; unmapped with its owner.
class TMappedBytes final {
  public:
    // Maps the `Size` (> 0) bytes that `Received` holds. Null when it holds fewer, can still
    // change or cannot be mapped.
    static std::shared_ptr<const TMappedBytes> Map(const TReceivedHandle& Received,
                                                   std::uint64_t Size) noexcept;
    ~TMappedBytes();
    TMappedBytes(const TMappedBytes&) = delete;
    TMappedBytes& operator=(const TMappedBytes&) = delete;

    std::span<const std::uint8_t> Bytes() const noexcept { return FBytes; }

  private:
    explicit TMappedBytes(std::span<const std::uint8_t> Bytes) noexcept : FBytes(Bytes) {}

    std::span<const std::uint8_t> FBytes;
};

}  // namespace vantor::platform
