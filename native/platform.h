// Replacing the output file: implemented once in platform_posix.cpp and once in
// platform_win32.cpp. Text is UTF-8 on both sides of this header.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vantor::platform {

// Writes `content` as the complete new content of `fileName`: written to a temporary file
// beside it, flushed, then renamed over it, so a failure leaves any previous file as it was.
// Raises EFCreateError "Cannot create file ..." when the file cannot be created and
// EWriteError "Stream write error..." when writing fails.
void ReplaceFileContent(const std::string& fileName, std::span<const std::uint8_t> content);

}  // namespace vantor::platform
