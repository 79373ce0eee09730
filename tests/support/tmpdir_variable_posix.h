// SPDX-License-Identifier: Apache-2.0
// TMPDIR pointed at a folder of the test for a scope (POSIX).
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace vantor::test {

// Points the system's temporary folder (TMPDIR) at a folder of the test for its lifetime; an
// isolated engine's worker, started later, inherits it.
class TTemporaryFolderVariable {
  public:
    explicit TTemporaryFolderVariable(const std::filesystem::path& Folder) {
        const char* old = std::getenv("TMPDIR");
        if (old != nullptr) {
            FOld = old;
        }
        ::setenv("TMPDIR", Folder.c_str(), 1);
    }
    ~TTemporaryFolderVariable() {
        if (FOld) {
            ::setenv("TMPDIR", FOld->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    TTemporaryFolderVariable(const TTemporaryFolderVariable&) = delete;
    TTemporaryFolderVariable& operator=(const TTemporaryFolderVariable&) = delete;

  private:
    std::optional<std::string> FOld;
};

}  // namespace vantor::test
