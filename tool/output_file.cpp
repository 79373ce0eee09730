// SPDX-License-Identifier: Apache-2.0
// Writing the output file: which way, in which order, and every message, the same on every
// platform. The operating-system calls are in output_file_posix.cpp and output_file_win32.cpp.
#include "tool/output_file.h"

#include <utility>

#include "os/full_path.h"
#include "os/full_path_system.h"
#include "os/system_error.h"
#include "tool/output_file_system.h"
#include "vantor/ocr/errors.h"

namespace vantor::tool {

namespace {

namespace os = output_system;

// A name the system finds too long is reported with the name as passed; every other failure
// to create or open the file with its full path.
[[noreturn]] void ThrowCannotCreate(const std::string& FileName, const std::string& FullPath,
                                    int Error) {
    if (platform::IsNameTooLongError(Error)) {
        platform::ThrowPathTooLong(FileName);
    }
    throw ocr::EFCreateError(platform::CannotCreateFileMessage(FullPath, Error));
}

[[noreturn]] void ThrowWriteError(int Error) {
    throw ocr::EWriteError("Stream write error: " + platform::SystemErrorText(Error));
}

// The complete content in a new file beside the target, which then takes its place: a
// failure at any step leaves the previous file as it was and no temporary behind.
void Replace(const os::TTarget& Target, const std::string& FileName, const std::string& FullPath,
             std::span<const std::uint8_t> Content) {
    os::TWriteFile file;
    if (const int error = file.CreateBeside(Target); error != 0) {
        ThrowCannotCreate(FileName, FullPath, error);
    }
    int error = file.WriteAll(Content);
    if (error == 0) {
        error = file.Flush();
    }
    if (const int closeError = file.Close(); error == 0) {
        error = closeError;
    }
    if (error != 0) {
        file.RemoveTemporary();
        ThrowWriteError(error);
    }
    if (const int placeError = file.PlaceOverTarget(); placeError != 0) {
        file.RemoveTemporary();
        ThrowCannotCreate(FileName, FullPath, placeError);
    }
}

// Writes into the file as it stands. A disk file gets room for the new content before
// anything of the old is overwritten, and is cut to the new length after.
void WriteThrough(os::TWriteFile& File, std::span<const std::uint8_t> Content, bool InPlace) {
    int error = InPlace ? File.Reserve(Content.size()) : 0;
    if (error == 0) {
        error = File.WriteAll(Content);
    }
    if (error == 0 && InPlace) {
        error = File.Truncate(Content.size());
    }
    if (const int closeError = File.Close(); error == 0) {
        error = closeError;
    }
    if (error != 0) {
        ThrowWriteError(error);
    }
}

}  // namespace

void LetFileSizeLimitFailWrites() noexcept {
    os::LetFileSizeLimitFailWrites();
}

TOutputFile::TOutputFile(std::string FileName) noexcept
    : FFileName(std::move(FileName)), FStream(os::KeepNamedDescriptor(FFileName, FStreamError)) {}

TOutputFile::~TOutputFile() {
    os::ReleaseDescriptor(FStream);
}

void TOutputFile::Write(std::span<const std::uint8_t> Content) const {
    // Messages show the full path; the system gets the name as it must see it, which on
    // POSIX is the name as passed.
    const std::string full = platform::DisplayPath(FFileName);
    if (FStreamError != 0) {
        ThrowCannotCreate(FFileName, full, FStreamError);
    }
    os::TWriteFile file;
    if (FStream >= 0) {
        file.Borrow(FStream);
        WriteThrough(file, Content, false);
        return;
    }
    const os::TTarget target = os::Examine(platform::SystemName(FFileName, full));
    if (target.Replaceable) {
        Replace(target, FFileName, full, Content);
        return;
    }
    if (const int error = file.OpenInPlace(target.Path); error != 0) {
        ThrowCannotCreate(FFileName, full, error);
    }
    WriteThrough(file, Content, true);
}

}  // namespace vantor::tool
