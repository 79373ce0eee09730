// SPDX-License-Identifier: Apache-2.0
// Records of the public vocabulary with every field, and every field of the records and list
// items inside them, set to a value other than its default (ExpectEveryFieldSet holds), and
// the fields of one record distinct from each other where their types agree, so that a field
// that is lost, left at its default or read into its neighbour changes what arrives.
#pragma once

#include "vantor/ocr/types.h"

namespace vantor::test {

ocr::TOcrOptions FullOptions();
ocr::TOcrRegion FullRegion();
ocr::TOcrOrientation FullOrientation();
ocr::TOcrDocument FullDocument();

// A word with two symbols of two choices each; its indices are 1, 2 and 3, as in FullResult.
ocr::TOcrWord FullWord();

// A result whose indices all name an element: since no index is 0, the structure holds two
// blocks, three paragraphs and four lines, and every paragraph lies in block 1, every line in
// paragraph 2 of block 1 and both words (FullWord and a second one) in line 3.
ocr::TOcrResult FullResult();

}  // namespace vantor::test
