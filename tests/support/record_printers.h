// SPDX-License-Identifier: Apache-2.0
// How GoogleTest prints the public records in a failed check: the record's type, each field
// by name and value, nested records and lists the same way, e.g.
//   TOcrLine{Bounds=TRect{Left=1, Top=2, Right=30, Bottom=40}, Baseline=TOcrBaseline{...},
//            BlockIndex=1, ParagraphIndex=2}
// Texts are quoted with bytes outside printable ASCII (and quotes and backslashes) as \xHH,
// those longer than 512 bytes cut there and followed by their length; floats in the shortest
// form that reads back as the same float, enumerations as their ordinal. Found by GoogleTest
// through the records' namespace; a test that compares records includes this header.
#pragma once

#include <ostream>

#include "vantor/ocr/types.h"

namespace vantor::ocr {

void PrintTo(const TRect& Value, std::ostream* Out);
void PrintTo(const TOcrOptions& Value, std::ostream* Out);
void PrintTo(const TOcrBaseline& Value, std::ostream* Out);
void PrintTo(const TOcrBlock& Value, std::ostream* Out);
void PrintTo(const TOcrParagraph& Value, std::ostream* Out);
void PrintTo(const TOcrLine& Value, std::ostream* Out);
void PrintTo(const TOcrChoice& Value, std::ostream* Out);
void PrintTo(const TOcrSymbol& Value, std::ostream* Out);
void PrintTo(const TOcrWord& Value, std::ostream* Out);
void PrintTo(const TOcrResult& Value, std::ostream* Out);
void PrintTo(const TOcrDocument& Value, std::ostream* Out);
void PrintTo(const TOcrOrientation& Value, std::ostream* Out);
void PrintTo(const TOcrRegion& Value, std::ostream* Out);

}  // namespace vantor::ocr
