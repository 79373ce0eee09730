// SPDX-License-Identifier: Apache-2.0
// Archival PDF output (PDF/A-2, level B): the searchable PDF, or Tesseract's PDF of an image,
// made to conform where that takes no change to what a page shows, and refused where the
// source prevents it.
//
// What is made: an output intent for sRGB (the ICC profile of Debian's icc-profiles-free),
// XMP metadata that says PDF/A-2B and agrees with the information dictionary (title, author,
// subject, keywords, creator, producer and dates, the dates in both forms with the same
// instant and offset), a document ID, the version 1.7, no encryption, the Print flag on every
// annotation but pop-ups, appearances reduced to the normal one, no automatic states of
// optional content, and no interpolation of images. Everything else stays as it was, every
// stream byte for byte; the objects that are not streams are packed into object streams.
//
// What is refused, with the page (or "the file") and the reason: a font without its program
// embedded, an LZW-compressed stream or inline image, an inline image drawn interpolated, a
// stream kept in an external file, JavaScript, Launch and the other actions PDF/A forbids,
// additional actions (/AA), embedded files, PostScript and reference XObjects, image
// alternates and OPI, transfer functions, halftones other than types 1 and 5, blend modes and
// rendering intents outside the standard ones, DeviceCMYK colour (which the sRGB intent does
// not describe), 3D, sound, screen and movie annotations, a hidden annotation, an annotation
// without the appearance it needs, forms that need their appearances made (NeedAppearances) or
// are XFA, and permissions other than UR3 and DocMDP. Not checked: the inside of font programs
// (widths, glyphs, cmaps), of images (JPEG 2000 boxes, ICC profiles of the content), text
// strings' encodings, and the XMP of other objects than the document's.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "pdf/byte_view.h"

namespace vantor::pdf {

class TPdfDocument;

struct TPdfAOptions {
    // The sRGB ICC profile of the output intent (ReadOutputProfile).
    std::vector<std::uint8_t> Profile;
    // The program that writes the file: the information dictionary's /Producer, and its
    // /Creator where the source names none.
    std::string Producer;
    // When the file is written: its modification date, and its creation date where the
    // source gives none.
    std::chrono::system_clock::time_point Now = std::chrono::system_clock::now();
};

// Where the system keeps an sRGB profile: on Linux where Debian installs one
// (icc-profiles-free's, then colord-data's); none in the Windows build.
std::vector<std::string> KnownProfilePaths();

// What the run says when no profile is found: on Linux "PDF/A output needs an sRGB colour
// profile; Debian's package icc-profiles-free brings it".
extern const char kMissingProfileMessage[];

// The first of `Paths` that holds an RGB ICC profile of version 2 or 4. Raises EPdfError
// kMissingProfileMessage when none does.
std::vector<std::uint8_t> ReadOutputProfile(
    const std::vector<std::string>& Paths = KnownProfilePaths());

// Raises EPdfARefused for the first thing in `Document` that prevents PDF/A ("page 2: font
// F1 is not embedded; cannot write PDF/A"); returns when there is none.
void CheckPdfA(TPdfDocument& Document);

// `Pdf` (Tesseract's PDF of an image, or any PDF without encryption) as PDF/A. Raises
// EPdfError when it cannot be read, and EPdfARefused as CheckPdfA does.
std::vector<std::uint8_t> WritePdfA(TByteView Pdf, const TPdfAOptions& Options);

}  // namespace vantor::pdf
