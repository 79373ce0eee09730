// SPDX-License-Identifier: Apache-2.0
// tsv_to_word_list < page.tsv > words.txt: the word list the tool must write for a page, from
// the tesseract command's tsv output (tsv_word_list.h). Exit 1, with one line per problem on
// standard error, when a row cannot be converted without guessing.
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/real/tsv_word_list.h"

int main() {
    std::ios::sync_with_stdio(false);
    const std::string tsv(std::istreambuf_iterator<char>(std::cin), {});
    std::vector<std::string> problems;
    const std::string list = vantor::test::WordListFromTsv(tsv, problems);
    std::cout.write(list.data(), static_cast<std::streamsize>(list.size()));
    for (const std::string& problem : problems) {
        std::cerr << problem << '\n';
    }
    return problems.empty() && std::cout.flush() ? 0 : 1;
}
