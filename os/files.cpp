// SPDX-License-Identifier: Apache-2.0
// The whole-file read and the path queries: the order of checks and every message, the same
// on every platform. The operating-system calls are in files_posix.cpp and files_win32.cpp.
#include "os/files.h"

#include "native/utf8.h"
#include "os/files_system.h"
#include "os/full_path.h"
#include "os/full_path_system.h"
#include "os/system_error.h"
#include "vantor/ocr/errors.h"

namespace vantor::platform {

namespace {

// A chunk of a file whose size is known only at its end.
constexpr std::size_t kChunkSize = 65536;

std::string WithPath(const std::string& Message, const std::string& Path) {
    return Message + "\r\n[" + Path + "]";
}

[[noreturn]] void ThrowReadError(std::int64_t Count, int Error) {
    std::string message = "Stream read error";
    if (Count < 0 && Error != 0) {
        message += ": " + SystemErrorText(Error);
    }
    throw ocr::EReadError(message);
}

[[noreturn]] void ThrowTooLarge(std::uint64_t Limit) {
    throw ocr::EReadError("Stream read error: File too large (more than " + std::to_string(Limit) +
                          " bytes)");
}

// Fills exactly `Size` bytes; a file that ends or fails earlier is a read error.
std::vector<std::uint8_t> ReadKnownSize(const TInputFile& File, std::size_t Size) {
    std::vector<std::uint8_t> content(Size);
    std::size_t filled = 0;
    while (filled < Size) {
        int error = 0;
        const std::int64_t n = File.Read(content.data() + filled, Size - filled, error);
        if (n <= 0) {
            ThrowReadError(n, error);
        }
        filled += static_cast<std::size_t>(n);
    }
    return content;
}

// Reads chunk by chunk until the end, refusing more than `Limit` bytes.
std::vector<std::uint8_t> ReadToEnd(const TInputFile& File, std::uint64_t Limit) {
    std::vector<std::uint8_t> content;
    for (;;) {
        const std::size_t collected = content.size();
        content.resize(collected + kChunkSize);
        int error = 0;
        const std::int64_t n = File.Read(content.data() + collected, kChunkSize, error);
        if (n < 0) {
            ThrowReadError(n, error);
        }
        content.resize(collected + static_cast<std::size_t>(n));
        if (n == 0) {
            content.shrink_to_fit();
            return content;
        }
        if (content.size() > Limit) {
            ThrowTooLarge(Limit);
        }
    }
}

// ReadWholeFile's checks of a name, in their order, up to the file opened for reading.
class TCheckedInput final {
  public:
    TCheckedInput(const std::string& FileName, TOpenWording Wording)
        : FFile(CheckedName(FileName, FFull)) {
        if (!FFile.IsOpen()) {
            throw ocr::EFOpenError(Wording == TOpenWording::Read
                                       ? CannotReadFileMessage(FFull, FFile.OpenError())
                                       : CannotCreateFileMessage(FFull, FFile.OpenError()));
        }
    }

    const TInputFile& File() const noexcept { return FFile; }

  private:
    // The system's name of a file that is there; `Full` receives its full path.
    static std::string CheckedName(const std::string& FileName, std::string& Full) {
        if (!IsSupportedFormat(FileName)) {
            throw ocr::ENotSupportedException("The path format is not supported");
        }
        if (native::Trim(FileName).empty()) {
            throw ocr::EInOutArgumentException("Path is empty");
        }
        if (HasInvalidPathCharacters(FileName, true)) {
            ThrowInvalidPathCharacters(FileName);
        }
        // FullPath's resolution, once; a relative name below a working folder that is gone
        // names a file that is not there.
        int folderError = 0;
        Full = AbsolutePath(FileName, folderError);
        if (folderError != 0) {
            if (IsMissingError(folderError)) {
                throw ocr::EFileNotFoundException(
                    WithPath("The specified file was not found", FileName));
            }
            throw ocr::ENotSupportedException(SystemErrorText(folderError));
        }
        std::string name = SystemName(FileName, Full);
        // One look-up for both: a name too long and a file that is not there.
        const int status = StatusOf(name);
        if (IsNameTooLongError(status)) {
            ThrowPathTooLong(FileName);
        }
        const std::string folder = FolderOf(name);
        if (!folder.empty() && !DirectoryExists(folder)) {
            throw ocr::EDirectoryNotFoundException(
                WithPath("The specified path was not found", FileName));
        }
        if (IsMissingError(status)) {
            throw ocr::EFileNotFoundException(
                WithPath("The specified file was not found", FileName));
        }
        return name;
    }

    std::string FFull;
    TInputFile FFile;
};

}  // namespace

bool DirectoryExists(const std::string& Path) noexcept {
    return Path.find('\0') == std::string::npos && IsDirectory(Path);
}

void CheckReadableFile(const std::string& FileName) {
    const TCheckedInput input(FileName, TOpenWording::Read);
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& FileName, std::uint64_t Limit,
                                        TOpenWording Wording) {
    const TCheckedInput input(FileName, Wording);
    const TInputFile& file = input.File();
    if (const std::optional<std::uint64_t> size = file.KnownSize()) {
        // Refused before anything is allocated.
        if (*size > Limit) {
            ThrowTooLarge(Limit);
        }
        return ReadKnownSize(file, static_cast<std::size_t>(*size));
    }
    return ReadToEnd(file, Limit);
}

}  // namespace vantor::platform
