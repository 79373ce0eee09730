// SPDX-License-Identifier: Apache-2.0
// Both ends of a POSIX pipe, each closed on every path that does not hand it on.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace vantor::test {

class TPipe final {
  public:
    // Both ends close on exec: a child gets an end only where it is duplicated for it.
    TPipe() {
        if (::pipe2(FEnds.data(), O_CLOEXEC) != 0) {
            throw std::system_error(errno, std::generic_category(), "pipe2");
        }
    }
    ~TPipe() {
        CloseRead();
        CloseWrite();
    }
    TPipe(const TPipe&) = delete;
    TPipe& operator=(const TPipe&) = delete;

    int Read() const noexcept { return FEnds[0]; }
    int Write() const noexcept { return FEnds[1]; }
    void CloseRead() noexcept { Close(FEnds[0]); }
    void CloseWrite() noexcept { Close(FEnds[1]); }

  private:
    static void Close(int& Fd) noexcept {
        if (Fd >= 0) {
            ::close(Fd);
            Fd = -1;
        }
    }
    std::array<int, 2> FEnds{-1, -1};
};

}  // namespace vantor::test
