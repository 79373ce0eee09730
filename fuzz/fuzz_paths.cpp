// SPDX-License-Identifier: Apache-2.0
// Fuzzes the path handling of the OS layer with the input bytes as one path:
//   ReadWholeFile  raises nothing but the library's own file and path errors (a path too long
//                  only for a name of more than 255 bytes or a path of PATH_MAX), refuses a
//                  blank path and one with a zero byte by their messages, and reads what is
//                  there;
//   FullPath       gives the working folder joined with the name, nothing folded, which
//                  stays as it is when given again;
//   IsRootedLibraryName  raises EInOutArgumentException exactly for the invalid characters,
//                  and otherwise tells whether the name starts at the root.
//
// The run works in a private temporary folder, made the current one, holding a file, an empty
// file, a folder, links to both, a dangling link and a link loop. Paths never leave it: an
// absolute path is taken below the folder, and a path with a ".." step is only passed to the
// functions that do not touch the file system.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "native/rooted_name.h"
#include "native/utf8.h"
#include "os/files.h"
#include "os/full_path.h"
#include "tests/support/test_files.h"
#include "vantor/ocr/errors.h"

namespace {

namespace fs = std::filesystem;
using vantor::fuzz::Check;
using vantor::fuzz::Escaped;
using vantor::fuzz::Fail;
using namespace vantor::ocr;

using vantor::test::WriteFile;

std::string GFolder;  // the private folder, the current one for the whole run

bool HasDotDotStep(std::string_view Path) {
    for (const auto& step : fs::path(Path)) {
        if (step == "..") {
            return true;
        }
    }
    return false;
}

std::string InvalidPath(const std::string& Path) {
    return "Invalid characters in path\r\n[" + Path + "]";
}

void CheckReadWholeFile(const std::string& Path, const std::string& Where) {
    const bool blank = vantor::native::Trim(Path).empty();
    const bool hasZero = Path.find('\0') != std::string::npos;
    std::vector<std::uint8_t> content;
    try {
        content = vantor::platform::ReadWholeFile(Path);
    } catch (const Exception& error) {
        const std::type_info& kind = typeid(error);
        if (blank) {
            Check(kind == typeid(EInOutArgumentException) && error.Message() == "Path is empty",
                  "ReadWholeFile refused a blank path with \"" + error.Message() + "\"" + Where);
        } else if (hasZero) {
            Check(kind == typeid(EInOutArgumentException) && error.Message() == InvalidPath(Path),
                  "ReadWholeFile refused a zero byte with \"" + error.Message() + "\"" + Where);
        } else if (kind == typeid(EPathTooLongException)) {
            // Only where the system says so: a name or a path longer than it takes.
            const fs::path steps(Path);
            Check(error.Message() == "The specified path is too long\r\n[" + Path + "]" &&
                      (Path.size() >= PATH_MAX || std::any_of(steps.begin(), steps.end(),
                                                              [](const fs::path& Step) {
                                                                  return Step.native().size() > 255;
                                                              })),
                  "ReadWholeFile said \"" + error.Message() + "\" of a path the system takes" +
                      Where);
        } else {
            Check(kind == typeid(EDirectoryNotFoundException) ||
                      kind == typeid(EFileNotFoundException) || kind == typeid(EFOpenError) ||
                      kind == typeid(EReadError),
                  std::string("ReadWholeFile raised ") + kind.name() + " \"" + error.Message() +
                      "\"" + Where);
        }
        return;
    } catch (const std::exception& error) {
        Fail(std::string("ReadWholeFile raised a foreign ") + typeid(error).name() + ": " +
             error.what() + Where);
    }
    Check(!blank && !hasZero, "ReadWholeFile read a blank path or one with a zero byte" + Where);
    const std::string expected = vantor::test::ReadFile(Path);
    Check(std::equal(
              content.begin(), content.end(), expected.begin(), expected.end(),
              [](std::uint8_t Byte, char Char) { return Byte == static_cast<std::uint8_t>(Char); }),
          "ReadWholeFile read other bytes than the file holds" + Where);
}

void CheckFullPath(const std::string& Path, const std::string& Where) {
    std::string full;
    try {
        full = vantor::platform::FullPath(Path);
    } catch (const Exception& error) {
        Check(Path.find('\0') != std::string::npos,
              "FullPath raised \"" + error.Message() + "\" for a path without a zero byte" + Where);
        Check(typeid(error) == typeid(EInOutArgumentException) &&
                  error.Message() == InvalidPath(Path),
              "FullPath refused a zero byte with \"" + error.Message() + "\"" + Where);
        return;
    } catch (const std::exception& error) {
        Fail(std::string("FullPath raised a foreign ") + typeid(error).name() + ": " +
             error.what() + Where);
    }
    const std::string got = " gave \"" + Escaped(full) + "\"" + Where;
    Check(!full.empty() && full.front() == '/', "FullPath is not absolute:" + got);
    // Joined, nothing folded: after a link, ".." is the kernel's to resolve.
    const std::string joined = !Path.empty() && Path.front() == '/' ? Path : GFolder + "/" + Path;
    Check(full == joined, "FullPath is not the working folder joined with the name:" + got);
    Check(vantor::platform::FullPath(full) == full, "FullPath changed its own result:" + got);
}

void CheckLibraryName(const std::string& Name, const std::string& Where) {
    bool invalid = false;
    for (const char c : Name) {
        invalid = invalid || static_cast<unsigned char>(c) < 0x20 ||
                  std::string_view("\"<>|*?").find(c) != std::string_view::npos;
    }
    try {
        const bool rooted = vantor::native::IsRootedLibraryName(Name);
        Check(!invalid, "IsRootedLibraryName accepted an invalid character" + Where);
        Check(rooted == (!Name.empty() && Name.front() == '/'),
              "IsRootedLibraryName answered " + std::to_string(rooted) + Where);
    } catch (const Exception& error) {
        Check(invalid && typeid(error) == typeid(EInOutArgumentException) &&
                  error.Message() == InvalidPath(Name),
              std::string("IsRootedLibraryName raised ") + typeid(error).name() + " \"" +
                  Escaped(error.Message()) + "\"" + Where);
    } catch (const std::exception& error) {
        Fail(std::string("IsRootedLibraryName raised a foreign ") + typeid(error).name() + ": " +
             error.what() + Where);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Removed at the end of the run; a crash leaves it, beside the saved input.
    static const vantor::test::TTempFolder folder{"vantor-fuzz-paths"};
    std::error_code error;
    fs::current_path(folder.Path(), error);
    if (error) {
        Fail("cannot enter the private folder " + folder.Path().string());
    }
    GFolder = fs::current_path().string();
    WriteFile("file", "the content of a file\n");
    WriteFile("empty", "");
    fs::create_directory("dir");
    WriteFile("dir/inner", "inner");
    fs::create_symlink("file", "link");
    fs::create_directory_symlink("dir", "dirlink");
    fs::create_symlink("missing", "dangling");
    fs::create_symlink("loop", "loop");
    WriteFile("locked", "locked");
    ::chmod("locked", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string path(reinterpret_cast<const char*>(Data), Size);
    const std::string where = " for \"" + Escaped(path) + "\"";

    CheckLibraryName(path, where);
    CheckFullPath(path, where);
    if (!HasDotDotStep(path)) {
        // An absolute path is looked for below the private folder.
        const std::string confined = !path.empty() && path.front() == '/' ? GFolder + path : path;
        CheckReadWholeFile(confined, " for \"" + Escaped(confined) + "\"");
    } else if (path.find('\0') != std::string::npos || vantor::native::Trim(path).empty()) {
        CheckReadWholeFile(path, where);  // refused before the file system is asked
    }
    return 0;
}
