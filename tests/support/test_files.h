// SPDX-License-Identifier: Apache-2.0
// Files for the tests: one temporary folder class, the working directory for a scope, and
// whole-file reads and writes. Nothing here depends on GoogleTest, so fuzz targets and
// benchmarks use it too. Failures raise std::system_error or std::runtime_error naming the path.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace vantor::test {

// A new, empty folder "<system temp>/<Prefix>-<random>", removed with everything in it at the
// end of the scope. Its path has no links in it (the system reports program and working
// folders that way, so expectations built on it match). Two folders never share a name: the
// creation fails rather than reuses an existing one.
class TTempFolder {
  public:
    explicit TTempFolder(std::string_view Prefix = "vantor-test");
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::filesystem::path& Path() const noexcept { return FPath; }
    // A path inside the folder (nothing is created).
    std::filesystem::path operator/(const std::filesystem::path& Relative) const {
        return FPath / Relative;
    }
    // The same as text, for the library's string parameters.
    std::string File(const std::filesystem::path& Relative) const {
        return (FPath / Relative).string();
    }
    // Creates the folder `Relative` (with its parents) inside this one; answers its path.
    std::filesystem::path Folder(const std::filesystem::path& Relative) const;

  private:
    std::filesystem::path FPath;
};

// Makes `Folder` the process's working directory until the end of the scope.
class TCurrentDirectory {
  public:
    explicit TCurrentDirectory(const std::filesystem::path& Folder);
    ~TCurrentDirectory();
    TCurrentDirectory(const TCurrentDirectory&) = delete;
    TCurrentDirectory& operator=(const TCurrentDirectory&) = delete;

  private:
    std::filesystem::path FPrevious;
};

// The whole content of a file, byte for byte.
std::string ReadFile(const std::filesystem::path& File);

// Replaces the content of `File` (creating it) with exactly `Content`.
void WriteFile(const std::filesystem::path& File, std::string_view Content);

// The names in a folder: what a run must leave as it found it.
std::set<std::string> FolderEntries(const std::filesystem::path& Folder);

}  // namespace vantor::test
