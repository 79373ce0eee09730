// SPDX-License-Identifier: Apache-2.0
// The variables Tesseract reads only at initialisation. Its C API cannot tell them: those it
// declares as initialisation parameters it refuses to set afterwards (SetVariable answers
// "rejected"), and the others it sets without ever reading them again. Neither tells the
// caller what to do instead, so SetVariable refuses both kinds, named here, with the way out.
#include "engine/core/init_only_variables.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "engine/core/engine_internal.h"
#include "vantor/ocr/errors.h"

namespace vantor::ocr {

namespace {

constexpr std::string_view kReadOnlyAtInitialization[] = {
    // Declared as initialisation parameters by Tesseract 5.3.
    "ambigs_debug_level",
    "language_model_ngram_on",
    "language_model_use_sigmoidal_certainty",
    "load_bigram_dawg",
    "load_freq_dawg",
    "load_number_dawg",
    "load_punc_dawg",
    "load_system_dawg",
    "load_unambig_dawg",
    "tessedit_init_config_only",
    "tessedit_ocr_engine_mode",
    "user_patterns_suffix",
    "user_words_suffix",
    // Read while the dictionaries load.
    "user_patterns_file",
    "user_words_file",
    // Read while each language's data loads: the languages to load with it, and how its
    // LSTM model is set up.
    "tessedit_load_sublangs",
    "lstm_use_matrix",
};

}  // namespace

bool IsReadOnlyAtInitialization(std::string_view Name) noexcept {
    return std::find(std::begin(kReadOnlyAtInitialization), std::end(kReadOnlyAtInitialization),
                     Name) != std::end(kReadOnlyAtInitialization);
}

void CheckSettableVariable(const std::string& Name) {
    if (IsReadOnlyAtInitialization(Name)) {
        throw ETesseractError("The variable " + Name +
                              " is read only at initialisation; pass it in the settings of "
                              "Initialize");
    }
}

}  // namespace vantor::ocr
