// SPDX-License-Identifier: Apache-2.0
// Helpers of the suites that ask the ELF loader itself (tests/native and tests/engine, Linux
// only): the program's folder, a scoped copy of a file, and the shape of a load failure's
// message. The rest of the kit provides temporary folders, the working directory, loaded
// libraries and throw checks.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "tests/support/expect_throw.h"
#include "tests/support/loaded_library.h"
#include "tests/support/test_files.h"

namespace vantor::test {

// The first line of every load failure; one "<name>: <system text>" line per attempt follows.
inline constexpr std::string_view kLoadFailurePrefix =
    "Cannot load native OCR library. Check architecture and dependencies.\r\n";

// The folder of the running test program.
inline std::filesystem::path ProgramFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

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
