// SPDX-License-Identifier: Apache-2.0
// The formats vantor-ocr-render writes: one table, from which its command line, its help, the
// outputs' names and the documents asked of the library come.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vantor/ocr/types.h"

namespace vantor::tool {

enum class TRenderFormat { Text, HOCR, ALTO, TSV, PDF, JSON, OSD };

// One format the program writes.
struct TRenderFormatRow {
    std::string_view Name;         // the FORMAT parameter
    std::string_view Extension;    // a file's extension, Tesseract's own (ALTO's is xml)
    std::string_view Description;  // its line of the help
    TRenderFormat Format;
    // The document of Tesseract's renderer that it is; none for what the program forms itself.
    std::optional<ocr::TOcrDocumentFormat> Document;
};

// The formats, in the order the help lists them.
inline constexpr TRenderFormatRow kRenderFormats[] = {
    {"txt", "txt", "plain text, pages separated by a form feed", TRenderFormat::Text,
     ocr::TOcrDocumentFormat::dfText},
    {"hocr", "hocr", "hOCR: XHTML with the areas, paragraphs, lines and words and their boxes",
     TRenderFormat::HOCR, ocr::TOcrDocumentFormat::dfHOCR},
    {"alto", "xml", "ALTO XML", TRenderFormat::ALTO, ocr::TOcrDocumentFormat::dfALTO},
    {"tsv", "tsv", "tab-separated rows of every page, block, paragraph, line and word",
     TRenderFormat::TSV, ocr::TOcrDocumentFormat::dfTSV},
    {"pdf", "pdf", "a searchable PDF: each page's image with its text, invisible, over it",
     TRenderFormat::PDF, ocr::TOcrDocumentFormat::dfPDF},
    {"json", "json", "the pages' blocks, paragraphs, lines and words with their boxes, as JSON",
     TRenderFormat::JSON, std::nullopt},
    {"osd", "osd", "each page's orientation and script, as tesseract --psm 0 prints them",
     TRenderFormat::OSD, std::nullopt},
};

// The formats' names in the table's order: "txt, hocr, ... or osd" with `Separator` ", " and
// `Last` " or ".
std::string FormatNames(std::string_view Separator, std::string_view Last);

// The row of the format a FORMAT parameter names (exactly, in lower case); null for none.
const TRenderFormatRow* RenderFormatNamed(std::string_view Name);

}  // namespace vantor::tool
