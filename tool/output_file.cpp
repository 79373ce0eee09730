// SPDX-License-Identifier: Apache-2.0
// Writing the output file: which way, in which order, and every message, the same on every
// platform. The operating-system calls are in output_file_posix.cpp and output_file_win32.cpp.
#include "output_file.h"

#include <utility>

#include "full_path.h"
#include "output_file_system.h"
#include "system_error.h"
#include "vantor/ocr/errors.h"

namespace vantor::tool {

namespace {

namespace os = output_system;

[[noreturn]] void ThrowCannotCreate(const std::string& fullPath, int error) {
    throw ocr::EFCreateError(platform::CannotCreateFileMessage(fullPath, error));
}

[[noreturn]] void ThrowWriteError(int error) {
    throw ocr::EWriteError("Stream write error: " + platform::SystemErrorText(error));
}

// The complete content in a new file beside the target, which then takes its place: a
// failure at any step leaves the previous file as it was and no temporary behind.
void Replace(const os::TTarget& target, const std::string& fullPath,
             std::span<const std::uint8_t> content) {
    os::TWriteFile file;
    std::string temporary;
    if (const int error = file.CreateBeside(target, temporary); error != 0) {
        ThrowCannotCreate(fullPath, error);
    }
    int error = file.WriteAll(content);
    if (error == 0) {
        error = file.Flush();
    }
    if (const int closeError = file.Close(); error == 0) {
        error = closeError;
    }
    if (error != 0) {
        os::Remove(temporary);
        ThrowWriteError(error);
    }
    if (const int renameError = os::Rename(temporary, target.Path); renameError != 0) {
        os::Remove(temporary);
        ThrowCannotCreate(fullPath, renameError);
    }
}

void WriteThrough(os::TWriteFile& file, std::span<const std::uint8_t> content) {
    int error = file.WriteAll(content);
    if (const int closeError = file.Close(); error == 0) {
        error = closeError;
    }
    if (error != 0) {
        ThrowWriteError(error);
    }
}

}  // namespace

TOutputFile::TOutputFile(std::string FileName) noexcept
    : FFileName(std::move(FileName)), FStream(os::KeepNamedDescriptor(FFileName, FStreamError)) {}

TOutputFile::~TOutputFile() {
    os::ReleaseDescriptor(FStream);
}

void TOutputFile::Write(std::span<const std::uint8_t> Content) const {
    const std::string full = platform::FullPath(FFileName);
    if (FStreamError != 0) {
        ThrowCannotCreate(full, FStreamError);
    }
    os::TWriteFile file;
    if (FStream >= 0) {
        file.Borrow(FStream);
        WriteThrough(file, Content);
        return;
    }
    const os::TTarget target = os::Examine(full);
    if (target.Replaceable) {
        Replace(target, full, Content);
        return;
    }
    if (const int error = file.OpenInPlace(target.Path); error != 0) {
        ThrowCannotCreate(full, error);
    }
    WriteThrough(file, Content);
}

}  // namespace vantor::tool
