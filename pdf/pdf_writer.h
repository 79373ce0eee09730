// SPDX-License-Identifier: Apache-2.0
// The searchable PDF: the input file with an invisible text layer over each recognised page,
// and everything else as it was.
//
// The layer is Tesseract's own text-only PDF (the engine's PDF document written with the
// variable textonly_pdf set to 1): its page becomes a form XObject of the target page,
// named /VantorText in the page's resources and drawn by a content stream appended to the
// page, scaled from the text page's box (the recognised image at its resolution) onto where
// the image lies on the page. The page's existing content streams are bracketed by two new
// streams ("q" before, "Q" and the layer after), so they stay byte for byte as they were, as
// does every other stream; images, fonts, annotations, links, forms, outlines and metadata
// keep their content. The layers share one copy of each font that is the same in all their
// text pages, and the objects that are not streams are written packed into object streams
// (PDF 1.5), whatever the input's version.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pdf/byte_view.h"
#include "pdf/pdf_reader.h"
#include "pdf/pdfa.h"

namespace vantor::pdf {

struct TTextLayer {
    std::int32_t Page = 0;  // the target page, from 0
    // Tesseract's text-only PDF, and which of its pages (from 0) belongs to the target page.
    // The bytes must stay alive until WriteSearchablePdf returns.
    TByteView TextPdf;
    std::int32_t TextPage = 0;
    // Where the recognised image lies: TPageImage's ImageToPage, UprightWidth, UprightHeight,
    // or, for an image turned or straightened after its load, the map from that image's
    // pixels onto the page and its size.
    TPdfMatrix ImageToPage;
    std::int32_t ImageWidth = 0;
    std::int32_t ImageHeight = 0;
};

struct TWriteOptions {
    // A page that carries a text layer from an earlier run (TPageInfo::HasTextLayer) gets its
    // new layer instead of the old one; without this such a page is refused. Visible text and
    // other invisible text are never touched.
    bool ReplaceTextLayer = false;
    // When set, the output is PDF/A (pdf/pdfa.h): unencrypted whatever the input was, and
    // refused with EPdfARefused for a document that cannot be one.
    std::optional<TPdfAOptions> PdfA = std::nullopt;
};

// The document with the layers added, as the bytes of a new PDF file (encrypted as the input
// was, unless Options.PdfA). The layers are added to `Document` itself. Raises EPdfError for a
// layer whose page is out of range, whose text PDF cannot be read or lacks the page, whose image
// size is not positive, and for a page that has a text layer already ("Page 3 already has a text
// layer") unless Options.ReplaceTextLayer; two layers for one page raise EArgumentException.
std::vector<std::uint8_t> WriteSearchablePdf(TPdfDocument& Document,
                                             const std::vector<TTextLayer>& Layers,
                                             const TWriteOptions& Options = {});

}  // namespace vantor::pdf
