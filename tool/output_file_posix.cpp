// SPDX-License-Identifier: Apache-2.0
// The output file's POSIX calls. A path is its bytes: it reaches the system unchanged.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>

#include "os/retry_posix.h"
#include "tool/output_file_system.h"

namespace vantor::tool::output_system {

namespace {

namespace fs = std::filesystem;

// How many links the system itself follows before it gives up.
constexpr int kMaxLinks = 40;

bool IsNumber(const std::string& Text) noexcept {
    return !Text.empty() && Text.size() < 10 &&
           Text.find_first_not_of("0123456789") == std::string::npos;
}

// The descriptor that `Path` names when it lies in this process's own descriptor folder
// (/proc/<pid>/fd, also reached as /proc/self/fd, /dev/fd or a thread's /proc/.../task/.../fd).
std::optional<int> DescriptorOf(const fs::path& Path) {
    const std::string name = Path.filename().string();
    if (!IsNumber(name)) {
        return std::nullopt;
    }
    char* real = ::realpath(Path.parent_path().c_str(), nullptr);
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

// Follows `Path`'s last component through links, as opening it would, and stops early at a
// name of one of the process's descriptors, whose link points at no file name.
fs::path FollowLinks(fs::path Path, std::optional<int>& Descriptor) {
    for (int depth = 0; depth < kMaxLinks; ++depth) {
        Descriptor = DescriptorOf(Path);
        if (Descriptor) {
            return Path;
        }
        std::error_code error;
        if (!fs::is_symlink(Path, error)) {
            return Path;
        }
        const fs::path next = fs::read_symlink(Path, error);
        if (error) {
            return Path;
        }
        // Joined, not folded: ".." after a link is the kernel's to resolve.
        Path = next.is_absolute() ? next : Path.parent_path() / next;
    }
    return Path;
}

bool MayWrite(const std::string& Path, int Mode) noexcept {
    return ::faccessat(AT_FDCWD, Path.c_str(), Mode, AT_EACCESS) == 0;
}

// The group a new file in `Folder` gets: the folder's where it passes its group on.
gid_t NewFileGroup(const struct stat& Folder) noexcept {
    return (Folder.st_mode & S_ISGID) != 0 ? Folder.st_gid : ::getegid();
}

bool HasAccessList(const std::string& Path) noexcept {
    return ::getxattr(Path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0;
}

// The folder a name lies in, as the system is to be given it.
fs::path FolderOf(const fs::path& Path) {
    return Path.has_parent_path() ? Path.parent_path() : fs::path(".");
}

// The temporary files that an interrupting signal removes before it ends the process: one
// slot for each file being written, as the many-file form writes one per worker at once. A
// slot's name is complete before its folder is published, and its folder is withdrawn before
// the slot is given up. A write past kCleanupSlots at once is not removed by a signal.
constexpr int kInterruptingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kCleanupSlots = 256;
struct TCleanupSlot {
    std::atomic<int> Folder{-1};
    char Name[64];
};
TCleanupSlot gCleanup[kCleanupSlots];
std::mutex gCleanupLock;  // held while slots are taken or given up
std::size_t gArmed = 0;   // slots taken
struct sigaction gPreviousActions[std::size(kInterruptingSignals)];
bool gHandled[std::size(kInterruptingSignals)];

void RemoveTemporariesAndDie(int Signal) {
    for (const TCleanupSlot& slot : gCleanup) {
        const int folder = slot.Folder.load();
        if (folder >= 0) {
            ::unlinkat(folder, slot.Name, 0);
        }
    }
    // The action was reset to the default on entry: the signal now ends the process as it
    // would have.
    ::raise(Signal);
}

// Signals the user left at their default get the cleanup while any file is being written;
// ignored or handled ones keep their handling.
void ArmCleanup(int Folder, const std::string& Name) noexcept {
    const std::lock_guard lock(gCleanupLock);
    TCleanupSlot* const slot = std::find_if(std::begin(gCleanup), std::end(gCleanup),
                                            [](const TCleanupSlot& S) { return S.Folder < 0; });
    if (slot == std::end(gCleanup) || Name.size() >= sizeof slot->Name) {
        return;
    }
    std::memcpy(slot->Name, Name.c_str(), Name.size() + 1);
    slot->Folder.store(Folder);
    if (gArmed++ > 0) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndDie;
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kInterruptingSignals); ++i) {
        struct sigaction current {};
        gHandled[i] = ::sigaction(kInterruptingSignals[i], nullptr, &current) == 0 &&
                      current.sa_handler == SIG_DFL &&
                      ::sigaction(kInterruptingSignals[i], &action, &gPreviousActions[i]) == 0;
    }
}

// The file `Name` needs no cleanup any more; the last one gives the signals back.
void DisarmCleanup(const std::string& Name) noexcept {
    const std::lock_guard lock(gCleanupLock);
    for (TCleanupSlot& slot : gCleanup) {
        if (slot.Folder >= 0 && Name == slot.Name) {
            slot.Folder.store(-1);
            if (--gArmed > 0) {
                return;
            }
            for (std::size_t i = 0; i < std::size(kInterruptingSignals); ++i) {
                if (gHandled[i]) {
                    ::sigaction(kInterruptingSignals[i], &gPreviousActions[i], nullptr);
                    gHandled[i] = false;
                }
            }
            return;
        }
    }
}

// 0, or the error of a call that failed for another reason than an interruption.
int Retrying(auto Call) noexcept {
    return platform::RetryOnInterrupt(Call) == 0 ? 0 : errno;
}

}  // namespace

int KeepNamedDescriptor(const std::string& FileName, int& Error) noexcept {
    Error = 0;
    try {
        std::optional<int> descriptor;
        FollowLinks(fs::path(FileName), descriptor);
        if (!descriptor) {
            return -1;
        }
        const int flags = ::fcntl(*descriptor, F_GETFL);
        if (flags < 0) {
            // Not open: opening the name would find nothing there.
            Error = ENOENT;
            return -1;
        }
        if ((flags & O_ACCMODE) == O_RDONLY) {
            // Not for writing: opening the name for writing decides, as it would anyway.
            return -1;
        }
        const int kept = ::fcntl(*descriptor, F_DUPFD_CLOEXEC, 3);
        if (kept < 0) {
            Error = errno;
        }
        return kept;
    } catch (...) {
        Error = ENOMEM;
        return -1;
    }
}

void ReleaseDescriptor(int Descriptor) noexcept {
    if (Descriptor >= 0) {
        ::close(Descriptor);
    }
}

void LetFileSizeLimitFailWrites() noexcept {
    ::signal(SIGXFSZ, SIG_IGN);
}

TTarget Examine(const std::string& Name) {
    std::optional<int> descriptor;
    const fs::path path = FollowLinks(fs::path(Name), descriptor);
    TTarget target{path.string(), false, false};
    if (descriptor) {
        return target;
    }
    const std::string folder = FolderOf(path).string();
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

TWriteFile::TWriteFile() noexcept : FHandle(-1), FFolder(-1) {}

TWriteFile::~TWriteFile() {
    Close();
    RemoveTemporary();
}

int TWriteFile::CreateBeside(const TTarget& Target) noexcept {
    static std::atomic<unsigned> counter{0};
    try {
        const fs::path path(Target.Path);
        FTarget = path.filename().string();
        // A hidden name of its own, short whatever the target's: it fits wherever that does.
        FTemporary = ".vantor-ocr-" + std::to_string(::getpid()) + "-" +
                     std::to_string(counter.fetch_add(1)) + ".tmp";
        // Named from the folder, so that no path grows longer than the target's.
        FFolder = ::open(FolderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } catch (...) {
        FTemporary.clear();
        return ENOMEM;
    }
    if (FFolder < 0) {
        FTemporary.clear();
        return errno;
    }
    const int folder = static_cast<int>(FFolder);
    struct stat existing {};
    const bool exists = Target.Exists && ::fstatat(folder, FTarget.c_str(), &existing, 0) == 0;
    ArmCleanup(folder, FTemporary);
    // Created like the file itself (0666 less the umask); an existing file keeps its mode.
    FHandle = ::openat(folder, FTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (FHandle < 0) {
        const int error = errno;
        DisarmCleanup(FTemporary);
        FTemporary.clear();
        return error;
    }
    FOwned = true;
    if (exists && ::fchmod(static_cast<int>(FHandle), existing.st_mode & 07777) != 0) {
        const int error = errno;
        Close();
        RemoveTemporary();
        return error;
    }
    return 0;
}

int TWriteFile::PlaceOverTarget() noexcept {
    const int folder = static_cast<int>(FFolder);
    if (::renameat(folder, FTemporary.c_str(), folder, FTarget.c_str()) != 0) {
        return errno;
    }
    DisarmCleanup(FTemporary);
    FTemporary.clear();
    ::close(folder);
    FFolder = -1;
    return 0;
}

void TWriteFile::RemoveTemporary() noexcept {
    if (FFolder < 0) {
        return;
    }
    const int folder = static_cast<int>(FFolder);
    if (!FTemporary.empty()) {
        ::unlinkat(folder, FTemporary.c_str(), 0);
        DisarmCleanup(FTemporary);
        FTemporary.clear();
    }
    ::close(folder);
    FFolder = -1;
}

int TWriteFile::OpenInPlace(const std::string& Path) noexcept {
    // Nothing is emptied here: the old content stays until the new has room (Reserve).
    FHandle = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (FHandle < 0) {
        return errno;
    }
    FOwned = true;
    return 0;
}

void TWriteFile::Borrow(int Descriptor) noexcept {
    FHandle = Descriptor;
    FOwned = false;
}

namespace {

// Whether an open descriptor is a plain disk file; its error when it cannot tell.
int IsPlainFile(int Descriptor, bool& Plain) noexcept {
    struct stat info {};
    if (::fstat(Descriptor, &info) != 0) {
        return errno;
    }
    Plain = S_ISREG(info.st_mode);
    return 0;
}

}  // namespace

int TWriteFile::Reserve(std::uint64_t Size) noexcept {
    bool plain = false;
    if (const int error = IsPlainFile(static_cast<int>(FHandle), plain);
        error != 0 || !plain || Size == 0) {
        return error;
    }
    // The system call itself: its C library wrapper would emulate it by reading the file,
    // which a descriptor open for writing cannot.
    const int result = Retrying(
        [&] { return ::fallocate(static_cast<int>(FHandle), 0, 0, static_cast<off_t>(Size)); });
    // A file system that cannot reserve room writes as it can.
    return result == EOPNOTSUPP || result == ENOSYS ? 0 : result;
}

int TWriteFile::Truncate(std::uint64_t Size) noexcept {
    bool plain = false;
    if (const int error = IsPlainFile(static_cast<int>(FHandle), plain); error != 0 || !plain) {
        return error;
    }
    return Retrying(
        [&] { return ::ftruncate(static_cast<int>(FHandle), static_cast<off_t>(Size)); });
}

int TWriteFile::WriteAll(std::span<const std::uint8_t> Content) const noexcept {
    while (!Content.empty()) {
        const ssize_t n = platform::RetryOnInterrupt(
            [&] { return ::write(static_cast<int>(FHandle), Content.data(), Content.size()); });
        if (n <= 0) {
            return n < 0 ? errno : ENOSPC;
        }
        Content = Content.subspan(static_cast<std::size_t>(n));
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

}  // namespace vantor::tool::output_system
