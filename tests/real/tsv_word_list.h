// SPDX-License-Identifier: Apache-2.0
// The word list the tool must write for a page, made from what `tesseract ... tsv` reports for
// it: the one conversion, used by the tool's comparison test and, through tsv_to_word_list,
// by bench/compare.sh.
#pragma once

#include <string>
#include <vector>

namespace vantor::test {

// The word-list file (byte-order mark, then one CR LF line per word) of the tsv's word rows
// (level 5, non-empty text), confidences rounded half to even on their printed digits. A row
// whose confidence is negative, or too close to a half for its printed digits to decide the
// tool's rounding, is described in `Problems` rather than guessed.
std::string WordListFromTsv(const std::string& Tsv, std::vector<std::string>& Problems);

}  // namespace vantor::test
