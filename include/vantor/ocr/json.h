// SPDX-License-Identifier: Apache-2.0
// Recognition results as JSON, for those who would rather not parse hOCR or ALTO.
#pragma once

#include <string>
#include <vector>

#include "vantor/ocr/export.h"
#include "vantor/ocr/types.h"

namespace vantor::ocr {

// The results of a document's pages, in order, as one JSON object (UTF-8, one line and a
// line break):
//   {"pages": [{"page": 1, "bbox": [...], "text": "...", "confidence": 87, "blocks": [
//     {"bbox": [...], "type": "flowing_text", "paragraphs": [
//       {"bbox": [...], "justification": "left", "list_item": false, "first_line_indent": 0,
//        "lines": [{"bbox": [...], "baseline": [x1, y1, x2, y2], "words": [
//          {"bbox": [...], "text": "...", "confidence": 91.5, "font_size": 10,
//           "baseline": [...], "dictionary": true,
//           "symbols": [{"bbox": [...], "text": "W", "confidence": 91.5,
//                        "choices": [{"text": "W", "confidence": 91.5}]}]}]}]}]}]}]}
// Every "bbox" is [left, top, right, bottom] in image pixels, right and bottom exclusive as
// in TRect; a page's is the rectangle recognised. Blocks hold the paragraphs, paragraphs the
// lines and lines the words whose indices name them (a paragraph's BlockIndex, a line's
// ParagraphIndex, a word's LineIndex); "symbols" and "choices" appear where the result has
// them. What names nothing (a word of a result without lines, a line whose paragraph is not
// in the result, a paragraph whose block is not) is listed by the page itself, with what it
// holds, after "blocks": in its "paragraphs", "lines" or "words", each only there when not
// empty. So every element appears once, and a result whose indices all name something gives
// the page the five members above. Texts keep their UTF-8, each maximal ill-formed subpart
// of a sequence written as one U+FFFD, control characters escaped; confidences are written
// as the shortest decimal that reads back as the same float, null for NaN and infinities.
VANTOR_OCR_API std::string ResultsToJson(const std::vector<TOcrResult>& Pages);

}  // namespace vantor::ocr
