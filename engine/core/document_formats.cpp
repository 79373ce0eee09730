// SPDX-License-Identifier: Apache-2.0
// The document formats the engines write: each one's renderer file extension and name, and
// the check of a requested list of them.
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/engine_internal.h"
#include "vantor/ocr/errors.h"

namespace vantor::ocr {

namespace {
// Each document format's renderer file extension and name, by the format's ordinal.
struct TDocumentFormatText {
    const char* Extension;
    const char* Name;
};
constexpr TDocumentFormatText kDocumentFormats[] = {
    {"txt", "text"}, {"hocr", "hOCR"}, {"xml", "ALTO"}, {"tsv", "TSV"}, {"pdf", "PDF"}};
static_assert(std::size(kDocumentFormats) ==
              static_cast<std::size_t>(TOcrDocumentFormat::dfPDF) + 1);

const TDocumentFormatText* FormatText(TOcrDocumentFormat Format) noexcept {
    const auto index = static_cast<std::size_t>(Format);
    return index < std::size(kDocumentFormats) ? &kDocumentFormats[index] : nullptr;
}
}  // namespace

const char* DocumentExtension(TOcrDocumentFormat Format) noexcept {
    const TDocumentFormatText* text = FormatText(Format);
    return text != nullptr ? text->Extension : "";
}

const char* DocumentFormatName(TOcrDocumentFormat Format) noexcept {
    const TDocumentFormatText* text = FormatText(Format);
    return text != nullptr ? text->Name : "";
}

void CheckDocumentFormats(const std::vector<TOcrDocumentFormat>& Formats) {
    if (Formats.empty()) {
        throw EArgumentException("A document needs at least one format");
    }
    for (std::size_t i = 0; i < Formats.size(); ++i) {
        if (FormatText(Formats[i]) == nullptr) {
            throw EArgumentException("Unknown document format " +
                                     std::to_string(static_cast<int>(Formats[i])));
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (Formats[j] == Formats[i]) {
                throw EArgumentException(std::string("The document format ") +
                                         DocumentFormatName(Formats[i]) + " is asked for twice");
            }
        }
    }
}

}  // namespace vantor::ocr
