// SPDX-License-Identifier: Apache-2.0
// The parts of archival output that work on the PDF library's document (pdf/pdfa.h says what
// is made and what is refused).
#pragma once

#include <qpdf/QPDF.hh>

#include <cstdint>
#include <vector>

#include "pdf/pdfa.h"

namespace vantor::pdf {

// Walks everything the file's trailer reaches (each page's objects named by the page) and
// raises EPdfARefused for the first thing that prevents PDF/A. With `Fix`, also makes the
// changes that need no change of what is shown: the Print flag on annotations, appearances
// reduced to the normal one, no automatic states of optional content, no image interpolation.
void ConformToPdfA(QPDF& Pdf, bool Fix);

// Replaces the output intents, the XMP metadata and the information dictionary's entries
// with those of PDF/A-2B, keeping the source's title, author, subject, keywords, creator and
// creation date.
void AddPdfAMetadata(QPDF& Pdf, const TPdfAOptions& Options);

// The file as PDF/A writes it: unencrypted, version 1.7, with a document ID, every stream as
// it is stored and the other objects in object streams.
std::vector<std::uint8_t> WritePdfAFile(QPDF& Pdf);

}  // namespace vantor::pdf
