// SPDX-License-Identifier: Apache-2.0
// The languages a tessdata folder offers.
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/core/engine_internal.h"
#include "vantor/ocr/errors.h"
#include "vantor/ocr/ocr_engine.h"

namespace vantor::ocr {

namespace {

constexpr std::string_view kExtension = ".traineddata";

// Whether Initialize can load `Name` as one language: '+' separates languages in its list and
// a leading '~' excludes one, so a file named so can never be asked for.
bool LoadableName(std::string_view Name) {
    return !Name.empty() && Name.find('+') == std::string_view::npos && !Name.starts_with('~');
}

std::string Text(const std::filesystem::path& Path) {
    const std::u8string text = Path.u8string();
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

[[noreturn]] void ThrowUnreadable(const std::string& DataPath, const std::error_code& Error) {
    throw EInOutError("Cannot read the tessdata directory \"" + DataPath + "\". " +
                      Error.message());
}

}  // namespace

std::vector<std::string> OfferedLanguages(const std::string& DataPath) {
    CheckDataPath(DataPath);
    const std::filesystem::path folder(
        std::u8string(reinterpret_cast<const char8_t*>(DataPath.data()), DataPath.size()));
    std::error_code error;
    std::filesystem::directory_iterator entry(folder, error);
    if (error) {
        ThrowUnreadable(DataPath, error);
    }
    std::vector<std::string> languages;
    for (; entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        const std::string name = Text(entry->path().filename());
        if (!name.ends_with(kExtension)) {
            continue;
        }
        const std::string language = name.substr(0, name.size() - kExtension.size());
        // A regular file, also through a link; a dangling link, a folder or a FIFO is not one.
        std::error_code unused;
        if (LoadableName(language) && entry->is_regular_file(unused)) {
            languages.push_back(language);
        }
    }
    if (error) {
        ThrowUnreadable(DataPath, error);
    }
    std::sort(languages.begin(), languages.end());
    return languages;
}

}  // namespace vantor::ocr
