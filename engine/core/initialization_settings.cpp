// SPDX-License-Identifier: Apache-2.0
// What both back ends make of an Initialize's settings: their paths in full, and the
// variables Tesseract is given while it loads the languages.
#include <string>
#include <vector>

#include "engine/core/engine_internal.h"
#include "os/full_path.h"
#include "vantor/ocr/settings.h"

namespace vantor::ocr {

TOcrSettings WithFullPaths(const TOcrSettings& Settings) {
    TOcrSettings full = Settings;
    full.DataPath = platform::FullPath(Settings.DataPath);
    for (std::string& config : full.ConfigFiles) {
        config = platform::FullPath(config);
    }
    for (std::string* file : {&full.UserWords, &full.UserPatterns}) {
        if (!file->empty()) {
            *file = platform::FullPath(*file);
        }
    }
    return full;
}

// The files come last, so that an InitVariables entry of the same name gives way to them.
std::vector<TOcrVariable> InitializationVariables(const TOcrSettings& Settings) {
    std::vector<TOcrVariable> variables = Settings.InitVariables;
    if (!Settings.UserWords.empty()) {
        variables.push_back({"user_words_file", Settings.UserWords});
    }
    if (!Settings.UserPatterns.empty()) {
        variables.push_back({"user_patterns_file", Settings.UserPatterns});
    }
    return variables;
}

}  // namespace vantor::ocr
