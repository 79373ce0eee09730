// POSIX implementation of the platform layer (Linux first).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "elf_needed_posix.h"
#include "platform.h"
#include "utf8.h"
#include "vantor/ocr/errors.h"

namespace vantor::platform {

namespace {

bool HasNul(const std::string& path) noexcept {
    return path.find('\0') != std::string::npos;
}

// Trailing white space and full stops go, as from every system text.
std::string TrimSystemText(std::string text) {
    while (!text.empty() &&
           (static_cast<unsigned char>(text.back()) <= 0x20 || text.back() == '.')) {
        text.pop_back();
    }
    return text;
}

std::string DlErrorText() {
    const char* text = ::dlerror();
    return TrimSystemText(text != nullptr ? text : "");
}

std::string ProgramDirectory() {
    std::string path = ProgramPath();
    return path.substr(0, path.rfind('/') + 1);
}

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

std::string WithPath(const std::string& message, const std::string& path) {
    return message + "\r\n[" + path + "]";
}

std::string CannotCreate(const std::string& fullPath, int error) {
    std::string message = "Cannot create file \"" + fullPath + "\"";
    if (error != 0) {
        message += ". " + SystemErrorText(error);
    }
    return message;
}

}  // namespace

// ---- Shared libraries ----

std::vector<std::string> TesseractCandidateNames() {
    return {"libtesseract.so.5", "libtesseract.so"};
}

std::vector<std::string> LeptonicaCandidateNames() {
    return {"libleptonica.so.6", "liblept.so.5", "libleptonica.so", "liblept.so"};
}

std::string ToolTesseractFileName() {
    return "libtesseract.so.5";
}
std::string ToolLeptonicaFileName() {
    return "liblept.so.5";
}

namespace {

// Loads, from the folder of a rooted library, the dependencies it names that are there too,
// and theirs, before the library itself: the loader then binds the library to them (it
// matches already loaded objects by soname) instead of looking along the system's search.
// This way a folder that carries a library with its dependencies is used as a whole.
void PreloadLocalDependencies(const std::string& library, std::vector<ModuleHandle>& loaded,
                              int depth) {
    constexpr int kMaxDepth = 8;
    const std::string folder = library.substr(0, library.rfind('/') + 1);
    for (const std::string& needed : ElfNeededLibraries(library)) {
        const std::string local = folder + needed;
        if (depth >= kMaxDepth || needed.find('/') != std::string::npos ||
            ::access(local.c_str(), F_OK) != 0 ||
            ::dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD) != nullptr) {
            continue;
        }
        PreloadLocalDependencies(local, loaded, depth + 1);
        if (ModuleHandle handle = ::dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            loaded.push_back(handle);
        }
    }
}

}  // namespace

ModuleHandle OpenModule(const std::string& name, bool rooted, std::string& error) {
    constexpr int kFlags = RTLD_NOW | RTLD_LOCAL;
    std::string file = name;
    if (!rooted) {
        // dlopen would resolve a name with a slash against the current directory; such a name
        // is taken relative to the program's folder instead. A bare name is looked for there
        // first, then along the system's library search, which never includes the current
        // directory.
        const std::string local = ProgramDirectory() + name;
        if (name.find('/') != std::string::npos || ::access(local.c_str(), F_OK) == 0) {
            file = local;
        }
    }
    std::vector<ModuleHandle> dependencies;
    if (file.front() == '/') {
        PreloadLocalDependencies(file, dependencies, 0);
    }
    ::dlerror();
    ModuleHandle handle = ::dlopen(file.c_str(), kFlags);
    if (handle == nullptr) {
        error = DlErrorText();
    }
    // The library holds its own references to what it uses.
    for (ModuleHandle dependency : dependencies) {
        ::dlclose(dependency);
    }
    return handle;
}

void* ModuleSymbol(ModuleHandle module, const char* name) noexcept {
    return ::dlsym(module, name);
}

void CloseModule(ModuleHandle module) noexcept {
    ::dlclose(module);
}

std::size_t ExtendedPrefixLength(std::string_view) noexcept {
    return 0;
}

bool IsRootedName(std::string_view name, std::size_t) noexcept {
    return !name.empty() && name.front() == '/';
}

bool IsThreadRuntimeLoaded() noexcept {
    void* runtime = ::dlopen("libgomp.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (runtime == nullptr) {
        return false;
    }
    ::dlclose(runtime);
    return true;
}

// ---- Environment ----

bool GetEnvironment(const std::string& name, std::string& value) {
    const char* text = std::getenv(name.c_str());
    if (text == nullptr) {
        return false;
    }
    value = text;
    return true;
}

bool SetEnvironment(const std::string& name, const std::string& value) noexcept {
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

// ---- Paths and files ----

std::vector<std::string> CommandLineParameters(int argc, char** argv) {
    return {argv + (argc > 0 ? 1 : 0), argv + argc};
}

std::string ProgramPath() {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw ocr::ENotSupportedException(SystemErrorText(error.value()));
    }
    return path.lexically_normal().string();
}

std::string_view PathSeparators() noexcept {
    return "/";
}

bool DirectoryExists(const std::string& path) noexcept {
    struct stat info {};
    return !HasNul(path) && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string FullPath(const std::string& path) {
    if (HasNul(path)) {
        throw ocr::EInOutArgumentException(WithPath("Invalid characters in path", path));
    }
    std::filesystem::path full(path);
    if (full.is_relative()) {
        std::error_code error;
        full = std::filesystem::current_path(error) / full;
        if (error) {
            throw ocr::ENotSupportedException(SystemErrorText(error.value()));
        }
    }
    return full.lexically_normal().string();
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& fileName) {
    if (native::Trim(fileName).empty()) {
        throw ocr::EInOutArgumentException("Path is empty");
    }
    if (HasNul(fileName)) {
        throw ocr::EInOutArgumentException(WithPath("Invalid characters in path", fileName));
    }
    const std::string full = FullPath(fileName);
    const std::string folder = std::filesystem::path(full).parent_path().string();
    if (!DirectoryExists(folder)) {
        throw ocr::EDirectoryNotFoundException(
            WithPath("The specified path was not found", fileName));
    }
    struct stat info {};
    if (::stat(full.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        throw ocr::EFileNotFoundException(WithPath("The specified file was not found", fileName));
    }

    FileDescriptor file(::open(full.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        throw ocr::EFOpenError(CannotCreate(full, errno));
    }
    // A folder opens read-only on POSIX; it is still no file to read.
    if (::fstat(file.Get(), &info) != 0) {
        throw ocr::EFOpenError(CannotCreate(full, errno));
    }
    if (S_ISDIR(info.st_mode)) {
        throw ocr::EFOpenError(CannotCreate(full, EISDIR));
    }

    std::vector<std::uint8_t> content(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    while (filled < content.size()) {
        const ssize_t n = ::read(file.Get(), content.data() + filled, content.size() - filled);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            std::string message = "Stream read error";
            if (n < 0) {
                message += ": " + SystemErrorText(errno);
            }
            throw ocr::EReadError(message);
        }
        filled += static_cast<std::size_t>(n);
    }
    return content;
}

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

std::string SystemErrorText(int code) {
    return TrimSystemText(std::error_code(code, std::generic_category()).message());
}

namespace {
std::atomic<int> standardError{STDERR_FILENO};
}  // namespace

void SilenceStandardStreams() noexcept {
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

bool WriteStandardError(std::string_view text) noexcept {
    const int fd = standardError;
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace vantor::platform
