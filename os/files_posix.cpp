// SPDX-License-Identifier: Apache-2.0
// The file subject's POSIX calls. A path is its bytes: it reaches the system unchanged.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "os/files_system.h"
#include "os/retry_posix.h"

namespace vantor::platform {

// A colon is an ordinary byte in a POSIX name, so no form is refused.
bool IsSupportedFormat(std::string_view) noexcept {
    return true;
}

// "/a/b.txt" gives "/a"; a bare "b.txt" gives the empty string, for which the caller skips its
// directory test.
std::string FolderOf(const std::string& FullPath) {
    return std::filesystem::path(FullPath).parent_path().string();
}

bool IsDirectory(const std::string& Path) noexcept {
    struct stat info {};
    return ::stat(Path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int StatusOf(const std::string& Path) noexcept {
    struct stat info {};
    return ::stat(Path.c_str(), &info) == 0 ? 0 : errno;
}

bool IsMissingError(int Status) noexcept {
    // ENOTDIR arises when a part before the last is no folder, as in "/a/file/x" where "file" is a
    // regular file.
    return Status == ENOENT || Status == ENOTDIR;
}

TInputFile::TInputFile(const std::string& FullPath) noexcept
    : FHandle(::open(FullPath.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat info {};
    // fstat runs only on a valid descriptor, so errno belongs to whichever call failed.
    if (FHandle < 0 || ::fstat(static_cast<int>(FHandle), &info) != 0) {
        FOpenError = errno;
        return;
    }
    // A folder opens read-only on POSIX; it is still no file to read.
    if (S_ISDIR(info.st_mode)) {
        FOpenError = EISDIR;
        return;
    }
    // Set only after both checks: a folder leaves a descriptor held while IsOpen is false.
    FOpen = true;
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        FSize = static_cast<std::uint64_t>(info.st_size);
    }
}

TInputFile::~TInputFile() {
    // Tests the descriptor rather than FOpen, so that a refused folder's descriptor is closed too.
    if (FHandle >= 0) {
        ::close(static_cast<int>(FHandle));
    }
}

std::int64_t TInputFile::Read(std::uint8_t* Buffer, std::size_t Size, int& Error) const noexcept {
    const ssize_t n =
        RetryOnInterrupt([&] { return ::read(static_cast<int>(FHandle), Buffer, Size); });
    if (n < 0) {
        Error = errno;
    }
    return n;
}

}  // namespace vantor::platform
