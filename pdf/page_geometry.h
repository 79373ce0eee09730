// SPDX-License-Identifier: Apache-2.0
// Where an image lies on its page: whether it covers the page, how far it must be turned to
// be seen upright, and its resolution there.
#pragma once

#include <cstdint>
#include <optional>

#include "pdf/pdf_reader.h"

namespace vantor::pdf {

struct TImagePlacement {
    std::int32_t TurnClockwise = 0;
    std::int32_t UprightWidth = 0;
    std::int32_t UprightHeight = 0;
    TPdfMatrix UprightToPage;  // upright pixel space to default user space
    double DpiX = 0;
    double DpiY = 0;
};

// The placement of a `Width` x `Height` image drawn with `Placement` (its unit square into
// default user space) on a page shown turned by `Rotate`, when the image covers the crop box
// or the media box within a small tolerance, is axis-aligned and unmirrored once turned;
// nothing otherwise.
std::optional<TImagePlacement> PlaceCoveringImage(const TPdfMatrix& Placement, std::int32_t Width,
                                                  std::int32_t Height, std::int32_t Rotate,
                                                  const TPdfBox& CropBox, const TPdfBox& MediaBox);

// The map from the pixels of a `Width` x `Height` rendering of the upright page (as a
// renderer draws the crop box turned by `Rotate`) to default user space.
TPdfMatrix RenderingToPage(std::int32_t Width, std::int32_t Height, std::int32_t Rotate,
                           const TPdfBox& CropBox);

// The linear part of turning default user space as the page is shown: clockwise by Rotate.
TPdfMatrix ShownTurn(std::int32_t Rotate);

// From the pixels of a `Width` x `Height` image turned clockwise by `Turn` (0, 90, 180 or
// 270) back to its pixels before the turn.
TPdfMatrix UprightToStored(std::int32_t Turn, double Width, double Height);

// From the pixels of a `Width` x `Height` image turned clockwise by `Degrees` about its centre
// into a `NewWidth` x `NewHeight` one (centre on centre, as a deskew turns a page) back to its
// pixels before the turn. Pixel space has y down, so clockwise is as the image is seen.
TPdfMatrix StraightenedToSkewed(double Degrees, double Width, double Height, double NewWidth,
                                double NewHeight);

}  // namespace vantor::pdf
