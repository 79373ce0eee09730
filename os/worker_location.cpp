// SPDX-License-Identifier: Apache-2.0
#include "os/worker_location.h"

#include <filesystem>
#include <system_error>

#include "os/program_path.h"
#include "vantor/ocr/errors.h"

namespace vantor::platform {

namespace {

// Settles which worker program to use: a given path is only checked, otherwise places relative to
// this library are tried in order and the first regular file wins. Paths go through char8_t
// strings, which std::filesystem reads as UTF-8 on every platform.
std::filesystem::path Utf8Path(const std::string& Text) {
    return std::filesystem::path(std::u8string(Text.begin(), Text.end()));
}

bool IsFile(const std::filesystem::path& Path) {
    std::error_code failure;
    // With the error code passed, a missing or inaccessible path gives false instead of an
    // exception, so the search goes on.
    return std::filesystem::is_regular_file(Path, failure);
}

}  // namespace

std::string FindWorker(const std::string& Given) {
    if (!Given.empty()) {
        // A wrong explicit path raises at once; it never falls back to the search.
        if (!IsFile(Utf8Path(Given))) {
            throw ocr::ETesseractLibraryError("The OCR worker was not found: " + Given);
        }
        return Given;
    }
    const std::string file = std::string("vantor-ocr-worker") + kExecutableSuffix;
    const std::string library = LibraryPath();
    const std::filesystem::path folder = Utf8Path(library).parent_path();
    for (const std::filesystem::path& candidate :
         {folder / file, folder / VANTOR_OCR_LIBEXEC_FROM_LIBDIR / file,
          folder / ".." / "bin" / file}) {
        if (IsFile(candidate)) {
            // Folds the ".." by text alone: /b/lib/../bin/w becomes /b/bin/w.
            const std::u8string found = candidate.lexically_normal().u8string();
            return std::string(found.begin(), found.end());
        }
    }
    throw ocr::ETesseractLibraryError("The OCR worker " + file + " was not found beside " +
                                      library);
}

}  // namespace vantor::platform
