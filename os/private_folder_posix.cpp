// SPDX-License-Identifier: Apache-2.0
// The private folder on POSIX: made with mkdirat in a held base, held by a descriptor, reached
// by libraries through /proc/self/fd where the system has it, emptied with unlinkat.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "os/private_folder.h"
#include "os/private_folder_system.h"
#include "os/retry_posix.h"
#include "os/system_error.h"
#include "vantor/ocr/errors.h"

namespace vantor::platform::folder_system {

namespace {

constexpr char kPrefix[] = "vantor-ocr-";
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kAttempts = 100;

int Descriptor(std::intptr_t Handle) noexcept {
    return static_cast<int>(Handle);
}

std::string RandomName() {
    std::random_device random;
    std::string name = kPrefix;
    for (int i = 0; i < 6; ++i) {
        name += kLetters[random() % (sizeof kLetters - 1)];
    }
    return name;
}

bool SameFile(const struct stat& A, const struct stat& B) noexcept {
    return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

// Removes every entry of the folder held by `Folder`, through that descriptor; a folder
// inside is emptied first.
void RemoveEntries(int Folder, int Depth) noexcept {
    const int listed = ::openat(Folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) {
        return;
    }
    DIR* listing = ::fdopendir(listed);
    if (listing == nullptr) {
        ::close(listed);
        return;
    }
    std::vector<std::string> names;
    try {
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
    } catch (...) {
        // Out of memory: what was listed goes; the rest stays.
    }
    ::closedir(listing);
    for (const std::string& name : names) {
        if (::unlinkat(Folder, name.c_str(), 0) == 0 || errno != EISDIR || Depth > 8) {
            continue;
        }
        const int inner =
            ::openat(Folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner >= 0) {
            RemoveEntries(inner, Depth + 1);
            ::close(inner);
        }
        ::unlinkat(Folder, name.c_str(), AT_REMOVEDIR);
    }
}

}  // namespace

TBase TemporaryBase() {
    // TMPDIR as POSIX has it, else /tmp.
    const char* variable = std::getenv("TMPDIR");
    if (variable != nullptr && variable[0] == '/') {
        std::string path = variable;
        while (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        return {path, "TMPDIR"};
    }
    return {"/tmp", variable == nullptr ? "TMPDIR not set" : "TMPDIR not absolute"};
}

int OpenBase(const std::string& Path, std::intptr_t& Parent, bool& Shared) noexcept {
    // The base itself may be a link (/tmp often is); what lies in it is not followed.
    const int base =
        RetryOnInterrupt([&] { return ::open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (base < 0) {
        return errno;
    }
    struct stat status {};
    if (::fstat(base, &status) != 0) {
        const int error = errno;
        ::close(base);
        return error;
    }
    Shared = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0;
    Parent = base;
    return 0;
}

int MakeFolder(std::intptr_t Parent, const std::string&, std::string& Name, std::intptr_t& Handle,
               bool& Own) noexcept {
    try {
        int error = EEXIST;
        for (int attempt = 0; attempt < kAttempts && error == EEXIST; ++attempt) {
            Name = RandomName();
            error = ::mkdirat(Descriptor(Parent), Name.c_str(), 0700) == 0 ? 0 : errno;
        }
        if (error != 0) {
            return error;
        }
    } catch (...) {
        return ENOMEM;
    }
    // Opened by the name just made, never through a link: whatever is found must be a
    // folder of this user's that only this user may enter, or someone swapped it.
    const int folder = RetryOnInterrupt([&] {
        return ::openat(Descriptor(Parent), Name.c_str(),
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    if (folder < 0) {
        const int error = errno;
        Own = false;
        return error == ENOTDIR || error == ELOOP || error == ENOENT ? 0 : error;
    }
    // Its mode as asked, whatever the process's umask took away.
    ::fchmod(folder, 0700);
    struct stat status {};
    Own = ::fstat(folder, &status) == 0 && S_ISDIR(status.st_mode) &&
          status.st_uid == ::geteuid() && (status.st_mode & 07777) == 0700;
    if (!Own) {
        ::close(folder);
        return 0;
    }
    Handle = folder;
    return 0;
}

std::string NameInFolder(std::intptr_t Handle, const std::string& FolderPath,
                         const std::string& Name) {
    // The process's own link to the held folder: a rename or a swap of the folder's name
    // cannot redirect it. Without /proc, the name as made.
    const std::string held = "/proc/self/fd/" + std::to_string(Descriptor(Handle));
    struct stat viaLink {};
    struct stat viaHandle {};
    if (::stat(held.c_str(), &viaLink) == 0 && ::fstat(Descriptor(Handle), &viaHandle) == 0 &&
        SameFile(viaLink, viaHandle)) {
        return held + "/" + Name;
    }
    return FolderPath + "/" + Name;
}

void RemoveEmptyFolder(std::intptr_t Parent, const std::string& Name,
                       std::intptr_t Handle) noexcept {
    const int folder = Descriptor(Handle);
    struct stat held {};
    struct stat named {};
    if (Parent != kNoHandle && ::fstat(folder, &held) == 0 &&
        ::fstatat(Descriptor(Parent), Name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(held, named)) {
        ::unlinkat(Descriptor(Parent), Name.c_str(), AT_REMOVEDIR);
    }
}

void RemoveFolder(std::intptr_t Parent, const std::string&, const std::string& Name,
                  std::intptr_t& Handle) noexcept {
    RemoveEntries(Descriptor(Handle), 0);
    RemoveEmptyFolder(Parent, Name, Handle);
    ::close(Descriptor(Handle));
    Handle = kNoHandle;
}

void RemoveLeftFolder(const std::string& Path) noexcept {
    try {
        const std::size_t slash = Path.rfind('/');
        if (slash == std::string::npos) {
            return;
        }
        const std::string base = slash == 0 ? std::string("/") : Path.substr(0, slash);
        const std::string name = Path.substr(slash + 1);
        if (!name.starts_with(kPrefix)) {
            return;
        }
        const int parent = RetryOnInterrupt(
            [&] { return ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
        if (parent < 0) {
            return;
        }
        const int folder = RetryOnInterrupt([&] {
            return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        });
        struct stat status {};
        if (folder >= 0 && ::fstat(folder, &status) == 0 && S_ISDIR(status.st_mode) &&
            status.st_uid == ::geteuid() && (status.st_mode & 07777) == 0700) {
            // The collected files are FIFOs: whatever else is there is not this library's.
            const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
            if (listing != nullptr) {
                std::vector<std::string> fifos;
                while (const dirent* entry = ::readdir(listing)) {
                    struct stat file {};
                    if (::fstatat(folder, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISFIFO(file.st_mode)) {
                        fifos.emplace_back(entry->d_name);
                    }
                }
                ::closedir(listing);
                for (const std::string& fifo : fifos) {
                    ::unlinkat(folder, fifo.c_str(), 0);
                }
            } else if (listed >= 0) {
                ::close(listed);
            }
            RemoveEmptyFolder(parent, name, folder);
        }
        if (folder >= 0) {
            ::close(folder);
        }
        ::close(parent);
    } catch (...) {
        // Out of memory: the folder stays.
    }
}

void CloseHandle(std::intptr_t Handle) noexcept {
    if (Handle != kNoHandle) {
        ::close(Descriptor(Handle));
    }
}

}  // namespace vantor::platform::folder_system
