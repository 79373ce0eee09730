// SPDX-License-Identifier: Apache-2.0
#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "os/private_folder.h"
#include "os/system_error.h"
#include "vantor/ocr/errors.h"

namespace vantor::platform {

TPrivateFolder::TPrivateFolder() {
    // TMPDIR as POSIX has it, else /tmp; mkdtemp makes the folder with mode 0700.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (base != nullptr && base[0] == '/') ? base : "/tmp";
    while (pattern.size() > 1 && pattern.back() == '/') {
        pattern.pop_back();
    }
    pattern += "/vantor-ocr-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        throw ocr::ETesseractError("Cannot create a temporary folder: " + SystemErrorText(errno));
    }
    FPath = name.data();
}

TPrivateFolder::~TPrivateFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
}

}  // namespace vantor::platform
