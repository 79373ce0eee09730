// SPDX-License-Identifier: Apache-2.0
#include "pdf/page_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vantor::pdf {

// Composes the affine maps that tie image pixels to the page, and uses them to tell how a
// page-covering image lies there. A point is a row vector, so a.Then(b) applies a first and b
// second, and chains read from left to right. Pixel space has y down and user space y up, hence
// the negative vertical scales. PlaceCoveringImage first compares the image's bounds with the page
// boxes, then tries the four quarter turns until one shows the image upright. RenderingToPage
// builds the matching map for a rendered page. Nothing here keeps state.
TPdfMatrix TPdfMatrix::Then(const TPdfMatrix& Next) const noexcept {
    return {Next.A * A + Next.C * B,          Next.B * A + Next.D * B,
            Next.A * C + Next.C * D,          Next.B * C + Next.D * D,
            Next.A * E + Next.C * F + Next.E, Next.B * E + Next.D * F + Next.F};
}

// X and Y are taken by value, so the outputs may be the same variables as the inputs.
void TPdfMatrix::Apply(double X, double Y, double& OutX, double& OutY) const noexcept {
    OutX = A * X + C * Y + E;
    OutY = B * X + D * Y + F;
}

// Works with y up: for 90 the point (1, 0) goes to (0, -1), so what pointed right points down.
// Only 90, 180 and 270 are recognised; other values get the default matrix.
TPdfMatrix ShownTurn(std::int32_t Rotate) {
    switch (Rotate) {
        case 90:
            return {0, -1, 1, 0, 0, 0};
        case 180:
            return {-1, 0, 0, -1, 0, 0};
        case 270:
            return {0, 1, -1, 0, 0, 0};
        default:
            return {};
    }
}

// Width and Height are those of the stored image, not the turned one. For a 200 x 100 image turned
// by 90, upright (0, 0) comes from (0, 100), the stored bottom left corner.
TPdfMatrix UprightToStored(std::int32_t Turn, double Width, double Height) {
    switch (Turn) {
        case 90:
            return {0, -1, 1, 0, 0, Height};
        case 180:
            return {-1, 0, 0, -1, Width, Height};
        case 270:
            return {0, 1, -1, 0, Width, 0};
        default:
            return {};
    }
}

TPdfMatrix StraightenedToSkewed(double Degrees, double Width, double Height, double NewWidth,
                                double NewHeight) {
    // Turning clockwise by a (y down) takes d from the centre to (d.x cos a - d.y sin a,
    // d.x sin a + d.y cos a); this is its inverse, from the new image's centre to the old's.
    const double radians = Degrees * std::numbers::pi / 180;
    const double cosine = std::cos(radians);
    const double sine = std::sin(radians);
    const double newX = NewWidth / 2;
    const double newY = NewHeight / 2;
    // The offsets make the new centre land on the old one. At 0 degrees, going from 100 x 100 to
    // 120 x 120 gives offsets of -10, so new (10, 10) is old (0, 0).
    return {cosine,
            -sine,
            sine,
            cosine,
            Width / 2 - cosine * newX - sine * newY,
            Height / 2 + sine * newX - cosine * newY};
}

namespace {

// The tolerance is 1 percent of the side but at least 2 units: 6.12 for a width of 612, 2 for a
// width of 100.
bool Near(double Value, double Target, double Size) {
    return std::abs(Value - Target) <= std::max(2.0, 0.01 * Size);
}

// Each edge must be close to the box's edge, so an image reaching well beyond the box fails just
// as a smaller one does.
bool Covers(double Left, double Bottom, double Right, double Top, const TPdfBox& Box) {
    return Near(Left, Box.Left, Box.Width()) && Near(Right, Box.Right, Box.Width()) &&
           Near(Bottom, Box.Bottom, Box.Height()) && Near(Top, Box.Top, Box.Height());
}

}  // namespace

std::optional<TImagePlacement> PlaceCoveringImage(const TPdfMatrix& Placement, std::int32_t Width,
                                                  std::int32_t Height, std::int32_t Rotate,
                                                  const TPdfBox& CropBox, const TPdfBox& MediaBox) {
    if (Width <= 0 || Height <= 0) {
        return std::nullopt;
    }
    const double w = Width;
    const double h = Height;
    // Stored pixels (y down) to the image's unit square (y up).
    const TPdfMatrix storedToUnit{1 / w, 0, 0, -1 / h, 0, 1};
    double x[4];
    double y[4];
    const double corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        Placement.Apply(corners[i][0], corners[i][1], x[i], y[i]);
    }
    // Bounds alone cannot tell a straight image from a skewed or mirrored one; the loop below does
    // that.
    const double left = *std::min_element(x, x + 4);
    const double right = *std::max_element(x, x + 4);
    const double bottom = *std::min_element(y, y + 4);
    const double top = *std::max_element(y, y + 4);
    if (!Covers(left, bottom, right, top, CropBox) && !Covers(left, bottom, right, top, MediaBox)) {
        return std::nullopt;
    }
    for (const std::int32_t turn : {0, 90, 180, 270}) {
        const TPdfMatrix toPage = UprightToStored(turn, w, h).Then(storedToUnit).Then(Placement);
        const TPdfMatrix shown = toPage.Then(ShownTurn(Rotate));
        const double scale = std::abs(shown.A) + std::abs(shown.D);
        constexpr double kSkew = 1e-3;
        // Upright means x grows to the right and pixel rows run down the page. The skew is
        // measured against the scale, so the test does not depend on resolution.
        if (!(shown.A > 0 && shown.D < 0 && std::abs(shown.B) <= kSkew * scale &&
              std::abs(shown.C) <= kSkew * scale)) {
            continue;
        }
        TImagePlacement placement;
        placement.TurnClockwise = turn;
        const bool across = turn == 90 || turn == 270;
        placement.UprightWidth = across ? Height : Width;
        placement.UprightHeight = across ? Width : Height;
        placement.UprightToPage = toPage;
        // User space has 72 units to the inch, so a pixel 0.24 units wide means 300 DPI.
        placement.DpiX = 72 / shown.A;
        placement.DpiY = 72 / -shown.D;
        return placement;
    }
    return std::nullopt;  // mirrored, skewed or turned by another angle
}

TPdfMatrix RenderingToPage(std::int32_t Width, std::int32_t Height, std::int32_t Rotate,
                           const TPdfBox& CropBox) {
    const double cw = CropBox.Width();
    const double ch = CropBox.Height();
    const bool across = Rotate == 90 || Rotate == 270;
    const double shownWidth = across ? ch : cw;
    const double shownHeight = across ? cw : ch;
    // The top left pixel maps to (0, shownHeight). Width and Height must not be zero, as both are
    // divisors.
    const TPdfMatrix toShown{shownWidth / Width, 0, 0, -shownHeight / Height, 0, shownHeight};
    TPdfMatrix shownToCrop;
    switch (Rotate) {
        case 90:
            // Undoes the turn within the crop box. For a 612 x 792 box the shown top left (0, 612)
            // goes back to (0, 0), the box's bottom left corner.
            shownToCrop = {0, 1, -1, 0, cw, 0};
            break;
        case 180:
            shownToCrop = {-1, 0, 0, -1, cw, ch};
            break;
        case 270:
            shownToCrop = {0, -1, 1, 0, 0, ch};
            break;
        default:
            break;
    }
    return toShown.Then(shownToCrop).Then(TPdfMatrix{1, 0, 0, 1, CropBox.Left, CropBox.Bottom});
}

}  // namespace vantor::pdf
