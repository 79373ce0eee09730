// SPDX-License-Identifier: Apache-2.0
// The word-list file format of the command-line tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vantor/ocr/types.h"

namespace vantor::tool {

// A confidence widened to double and rounded to the nearest integer, halves to even.
std::int32_t RoundConfidence(float Confidence) noexcept;

// "left top right bottom confidence text" for one word; CR and LF in the text become spaces.
std::string WordLine(const ocr::TOcrWord& Word);

// The whole file: the UTF-8 byte-order mark, then each word's line followed by CR LF.
std::vector<std::uint8_t> WordListFile(const std::vector<ocr::TOcrWord>& Words);

}  // namespace vantor::tool
