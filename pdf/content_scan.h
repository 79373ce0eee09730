// SPDX-License-Identifier: Apache-2.0
// What a page's content draws, read from its operators without decoding any image: the
// images it places (with the transformation in force), whether it shows text and whether
// that text is invisible, and the first other visible thing it paints.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pdf/pdf_reader.h"

namespace vantor::pdf {

struct TDrawnImage {
    QPDFObjectHandle Image;  // the image XObject's stream
    TPdfMatrix Placement;    // maps the image's unit square into default user space
};

struct TContentScan {
    std::vector<TDrawnImage> Images;  // image XObjects drawn, in order (the first few)
    std::size_t ImageCount = 0;
    bool HasText = false;           // text shown anywhere, our own layer included
    bool HasVisibleText = false;    // text shown in a mode other than invisible
    bool HasTextLayer = false;      // our own text layer form is drawn
    bool TextOutsideLayer = false;  // text shown outside our own layer
    std::string OtherContent;       // the first other visible thing drawn; empty if none
};

// Bounds of the walk: the decoded size of all content streams of the page together, and
// how deep forms may nest.
struct TScanLimits {
    std::size_t ContentBytes = std::size_t{64} << 20;
    int FormDepth = 12;
};

// Walks `Page`'s content and every form it draws. Raises EPdfError "Page <n>'s content
// expands past <k> MiB" past the bound and "Page <n> draws a form that draws itself" for a
// loop; a form nested deeper than the bound counts as other content.
TContentScan ScanPageContent(QPDFObjectHandle Page, std::int32_t Index,
                             const TScanLimits& Limits = {});

}  // namespace vantor::pdf
