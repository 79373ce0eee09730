// SPDX-License-Identifier: Apache-2.0
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "os/retry_posix.h"
#include "tool/console.h"

namespace vantor::tool {

using platform::RetryOnInterrupt;

namespace {
// Writes to the standard streams and can lead them to /dev/null while keeping the original
// standard error reachable. SilenceStandardStreams puts a copy of that descriptor in this
// variable, which StandardErrorIsTerminal and WriteStandardError use from then on.
// WriteStandardOutput stays with descriptor 1.
std::atomic<int> standardError{STDERR_FILENO};

bool WriteAll(int Descriptor, std::string_view Text) noexcept {
    while (!Text.empty()) {
        const ssize_t n =
            RetryOnInterrupt([&] { return ::write(Descriptor, Text.data(), Text.size()); });
        if (n <= 0) {
            return false;
        }
        // One write may take only part of the text: after 4 of 10 bytes the loop goes on with the
        // other 6.
        Text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}
}  // namespace

void SilenceStandardStreams() noexcept {
    // The copy is numbered 3 or higher, so the dup2 calls below cannot overwrite it.
    const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved < 0 || null < 0) {
        // Diagnostics stay visible; nothing else changes.
        if (saved >= 0) {
            ::close(saved);
        }
        if (null >= 0) {
            ::close(null);
        }
        return;
    }
    standardError = saved;
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
}

bool NamesClosedStandardInput(std::string_view Name) noexcept {
    if (Name != "/dev/stdin" && Name != "/dev/fd/0" && Name != "/proc/self/fd/0") {
        return false;
    }
    // EBADF means that descriptor 0 is not open.
    return ::fcntl(STDIN_FILENO, F_GETFD) < 0 && errno == EBADF;
}

bool StandardErrorIsTerminal() noexcept {
    return ::isatty(standardError) == 1;
}

bool WriteStandardError(std::string_view Text) noexcept {
    return WriteAll(standardError, Text);
}

bool WriteStandardOutput(std::string_view Text) noexcept {
    return WriteAll(STDOUT_FILENO, Text);
}

}  // namespace vantor::tool
