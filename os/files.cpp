// SPDX-License-Identifier: Apache-2.0
// The whole-file read and the path queries: the order of checks and every message, the same
// on every platform. The operating-system calls are in files_posix.cpp and files_win32.cpp.
#include "files.h"

#include "files_system.h"
#include "full_path.h"
#include "full_path_system.h"
#include "system_error.h"
#include "utf8.h"
#include "vantor/ocr/errors.h"

namespace vantor::platform {

namespace {

// A chunk of a file whose size is known only at its end.
constexpr std::size_t kChunkSize = 65536;

std::string WithPath(const std::string& message, const std::string& path) {
    return message + "\r\n[" + path + "]";
}

[[noreturn]] void ThrowReadError(std::int64_t count, int error) {
    std::string message = "Stream read error";
    if (count < 0 && error != 0) {
        message += ": " + SystemErrorText(error);
    }
    throw ocr::EReadError(message);
}

[[noreturn]] void ThrowTooLarge(std::uint64_t limit) {
    throw ocr::EReadError("Stream read error: File too large (more than " + std::to_string(limit) +
                          " bytes)");
}

// Fills exactly `size` bytes; a file that ends or fails earlier is a read error.
std::vector<std::uint8_t> ReadKnownSize(const TInputFile& file, std::size_t size) {
    std::vector<std::uint8_t> content(size);
    std::size_t filled = 0;
    while (filled < size) {
        int error = 0;
        const std::int64_t n = file.Read(content.data() + filled, size - filled, error);
        if (n <= 0) {
            ThrowReadError(n, error);
        }
        filled += static_cast<std::size_t>(n);
    }
    return content;
}

// Reads chunk by chunk until the end, refusing more than `limit` bytes.
std::vector<std::uint8_t> ReadToEnd(const TInputFile& file, std::uint64_t limit) {
    std::vector<std::uint8_t> content;
    for (;;) {
        const std::size_t collected = content.size();
        content.resize(collected + kChunkSize);
        int error = 0;
        const std::int64_t n = file.Read(content.data() + collected, kChunkSize, error);
        if (n < 0) {
            ThrowReadError(n, error);
        }
        content.resize(collected + static_cast<std::size_t>(n));
        if (n == 0) {
            content.shrink_to_fit();
            return content;
        }
        if (content.size() > limit) {
            ThrowTooLarge(limit);
        }
    }
}

}  // namespace

bool DirectoryExists(const std::string& path) noexcept {
    return path.find('\0') == std::string::npos && IsDirectory(path);
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& fileName, std::uint64_t limit) {
    if (!IsSupportedFormat(fileName)) {
        throw ocr::ENotSupportedException("The path format is not supported");
    }
    if (native::Trim(fileName).empty()) {
        throw ocr::EInOutArgumentException("Path is empty");
    }
    if (HasInvalidPathCharacters(fileName, true)) {
        ThrowInvalidPathCharacters(fileName);
    }
    const std::string full = FullPath(fileName);
    const std::string folder = FolderOf(full);
    if (!folder.empty() && !DirectoryExists(folder)) {
        throw ocr::EDirectoryNotFoundException(
            WithPath("The specified path was not found", fileName));
    }
    if (IsMissing(full)) {
        throw ocr::EFileNotFoundException(WithPath("The specified file was not found", fileName));
    }
    const TInputFile file(full);
    if (!file.IsOpen()) {
        throw ocr::EFOpenError(CannotCreateFileMessage(full, file.OpenError()));
    }
    if (const std::optional<std::uint64_t> size = file.KnownSize()) {
        // Refused before anything is allocated.
        if (*size > limit) {
            ThrowTooLarge(limit);
        }
        return ReadKnownSize(file, static_cast<std::size_t>(*size));
    }
    return ReadToEnd(file, limit);
}

}  // namespace vantor::platform
