// SPDX-License-Identifier: Apache-2.0
// The one owner of a Win32 handle: closed with its owner. Null and INVALID_HANDLE_VALUE are
// both "no handle", as the API's functions return one or the other on failure.
#pragma once

#include "os/text_win32.h"

namespace vantor::platform {

class THandle final {
  public:
    THandle() = default;
    explicit THandle(HANDLE Handle) noexcept : FHandle(Handle) {}
    ~THandle() { Reset(); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;

    HANDLE Get() const noexcept { return FHandle; }
    // Closes the handle held and lets a Win32 call write a new one.
    HANDLE* Out() noexcept {
        Reset();
        return &FHandle;
    }
    explicit operator bool() const noexcept {
        return FHandle != nullptr && FHandle != INVALID_HANDLE_VALUE;
    }
    void Reset(HANDLE Handle = nullptr) noexcept {
        if (*this) {
            ::CloseHandle(FHandle);
        }
        FHandle = Handle;
    }

  private:
    HANDLE FHandle = nullptr;
};

}  // namespace vantor::platform
