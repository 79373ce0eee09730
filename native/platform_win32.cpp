// Win32 implementation of the platform layer. Text is UTF-8 on the caller's side and becomes
// UTF-16 only at the Win32 call.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// <windows.h> comes first: the other system headers rely on its definitions.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <atomic>
#include <cstdlib>
#include <cwchar>

#include "platform.h"
#include "utf8.h"
#include "vantor/ocr/errors.h"

namespace vantor::platform {

namespace {

constexpr DWORD kSearchDefaultDirs = 0x00001000;  // LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
constexpr DWORD kSearchDllLoadDir = 0x00000100;   // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR

std::wstring Wide(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          size);
    return wide;
}

std::string Narrow(std::wstring_view text, UINT codePage = CP_UTF8) {
    if (text.empty()) {
        return {};
    }
    const int size = ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                          size, nullptr, nullptr);
    return narrow;
}

bool IsDriveLetter(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(text[i]) != lower(prefix[i])) {
            return false;
        }
    }
    return true;
}

std::string WithPath(const std::string& message, const std::string& path) {
    return message + "\r\n[" + path + "]";
}

std::string CannotCreate(const std::string& fullPath, DWORD error) {
    std::string message = "Cannot create file \"" + fullPath + "\"";
    if (error != 0) {
        message += ". " + SystemErrorText(static_cast<int>(error));
    }
    return message;
}

// Closes a handle on every path.
class FileHandle {
  public:
    explicit FileHandle(HANDLE handle) noexcept : FHandle(handle) {}
    ~FileHandle() {
        if (FHandle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(FHandle);
        }
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    HANDLE Get() const noexcept { return FHandle; }
    bool Close() noexcept {
        const bool closed = ::CloseHandle(FHandle) != 0;
        FHandle = INVALID_HANDLE_VALUE;
        return closed;
    }

  private:
    HANDLE FHandle;
};

bool IsInvalidPathCharacter(char c, bool wildcards) noexcept {
    const auto code = static_cast<unsigned char>(c);
    return code < 0x20 || c == '"' || c == '<' || c == '>' || c == '|' ||
           (wildcards && (c == '?' || c == '*'));
}

std::atomic<HANDLE> standardError{nullptr};

}  // namespace

// ---- Shared libraries ----

std::vector<std::string> TesseractCandidateNames() {
    return {"libtesseract-5.dll", "tesseract55.dll", "tesseract50.dll"};
}

std::vector<std::string> LeptonicaCandidateNames() {
    return {"leptonica-1.85.0.dll", "leptonica-1.84.1.dll", "leptonica-1.82.0.dll",
            "liblept-5.dll"};
}

std::string ToolTesseractFileName() {
    return "tesseract55.dll";
}
std::string ToolLeptonicaFileName() {
    return "leptonica-1.85.0.dll";
}

ModuleHandle OpenModule(const std::string& name, bool rooted, std::string& error) {
    // Never the current directory or the search path: the application's folder, the system
    // folder and folders the process added; a rooted name's own folder for its dependencies.
    const DWORD flags = rooted ? (kSearchDllLoadDir | kSearchDefaultDirs) : kSearchDefaultDirs;
    HMODULE module = ::LoadLibraryExW(Wide(name).c_str(), nullptr, flags);
    if (module == nullptr) {
        error = SystemErrorText(static_cast<int>(::GetLastError()));
    }
    return module;
}

