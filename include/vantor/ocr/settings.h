// SPDX-License-Identifier: Apache-2.0
// TOcrSettings: everything an engine is initialised with, one record, so that a setting that
// Tesseract reads only while it loads its languages is one more field here.
//
// Strings are UTF-8 (paths: the bytes the system takes, on POSIX). A record is a plain value.
#pragma once

#include <string>
#include <vector>

#include "vantor/ocr/types.h"

namespace vantor::ocr {

// One Tesseract variable, set by name as its configuration files set it.
struct TOcrVariable {
    std::string Name;
    std::string Value;

    friend bool operator==(const TOcrVariable&, const TOcrVariable&) = default;
};

// What Initialize gives Tesseract. Relative paths are taken from the working folder at the
// time of the call; every file named must exist and be readable then.
struct TOcrSettings {
    // The tessdata folder.
    std::string DataPath;
    // "deu+eng"; "~xyz" excludes xyz.
    std::string Languages;
    TTessEngineMode Mode = TTessEngineMode::temDefault;
    // Variables set while the languages load, in this order, after the configuration files:
    // those that Tesseract reads only then (load_system_dawg, user_words_suffix, ...), and
    // any other, which then holds from the start. A name Tesseract does not know fails
    // Initialize; SetVariable refuses the names that are read only here.
    std::vector<TOcrVariable> InitVariables;
    // A file of words, one a line, added to the dictionary of every language ("user_words_file",
    // set after InitVariables); empty: none.
    std::string UserWords;
    // A file of patterns, one a line, such as "\d\d\d-\d\d\d\d" ("user_patterns_file", set
    // after UserWords); empty: none.
    std::string UserPatterns;
    // Files of "name value" lines, read in this order before InitVariables. Tesseract's own
    // configurations lie in DataPath's "configs" folder: name them by their path.
    std::vector<std::string> ConfigFiles;

    // The settings of Initialize(DataPath, Languages, Mode): those three and nothing else.
    static TOcrSettings Create(const std::string& ADataPath, const std::string& ALanguages,
                               TTessEngineMode AMode) {
        TOcrSettings settings;
        settings.DataPath = ADataPath;
        settings.Languages = ALanguages;
        settings.Mode = AMode;
        return settings;
    }

    friend bool operator==(const TOcrSettings&, const TOcrSettings&) = default;
};

}  // namespace vantor::ocr
