// SPDX-License-Identifier: Apache-2.0
// The one owner of a POSIX file descriptor: closed with its owner, handed on by moving.
#pragma once

#include <unistd.h>

#include <utility>

namespace vantor::platform {

class TDescriptor final {
  public:
    TDescriptor() = default;
    explicit TDescriptor(int Descriptor) noexcept : FDescriptor(Descriptor) {}
    ~TDescriptor() { Reset(); }
    TDescriptor(TDescriptor&& Other) noexcept : FDescriptor(Other.Release()) {}
    TDescriptor& operator=(TDescriptor&& Other) noexcept {
        Reset(Other.Release());
        return *this;
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;

    int Get() const noexcept { return FDescriptor; }
    explicit operator bool() const noexcept { return FDescriptor >= 0; }
    // Closes the descriptor held and takes `Descriptor` instead.
    void Reset(int Descriptor = -1) noexcept {
        if (FDescriptor >= 0) {
            ::close(FDescriptor);
        }
        FDescriptor = Descriptor;
    }
    // Gives the descriptor up without closing it.
    int Release() noexcept { return std::exchange(FDescriptor, -1); }

  private:
    int FDescriptor = -1;
};

}  // namespace vantor::platform