void* ModuleSymbol(ModuleHandle module, const char* name) noexcept {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

void CloseModule(ModuleHandle module) noexcept {
    ::FreeLibrary(static_cast<HMODULE>(module));
}

std::size_t ExtendedPrefixLength(std::string_view name) noexcept {
    if (StartsWithNoCase(name, "\\\\?\\UNC\\") || StartsWithNoCase(name, "\\\\.\\UNC\\")) {
        return 8;
    }
    if (name.starts_with("\\\\?\\") || name.starts_with("\\\\.\\")) {
        return 4;
    }
    return 0;
}

bool IsRootedName(std::string_view name, std::size_t prefixLength) noexcept {
    const std::string_view rest = name.substr(prefixLength);
    if (rest.size() >= 2 && rest[1] == ':') {
        return true;  // a drive letter
    }
    if (prefixLength == 0) {
        return !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    }
    return prefixLength == 8 && !rest.empty();  // a UNC server after the prefix
}

bool IsThreadRuntimeLoaded() noexcept {
    return ::GetModuleHandleW(L"vcomp140.dll") != nullptr ||
           ::GetModuleHandleW(L"libgomp-1.dll") != nullptr;
}

// ---- Environment ----

bool GetEnvironment(const std::string& name, std::string& value) {
    const wchar_t* text = ::_wgetenv(Wide(name).c_str());
    if (text == nullptr) {
        return false;
    }
    value = Narrow(text);
    return true;
}

bool SetEnvironment(const std::string& name, const std::string& value) noexcept {
    try {
        const std::wstring wideName = Wide(name);
        const std::wstring wideValue = Wide(value);
        // Both the process block (read by other runtimes) and this runtime's copy.
        return ::SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str()) != 0 &&
               ::_wputenv_s(wideName.c_str(), wideValue.c_str()) == 0;
    } catch (...) {
        return false;
    }
}

// ---- Paths and files ----

std::vector<std::string> CommandLineParameters(int, char**) {
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> parameters;
    for (int i = 1; i < count; ++i) {
        parameters.push_back(Narrow(arguments[i]));
    }
    ::LocalFree(arguments);
    return parameters;
}

std::string ProgramPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            throw ocr::ENotSupportedException(SystemErrorText(static_cast<int>(::GetLastError())));
        }
        if (length < path.size()) {
            path.resize(length);
            return FullPath(Narrow(path));
        }
        path.resize(path.size() * 2);
    }
}

std::string_view PathSeparators() noexcept {
    return "\\/:";
}

bool DirectoryExists(const std::string& path) noexcept {
    try {
        if (path.find('\0') != std::string::npos) {
            return false;
        }
        const std::wstring wide = Wide(path);
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            return false;
        }
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            return true;
        }
        // A directory link counts only when its target can be opened.
        FileHandle target(
            ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        return target.Get() != INVALID_HANDLE_VALUE;
    } catch (...) {
        return false;
    }
}

std::string FullPath(const std::string& path) {
    const std::size_t prefix = ExtendedPrefixLength(path);
    for (std::size_t i = prefix; i < path.size(); ++i) {
        if (IsInvalidPathCharacter(path[i], false)) {
            throw ocr::EInOutArgumentException(WithPath("Invalid characters in path", path));
        }
    }
    const std::wstring wide = Wide(path);
    const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    const DWORD length =
        size == 0 ? 0 : ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (length == 0) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            throw ocr::ENotSupportedException(SystemErrorText(static_cast<int>(error)));
        }
        return path;
    }
    full.resize(length);
    return Narrow(full);
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& fileName) {
    const std::size_t prefix = ExtendedPrefixLength(fileName);
    const std::string_view rest = std::string_view(fileName).substr(prefix);
    // A colon may only follow a leading drive letter (no alternate data streams).
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == ':' && !(i == 1 && IsDriveLetter(rest[0]))) {
            throw ocr::ENotSupportedException("The path format is not supported");
        }
    }
    if (native::Trim(fileName).empty()) {
        throw ocr::EInOutArgumentException("Path is empty");
    }
    for (const char c : rest) {
        if (IsInvalidPathCharacter(c, true)) {
            throw ocr::EInOutArgumentException(WithPath("Invalid characters in path", fileName));
        }
    }
    const std::string full = FullPath(fileName);
    const std::string folder = full.substr(0, full.find_last_of("\\/") + 1);
    if (!folder.empty() && !DirectoryExists(folder)) {
        throw ocr::EDirectoryNotFoundException(
            WithPath("The specified path was not found", fileName));
    }
    const std::wstring wide = Wide(full);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES &&
        (::GetLastError() == ERROR_FILE_NOT_FOUND || ::GetLastError() == ERROR_PATH_NOT_FOUND)) {
        throw ocr::EFileNotFoundException(WithPath("The specified file was not found", fileName));
    }

    // Other readers are welcome; writers are kept out while the file is read.
    FileHandle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        throw ocr::EFOpenError(CannotCreate(full, ::GetLastError()));
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.Get(), &size)) {
        throw ocr::EFOpenError(CannotCreate(full, ::GetLastError()));
    }
    std::vector<std::uint8_t> content(static_cast<std::size_t>(size.QuadPart));
    std::size_t filled = 0;
    while (filled < content.size()) {
        const DWORD request =
            static_cast<DWORD>(std::min<std::size_t>(content.size() - filled, 0x40000000));
        DWORD read = 0;
        if (!::ReadFile(file.Get(), content.data() + filled, request, &read, nullptr) ||
            read == 0) {
            const DWORD error = ::GetLastError();
            std::string message = "Stream read error";
            if (read == 0 && error != 0 && error != ERROR_SUCCESS) {
                message += ": " + SystemErrorText(static_cast<int>(error));
            }
            throw ocr::EReadError(message);
        }
        filled += read;
    }
    return content;
}

