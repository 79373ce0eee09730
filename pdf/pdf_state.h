// SPDX-License-Identifier: Apache-2.0
// The inside of an open document, shared by the reader's files and the writer.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/pdf_reader.h"

namespace vantor::pdf {

struct TPdfDocument::TState {
    // The file's bytes: the PDF library reads stream data from them as pages are read.
    std::vector<char> Bytes;
    QPDF Pdf;
    std::int32_t Pages = 0;
    bool Repaired = false;
    std::vector<std::string> Warnings;

    // Moves what the PDF library warned about since the last call into Warnings.
    void TakeWarnings();
    // The page object `Index`, checked against the count.
    QPDFObjectHandle Page(std::int32_t Index);
};

// The name of the form XObject that holds the text layer written over a page.
inline constexpr const char* kTextLayerName = "/VantorText";

}  // namespace vantor::pdf
