// SPDX-License-Identifier: Apache-2.0
// The output file's POSIX calls. A path is its bytes: it reaches the system unchanged.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "output_file_system.h"

namespace vantor::tool::output_system {

namespace {

namespace fs = std::filesystem;

// How many links the system itself follows before it gives up.
constexpr int kMaxLinks = 40;

bool IsNumber(const std::string& text) noexcept {
    return !text.empty() && text.size() < 10 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

// The descriptor that `path` names when it lies in this process's own descriptor folder
// (/proc/<pid>/fd, also reached as /proc/self/fd, /dev/fd or a thread's /proc/.../task/.../fd).
std::optional<int> DescriptorOf(const fs::path& path) {
    const std::string name = path.filename().string();
    if (!IsNumber(name)) {
        return std::nullopt;
    }
    char* real = ::realpath(path.parent_path().c_str(), nullptr);
    if (real == nullptr) {
        return std::nullopt;
    }
    const fs::path folder(real);
    std::free(real);
    const fs::path own = fs::path("/proc") / std::to_string(::getpid());
    const bool isOwn = folder == own / "fd" || (folder.filename() == "fd" &&
                                                folder.parent_path().parent_path() == own / "task");
    if (!isOwn) {
        return std::nullopt;
    }
    return std::stoi(name);
}

// Follows `path`'s last component through links, as opening it would, and stops early at a
// name of one of the process's descriptors, whose link points at no file name.
fs::path FollowLinks(fs::path path, std::optional<int>& descriptor) {
    for (int depth = 0; depth < kMaxLinks; ++depth) {
        descriptor = DescriptorOf(path);
        if (descriptor) {
            return path;
        }
        std::error_code error;
        if (!fs::is_symlink(path, error)) {
            return path;
        }
        const fs::path next = fs::read_symlink(path, error);
        if (error) {
            return path;
        }
        path = (next.is_absolute() ? next : path.parent_path() / next).lexically_normal();
    }
    return path;
}

bool MayWrite(const std::string& path, int mode) noexcept {
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

// The group a new file in `folder` gets: the folder's where it passes its group on.
gid_t NewFileGroup(const struct stat& folder) noexcept {
    return (folder.st_mode & S_ISGID) != 0 ? folder.st_gid : ::getegid();
}

bool HasAccessList(const std::string& path) noexcept {
    return ::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0;
}

int Retrying(auto call) noexcept {
    for (;;) {
        if (call() == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

}  // namespace

int KeepNamedDescriptor(const std::string& fileName, int& error) noexcept {
    error = 0;
    try {
        std::optional<int> descriptor;
        FollowLinks(fs::path(fileName), descriptor);
        if (!descriptor) {
            return -1;
        }
        const int flags = ::fcntl(*descriptor, F_GETFL);
        if (flags < 0) {
            // Not open: opening the name would find nothing there.
            error = ENOENT;
            return -1;
        }
        if ((flags & O_ACCMODE) == O_RDONLY) {
            // Not for writing: opening the name for writing decides, as it would anyway.
            return -1;
        }
        const int kept = ::fcntl(*descriptor, F_DUPFD_CLOEXEC, 3);
        if (kept < 0) {
            error = errno;
        }
        return kept;
    } catch (...) {
        error = ENOMEM;
        return -1;
    }
}

void ReleaseDescriptor(int descriptor) noexcept {
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}

TTarget Examine(const std::string& fullPath) {
    std::optional<int> descriptor;
    const fs::path path = FollowLinks(fs::path(fullPath), descriptor);
    TTarget target{path.string(), false, false};
    if (descriptor) {
        return target;
    }
    const std::string folder = path.parent_path().string();
    struct stat file {};
    struct stat directory {};
    if (::stat(target.Path.c_str(), &file) != 0) {
        // Nothing there yet: creating the file anew is what opening it would do. Any other
        // failure is for opening the name to report.
        target.Replaceable = errno == ENOENT;
        return target;
    }
    target.Exists = true;
    // Only a plain file that replacing would give back exactly as it was: the same one name,
    // owner, group, mode and access list, and that the user may write, in a folder the user
    // may write.
    target.Replaceable = S_ISREG(file.st_mode) && file.st_nlink == 1 &&
                         file.st_uid == ::geteuid() && MayWrite(target.Path, W_OK) &&
                         ::stat(folder.c_str(), &directory) == 0 && MayWrite(folder, W_OK | X_OK) &&
                         file.st_gid == NewFileGroup(directory) && !HasAccessList(target.Path);
    return target;
}

TWriteFile::TWriteFile() noexcept : FHandle(-1) {}

TWriteFile::~TWriteFile() {
    Close();
}

int TWriteFile::CreateBeside(const TTarget& target, std::string& temporaryPath) noexcept {
    static std::atomic<unsigned> counter{0};
    try {
        const fs::path path(target.Path);
        // A hidden name beside the file, unique to this process and call.
        std::string name = ".";
        name += path.filename().string();
        name += '.';
        name += std::to_string(::getpid());
        name += '.';
        name += std::to_string(counter.fetch_add(1));
        name += ".tmp";
        temporaryPath = (path.parent_path() / name).string();
    } catch (...) {
        return ENOMEM;
    }
    struct stat existing {};
    const bool exists = target.Exists && ::stat(target.Path.c_str(), &existing) == 0;
    // Created like the file itself (0666 less the umask); an existing file keeps its mode.
    FHandle = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (FHandle < 0) {
        return errno;
    }
    FOwned = true;
    if (exists && ::fchmod(static_cast<int>(FHandle), existing.st_mode & 07777) != 0) {
        const int error = errno;
        Close();
        Remove(temporaryPath);
        return error;
    }
    return 0;
}

int TWriteFile::OpenInPlace(const std::string& path) noexcept {
    // No truncation by the open itself: only a plain file is emptied, never a device.
    FHandle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (FHandle < 0) {
        return errno;
    }
    FOwned = true;
    struct stat info {};
    if (::fstat(static_cast<int>(FHandle), &info) != 0) {
        return errno;
    }
    if (S_ISREG(info.st_mode)) {
        return Retrying([&] { return ::ftruncate(static_cast<int>(FHandle), 0); });
    }
    return 0;
}

void TWriteFile::Borrow(int descriptor) noexcept {
    FHandle = descriptor;
    FOwned = false;
}

int TWriteFile::WriteAll(std::span<const std::uint8_t> content) const noexcept {
    while (!content.empty()) {
        const ssize_t n = ::write(static_cast<int>(FHandle), content.data(), content.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : ENOSPC;
        }
        content = content.subspan(static_cast<std::size_t>(n));
    }
    return 0;
}

int TWriteFile::Flush() const noexcept {
    return ::fsync(static_cast<int>(FHandle)) == 0 ? 0 : errno;
}

int TWriteFile::Close() noexcept {
    const int handle = static_cast<int>(FHandle);
    const bool owned = FOwned;
    FHandle = -1;
    FOwned = false;
    if (!owned || handle < 0) {
        return 0;
    }
    return ::close(handle) == 0 ? 0 : errno;
}

int Rename(const std::string& temporaryPath, const std::string& targetPath) noexcept {
    return ::rename(temporaryPath.c_str(), targetPath.c_str()) == 0 ? 0 : errno;
}

void Remove(const std::string& temporaryPath) noexcept {
    ::unlink(temporaryPath.c_str());
}

}  // namespace vantor::tool::output_system
