// Files and paths on POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

#include "files.h"
#include "platform.h"
#include "system_error.h"
#include "vantor/ocr/errors.h"

namespace vantor::platform {

namespace {

// Closes a descriptor on every path.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) noexcept : FFd(fd) {}
    ~FileDescriptor() {
        if (FFd >= 0) {
            ::close(FFd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const noexcept { return FFd; }
    // Closes now and reports the close's own error (0 when none).
    int Close() noexcept {
        const int result = ::close(FFd);
        FFd = -1;
        return result == 0 ? 0 : errno;
    }

  private:
    int FFd;
};

std::string CannotCreate(const std::string& fullPath, int error) {
    std::string message = "Cannot create file \"" + fullPath + "\"";
    if (error != 0) {
        message += ". " + SystemErrorText(error);
    }
    return message;
}

}  // namespace

void ReplaceFileContent(const std::string& fileName, std::span<const std::uint8_t> content) {
    const std::string full = FullPath(fileName);
    std::filesystem::path target(full);
    // Replacing a link would cut it; the file it points to, existing yet or not, is what gets
    // the new content. Links are followed as the system would, up to its nesting limit.
    std::error_code error;
    for (int depth = 0; depth < 40 && std::filesystem::is_symlink(target, error); ++depth) {
        const std::filesystem::path next = std::filesystem::read_symlink(target, error);
        if (error) {
            break;
        }
        target = (next.is_absolute() ? next : target.parent_path() / next).lexically_normal();
    }

    // A hidden name beside the file, unique to this process and call.
    static std::atomic<unsigned> counter{0};
    std::string name = ".";
    name += target.filename().string();
    name += '.';
    name += std::to_string(::getpid());
    name += '.';
    name += std::to_string(counter.fetch_add(1));
    name += ".tmp";
    const std::filesystem::path temporary = target.parent_path() / name;
    // Created like the file itself (0666 less the umask); an existing file keeps its mode.
    FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file.Get() < 0) {
        throw ocr::EFCreateError(CannotCreate(full, errno));
    }
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        ::fchmod(file.Get(), existing.st_mode & 07777);
    }

    auto fail = [&](auto exception) {
        ::unlink(temporary.c_str());
        throw exception;
    };
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(file.Get(), content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            fail(
                ocr::EWriteError("Stream write error: " + SystemErrorText(n < 0 ? errno : ENOSPC)));
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(file.Get()) != 0) {
        fail(ocr::EWriteError("Stream write error: " + SystemErrorText(errno)));
    }
    if (const int closeError = file.Close(); closeError != 0) {
        fail(ocr::EWriteError("Stream write error: " + SystemErrorText(closeError)));
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        fail(ocr::EFCreateError(CannotCreate(full, errno)));
    }
}

}  // namespace vantor::platform
