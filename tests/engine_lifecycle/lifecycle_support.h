// Helpers of the binding and lifecycle tests: scratch folders, a scoped working directory,
// whether a library is loaded in this process, and the shape of a load failure's message.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <typeinfo>
#include <utility>
#include <vector>

#include "expect_throw.h"
#include "vantor/ocr/errors.h"

namespace vantor::test {

// The first line of every load failure; one "<name>: <system text>" line per attempt follows.
inline constexpr std::string_view kLoadFailurePrefix =
    "Cannot load native OCR library. Check architecture and dependencies.\r\n";

// Whether the library at `Path` is loaded into this process now. Asking loads nothing and
// leaves the library's reference count as it was.
inline bool IsLoaded(const std::string& Path) {
    void* handle = ::dlopen(Path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    ::dlclose(handle);
    return true;
}

// The file an address belongs to, as the loader names it; empty when no loaded object holds it.
inline std::string FileOfAddress(const void* Address) {
    Dl_info info{};
    if (Address == nullptr || ::dladdr(Address, &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return info.dli_fname;
}

// Whether `Loaded` (a name the loader reports) is the file `Expected`, by identity.
inline ::testing::AssertionResult IsSameFile(const std::string& Loaded,
                                             const std::filesystem::path& Expected) {
    std::error_code error;
    if (!Loaded.empty() && std::filesystem::equivalent(Loaded, Expected, error)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "loaded \"" << Loaded << "\", expected the file " << Expected;
}

// The folder of the running test program.
inline std::filesystem::path ProgramFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// A fresh folder under the system's temporary folder, removed with its contents.
class TTempFolder {
  public:
    TTempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vantor-lifecycle-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        }
        FPath = std::filesystem::path(pattern).lexically_normal();
    }
    ~TTempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::filesystem::path& Path() const noexcept { return FPath; }
    // Creates the sub-folder `Name` and returns its path.
    std::filesystem::path Folder(const std::string& Name) const {
        const std::filesystem::path folder = FPath / Name;
        std::filesystem::create_directories(folder);
        return folder;
    }

  private:
    std::filesystem::path FPath;
};

// Makes `Folder` the working directory until the end of the scope.
class TWorkingDirectory {
  public:
    explicit TWorkingDirectory(const std::filesystem::path& Folder)
        : FPrevious(std::filesystem::current_path()) {
        std::filesystem::current_path(Folder);
    }
    ~TWorkingDirectory() {
        std::error_code ignored;
        std::filesystem::current_path(FPrevious, ignored);
    }
    TWorkingDirectory(const TWorkingDirectory&) = delete;
    TWorkingDirectory& operator=(const TWorkingDirectory&) = delete;

  private:
    std::filesystem::path FPrevious;
};

// A copy of a file that is removed at the end of the scope.
class TFileCopy {
  public:
    TFileCopy(const std::filesystem::path& From, std::filesystem::path To) : FPath(std::move(To)) {
        std::filesystem::copy_file(From, FPath, std::filesystem::copy_options::overwrite_existing);
    }
    ~TFileCopy() {
        std::error_code ignored;
        std::filesystem::remove(FPath, ignored);
    }
    TFileCopy(const TFileCopy&) = delete;
    TFileCopy& operator=(const TFileCopy&) = delete;

    const std::filesystem::path& Path() const noexcept { return FPath; }

  private:
    std::filesystem::path FPath;
};

// The message of the ETesseractLibraryError (exactly that class) that `Call` raises; a test
// failure and nullopt when it raises something else or nothing.
template <class F>
std::optional<std::string> LibraryErrorMessage(F&& Call) {
    try {
        std::forward<F>(Call)();
    } catch (const ocr::ETesseractLibraryError& error) {
        if (typeid(error) == typeid(ocr::ETesseractLibraryError)) {
            return error.Message();
        }
        ADD_FAILURE() << "expected ETesseractLibraryError, got " << TypeName(typeid(error)) << ": "
                      << error.Message();
        return std::nullopt;
    } catch (const std::exception& error) {
        ADD_FAILURE() << "expected ETesseractLibraryError, got " << TypeName(typeid(error)) << ": "
                      << error.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "expected ETesseractLibraryError, nothing was thrown";
    return std::nullopt;
}

// Success when `Message` is a load failure naming exactly `Names`, in order, one line each:
// "<name>: <system text>" and CR LF, where the system text is not empty, holds no line break
// and ends in neither white space nor a full stop. The system's wording itself is not checked.
inline ::testing::AssertionResult IsLoadFailure(const std::string& Message,
                                                const std::vector<std::string>& Names) {
    if (!Message.starts_with(kLoadFailurePrefix)) {
        return ::testing::AssertionFailure() << "no load-failure sentence: \"" << Message << "\"";
    }
    std::string_view rest = std::string_view(Message).substr(kLoadFailurePrefix.size());
    for (std::size_t i = 0; i < Names.size(); ++i) {
        const std::size_t end = rest.find("\r\n");
        if (end == std::string_view::npos) {
            return ::testing::AssertionFailure()
                   << "attempt " << i << " (" << Names[i] << ") missing or without CR LF in \""
                   << Message << "\"";
        }
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 2);
        const std::string lead = Names[i] + ": ";
        if (!line.starts_with(lead)) {
            return ::testing::AssertionFailure() << "attempt " << i << " should start with \""
                                                 << lead << "\": \"" << line << "\"";
        }
        const std::string_view text = line.substr(lead.size());
        if (text.empty() || text.find_first_of("\r\n") != std::string_view::npos) {
            return ::testing::AssertionFailure()
                   << "attempt " << i << " has no single-line system text: \"" << line << "\"";
        }
        const auto last = static_cast<unsigned char>(text.back());
        if (last <= 0x20 || last == '.') {
            return ::testing::AssertionFailure()
                   << "attempt " << i << " system text not trimmed: \"" << text << "\"";
        }
    }
    if (!rest.empty()) {
        return ::testing::AssertionFailure()
               << "more than " << Names.size() << " attempt line(s): \"" << Message << "\"";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace vantor::test
