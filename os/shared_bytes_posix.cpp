// SPDX-License-Identifier: Apache-2.0
// Shared bytes on POSIX: a Linux memory file, written once and sealed so that neither its
// size nor its contents can change afterwards; a worker that maps it can trust both.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>

#include "os/descriptor_posix.h"
#include "os/retry_posix.h"
#include "os/shared_bytes.h"

namespace vantor::platform {

namespace {

constexpr int kSeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

}  // namespace

std::shared_ptr<const TSharedBytes> TSharedBytes::Create(
    std::span<const std::uint8_t> Bytes) noexcept {
    TDescriptor file(::memfd_create("vantor-ocr-shared-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!file || ::ftruncate(file.Get(), static_cast<off_t>(Bytes.size())) != 0) {
        return nullptr;
    }
    // Written, not mapped: the copy's pages are the memory file's, never this process's own.
    for (std::size_t at = 0; at < Bytes.size();) {
        const std::size_t chunk = std::min<std::size_t>(Bytes.size() - at, std::size_t{1} << 30);
        const ssize_t written = RetryOnInterrupt(
            [&] { return ::pwrite(file.Get(), Bytes.data() + at, chunk, static_cast<off_t>(at)); });
        if (written <= 0) {
            return nullptr;  // no room in the memory file system
        }
        at += static_cast<std::size_t>(written);
    }
    if (::fcntl(file.Get(), F_ADD_SEALS, kSeals) != 0) {
        return nullptr;
    }
    try {
        return std::shared_ptr<const TSharedBytes>(new TSharedBytes(file.Release(), Bytes.size()));
    } catch (...) {
        return nullptr;
    }
}

bool TSharedBytes::Supported() noexcept {
    return true;
}

TSharedBytes::~TSharedBytes() {
    ::close(FHandle);
}

TReceivedHandle::~TReceivedHandle() {
    if (FHandle >= 0) {
        ::close(FHandle);
    }
}

TReceivedHandle& TReceivedHandle::operator=(TReceivedHandle&& Other) noexcept {
    if (this != &Other) {
        if (FHandle >= 0) {
            ::close(FHandle);
        }
        FHandle = Other.FHandle;
        Other.FHandle = -1;
    }
    return *this;
}

std::shared_ptr<const TMappedBytes> TMappedBytes::Map(const TReceivedHandle& Received,
                                                      std::uint64_t Size) noexcept {
    struct stat status {};
    // Sealed against shrinking, a mapping never reaches past the end of the file (no SIGBUS).
    if (!Received || ::fstat(Received.Get(), &status) != 0 || status.st_size < 0 ||
        static_cast<std::uint64_t>(status.st_size) < Size ||
        (::fcntl(Received.Get(), F_GET_SEALS) & kSeals) != kSeals) {
        return nullptr;
    }
    void* const mapped =
        Size == 0 ? MAP_FAILED : ::mmap(nullptr, Size, PROT_READ, MAP_SHARED, Received.Get(), 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(mapped), Size);
    try {
        return std::shared_ptr<const TMappedBytes>(new TMappedBytes(bytes));
    } catch (...) {
        ::munmap(mapped, Size);
        return nullptr;
    }
}

TMappedBytes::~TMappedBytes() {
    ::munmap(const_cast<std::uint8_t*>(FBytes.data()), FBytes.size());
}

}  // namespace vantor::platform
