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

[[noreturn]] void ThrowCannotCreate(const std::string& FullPath, int Error) {
    throw ocr::EFCreateError(platform::CannotCreateFileMessage(FullPath, Error));
}

[[noreturn]] void ThrowWriteError(int Error) {
    throw ocr::EWriteError("Stream write error: " + platform::SystemErrorText(Error));
}

// The complete content in a new file beside the target, which then takes its place: a
// failure at any step leaves the previous file as it was and no temporary behind.
void Replace(const os::TTarget& Target, const std::string& FullPath,
             std::span<const std::uint8_t> Content) {
    os::TWriteFile file;
    std::string temporary;
    if (const int error = file.CreateBeside(Target, temporary); error != 0) {
        ThrowCannotCreate(FullPath, error);
    }
    int error = file.WriteAll(Content);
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
    if (const int renameError = os::Rename(temporary, Target.Path); renameError != 0) {
        os::Remove(temporary);
        ThrowCannotCreate(FullPath, renameError);
    }
}

void WriteThrough(os::TWriteFile& File, std::span<const std::uint8_t> Content) {
    int error = File.WriteAll(Content);
    if (const int closeError = File.Close(); error == 0) {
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
