// SPDX-License-Identifier: Apache-2.0
// The file the tool writes its word list to. Where replacing it by a complete new file is
// indistinguishable from writing it in place, but atomic, it is replaced so; everywhere else
// it is written in place, as any program writes a file it opens.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vantor::tool {

class TOutputFile final {
  public:
    // Settles what `FileName` designates while the standard streams are still the user's: a
    // name of one of the process's own descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N)
    // keeps a copy of that descriptor, so that the list reaches it after the tool has pointed
    // its standard output elsewhere. Creates, opens and changes nothing by name.
    explicit TOutputFile(std::string FileName) noexcept;
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    // Writes `Content` as the complete new content of the file:
    // - replaced through a temporary file beside it when the file does not exist yet, or is a
    //   plain file with one name, owned by the user, that the user may write, in a folder the
    //   user may write, and that the new file would match in mode, group and access list;
    //   a failure then leaves any previous file as it was;
    // - otherwise opened for writing and written in place, so pipes, devices, links, owners
    //   and permissions stay as they are;
    // - a descriptor kept by the constructor is written as it is, at its position.
    //   the old content is overwritten only once the file has room for the new (where the
    //   file system can reserve it), then cut to the new length;
    // Raises EFCreateError "Cannot create file \"<full path>\". <system text>" when the file
    // cannot be created or opened, leaving it as it was, EPathTooLongException "The
    // specified path is too long", CR LF, "[<name>]" where the system finds the name too
    // long, and EWriteError "Stream write error: <system text>" when writing fails.
    void Write(std::span<const std::uint8_t> Content) const;

  private:
    std::string FFileName;
    // The kept descriptor (-1: none), or why the descriptor named could not be kept.
    int FStream = -1;
    int FStreamError = 0;
};

// Makes a write beyond the process's file-size limit (ulimit -f) fail as a write error
// instead of ending the process with SIGXFSZ, so that the failure is reported and nothing is
// left behind. Changes the process's handling of that signal: for the tool's main.
void LetFileSizeLimitFailWrites() noexcept;

}  // namespace vantor::tool