void ReplaceFileContent(const std::string& fileName, std::span<const std::uint8_t> content) {
    const std::string full = FullPath(fileName);
    static std::atomic<unsigned> counter{0};
    const std::string temporary = full + "." + std::to_string(::GetCurrentProcessId()) + "." +
                                  std::to_string(counter.fetch_add(1)) + ".tmp";
    const std::wstring wideTemporary = Wide(temporary);
    FileHandle file(::CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        throw ocr::EFCreateError(CannotCreate(full, ::GetLastError()));
    }
    auto fail = [&](auto exception) {
        file.Close();
        ::DeleteFileW(wideTemporary.c_str());
        throw exception;
    };
    std::size_t written = 0;
    while (written < content.size()) {
        const DWORD request =
            static_cast<DWORD>(std::min<std::size_t>(content.size() - written, 0x40000000));
        DWORD done = 0;
        if (!::WriteFile(file.Get(), content.data() + written, request, &done, nullptr) ||
            done == 0) {
            fail(ocr::EWriteError("Stream write error: " +
                                  SystemErrorText(static_cast<int>(::GetLastError()))));
        }
        written += done;
    }
    if (!::FlushFileBuffers(file.Get())) {
        fail(ocr::EWriteError("Stream write error: " +
                              SystemErrorText(static_cast<int>(::GetLastError()))));
    }
    file.Close();
    if (!::MoveFileExW(wideTemporary.c_str(), Wide(full).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = ::GetLastError();
        ::DeleteFileW(wideTemporary.c_str());
        throw ocr::EFCreateError(CannotCreate(full, error));
    }
}

std::string SystemErrorText(int code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY |
            FORMAT_MESSAGE_ALLOCATE_BUFFER,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer != nullptr ? buffer : L"", length);
    if (buffer != nullptr) {
        ::LocalFree(buffer);
    }
    while (!text.empty() && (text.back() <= L' ' || text.back() == L'.')) {
        text.pop_back();
    }
    return Narrow(text);
}

void SilenceStandardStreams() noexcept {
    HANDLE original = ::GetStdHandle(STD_ERROR_HANDLE);
    HANDLE null = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (null == INVALID_HANDLE_VALUE) {
        return;
    }
    // Closing descriptor 2 below closes the handle behind it: keep a copy of our own.
    HANDLE saved = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), original, ::GetCurrentProcess(), &saved, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
        ::CloseHandle(null);
        return;
    }
    standardError = saved;
    // Libraries loaded later take their standard handles from here, and this runtime's
    // descriptors follow too.
    ::SetStdHandle(STD_OUTPUT_HANDLE, null);
    ::SetStdHandle(STD_ERROR_HANDLE, null);
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(null), _O_WRONLY);
    if (descriptor >= 0) {
        ::_dup2(descriptor, 1);
        ::_dup2(descriptor, 2);
    }
}

bool WriteStandardError(std::string_view text) noexcept {
    try {
        HANDLE handle = standardError.load();
        if (handle == nullptr) {
            handle = ::GetStdHandle(STD_ERROR_HANDLE);
        }
        // The console's output code page on a console, the ANSI code page elsewhere;
        // characters without a place in it become its default character.
        DWORD mode = 0;
        const UINT codePage = ::GetConsoleMode(handle, &mode) ? ::GetConsoleOutputCP() : CP_ACP;
        const std::string bytes = Narrow(Wide(text), codePage);
        DWORD written = 0;
        return bytes.empty() || (::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()),
                                             &written, nullptr) &&
                                 written == bytes.size());
    } catch (...) {
        return false;
    }
}

}  // namespace vantor::platform
