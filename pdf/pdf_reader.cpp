// SPDX-License-Identifier: Apache-2.0
#include "pdf/pdf_reader.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string_view>

#include "pdf/content_scan.h"
#include "pdf/image_extraction.h"
#include "pdf/page_geometry.h"
#include "pdf/pdf_errors.h"
#include "pdf/pdf_state.h"

namespace vantor::pdf {

namespace {

// Kept of what the PDF library warns about; a damaged file may warn without end.
constexpr std::size_t kWarningsKept = 100;

// The array may name any two opposite corners, so they are sorted: [612 792 0 0] becomes 0, 0,
// 612, 792. Width and Height are then not negative.
TPdfBox BoxOf(QPDFObjectHandle Array) {
    if (!Array.isRectangle()) {
        return {0, 0, 612, 792};  // US Letter, as viewers assume for a page without a box
    }
    const QPDFObjectHandle::Rectangle r = Array.getArrayAsRectangle();
    return {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx),
            std::max(r.lly, r.ury)};
}

// The order of the arguments matters: when the boxes do not overlap, A is returned. For A from 0
// to 100 and B from 200 to 300 the width would be 100 - 200 = -100, so the result is A.
TPdfBox Intersect(const TPdfBox& A, const TPdfBox& B) {
    TPdfBox box{std::max(A.Left, B.Left), std::max(A.Bottom, B.Bottom), std::min(A.Right, B.Right),
                std::min(A.Top, B.Top)};
    return box.Width() > 0 && box.Height() > 0 ? box : A;
}

std::int32_t RotateOf(QPDFPageObjectHelper& Page) {
    QPDFObjectHandle rotate = Page.getAttribute("/Rotate", false);
    if (!rotate.isInteger()) {
        return 0;
    }
    // The remainder keeps the sign of the number, so 360 is added and the remainder taken again:
    // -90 gives 270 and 450 gives 90. An angle that is not a multiple of 90 counts as 0 below.
    const long long degrees = ((rotate.getIntValue() % 360) + 360) % 360;
    return degrees % 90 == 0 ? static_cast<std::int32_t>(degrees) : 0;
}

// Runs a call into the PDF library, turning its failures into the reader's.
template <class TCall>
auto Guarded(std::int32_t Index, TCall&& Call) {
    // The engine's own exceptions pass unchanged, so an EPdfError keeps its type and message, such
    // as the one for a page out of range. Other standard exceptions become an EPdfError that names
    // the page.
    try {
        return Call();
    } catch (const ocr::Exception&) {
        throw;
    } catch (const std::exception& error) {
        throw EPdfError("Page " + std::to_string(Index + 1) + " cannot be read: " + error.what());
    }
}

// When Info.NeedsRasterising is false, Placement and Image are both set, and ExtractPageImage
// relies on that. Image may also be set for a page that must be rasterised, because its one image
// is unsupported or does not cover the page.
struct TPageAnalysis {
    TPageInfo Info;
    std::optional<TImagePlacement> Placement;
    QPDFObjectHandle Image;
};

// InspectPage and ExtractPageImage both decide through this function, so they agree on which pages
// need rasterising. The first obstacle found becomes the reason.
TPageAnalysis Analyse(TPdfDocument::TState& State, std::int32_t Index) {
    TPageAnalysis analysis;
    TPageInfo& info = analysis.Info;
    info.Index = Index;
    QPDFObjectHandle object = State.Page(Index);
    QPDFPageObjectHelper page(object);
    info.MediaBox = BoxOf(page.getAttribute("/MediaBox", false));
    QPDFObjectHandle crop = page.getAttribute("/CropBox", false);
    // The crop box is tested here first because BoxOf would turn a missing one into US Letter;
    // without it the whole media box is visible.
    info.CropBox = crop.isRectangle() ? Intersect(BoxOf(crop), info.MediaBox) : info.MediaBox;
    info.Rotate = RotateOf(page);
    const TContentScan scan = ScanPageContent(object, Index);
    info.HasText = scan.HasText;
    info.HasOnlyInvisibleText = scan.HasText && !scan.HasVisibleText;
    info.HasTextLayer = scan.HasTextLayer;
    // Tests TextOutsideLayer and not HasText, so a page may have text and still hand out its
    // image.
    if (scan.TextOutsideLayer) {
        info.RasteriseReason = "the page has text";
    } else if (!scan.OtherContent.empty()) {
        info.RasteriseReason = "the page draws " + scan.OtherContent;
    } else if (scan.ImageCount != 1) {
        info.RasteriseReason =
            scan.ImageCount == 0 ? "the page has no image" : "the page has several images";
    } else {
        TDrawnImage drawn = scan.Images.front();
        // An empty reason means the image can be handed out as it is; only then is its placement
        // worked out.
        info.RasteriseReason = UnsupportedImage(drawn.Image, Index);
        if (info.RasteriseReason.empty()) {
            QPDFObjectHandle dict = drawn.Image.getDict();
            analysis.Placement =
                PlaceCoveringImage(drawn.Placement, dict.getKey("/Width").getIntValueAsInt(),
                                   dict.getKey("/Height").getIntValueAsInt(), info.Rotate,
                                   info.CropBox, info.MediaBox);
            if (!analysis.Placement) {
                info.RasteriseReason = "its image does not cover the page upright";
            }
        }
        analysis.Image = drawn.Image;
    }
    // Derived from the reason alone, so the flag and the text cannot disagree.
    info.NeedsRasterising = !info.RasteriseReason.empty();
    return analysis;
}

}  // namespace

// The marker need not come first, but all five characters must lie within the first 1024 bytes, so
// it may start at offset 1019 at the latest. Shorter input is searched to its end.
bool IsPdf(TByteView Bytes) noexcept {
    const std::string_view head(reinterpret_cast<const char*>(Bytes.Data),
                                std::min<std::size_t>(Bytes.Size, 1024));
    return head.find("%PDF-") != std::string_view::npos;
}

void TPdfDocument::TState::TakeWarnings() {
    // getWarnings also empties the library's list, so each call adds only what is new. The loop
    // goes on past kWarningsKept, dropping the rest.
    for (const QPDFExc& warning : Pdf.getWarnings()) {
        if (Warnings.size() < kWarningsKept) {
            Warnings.push_back(warning.what());
        }
    }
}

QPDFObjectHandle TPdfDocument::TState::Page(std::int32_t Index) {
    // Must come before the cast below, which would turn a negative index into a huge one.
    if (Index < 0 || Index >= Pages) {
        throw EPdfError("Page " + std::to_string(Index + 1) +
                        " is out of range: the PDF file has " + std::to_string(Pages) +
                        (Pages == 1 ? " page" : " pages"));
    }
    return Pdf.getAllPages()[static_cast<std::size_t>(Index)];
}

TPdfDocument::TPdfDocument(TByteView Bytes, const TOpenOptions& Options)
    : F(std::make_unique<TState>()) {
    if (!IsPdf(Bytes)) {
        throw EPdfError("The file is not a PDF file");
    }
    // qpdf reads from this buffer without copying it and loads objects later, when they are
    // needed. The bytes must therefore stay in place and unchanged as long as Pdf is used.
    F->Bytes.assign(Bytes.begin(), Bytes.end());
    // Otherwise qpdf would print its warnings to the standard error stream; TakeWarnings collects
    // them instead.
    F->Pdf.setSuppressWarnings(true);
    try {
        F->Pdf.processMemoryFile("input", F->Bytes.data(), F->Bytes.size(),
                                 Options.Password.empty() ? nullptr : Options.Password.c_str());
        // Inside the try block because walking a damaged page tree can fail as well.
        F->Pages = static_cast<std::int32_t>(F->Pdf.getAllPages().size());
    } catch (const QPDFExc& error) {
        // A password problem gets its own type, so a caller can tell it from damage; the message
        // depends on whether a password was given.
        if (error.getErrorCode() == qpdf_e_password) {
            throw EPdfPasswordError(
                Options.Password.empty()
                    ? "The PDF file is encrypted; give its password with --password"
                    : "The password does not open the encrypted PDF file");
        }
        throw EPdfError(std::string("The PDF file is damaged and cannot be repaired: ") +
                        error.getMessageDetail());
    } catch (const std::exception& error) {
        throw EPdfError(std::string("The PDF file is damaged and cannot be repaired: ") +
                        error.what());
    }
    // Must be read before TakeWarnings, which empties the list it looks at. Any warning while
    // opening counts as a repair.
    F->Repaired = F->Pdf.anyWarnings();
    F->TakeWarnings();
}

TPdfDocument::~TPdfDocument() = default;

std::int32_t TPdfDocument::PageCount() const noexcept {
    return F->Pages;
}

bool TPdfDocument::Repaired() const noexcept {
    return F->Repaired;
}

std::vector<std::string> TPdfDocument::Warnings() const {
    // Fetches what has come in since the last call. This is possible in a const method because F
    // points to state that is not const.
    F->TakeWarnings();
    return F->Warnings;
}

TPageInfo TPdfDocument::InspectPage(std::int32_t Index) {
    TPageInfo info = Guarded(Index, [&] { return Analyse(*F, Index).Info; });
    // Skipped when the page cannot be read; the warnings then wait in the library for the next
    // TakeWarnings.
    F->TakeWarnings();
    return info;
}

// A file that is not encrypted goes out byte for byte; only an encrypted one is written anew by
// qpdf.
void TPdfDocument::WriteReadableCopy(std::ostream& Out) {
    if (!F->Pdf.isEncrypted()) {
        Out.write(F->Bytes.data(), static_cast<std::streamsize>(F->Bytes.size()));
        return;
    }
    QPDFWriter writer(F->Pdf);
    writer.setOutputMemory();
    // QPDFWriter keeps a file's encryption unless told otherwise, and the renderer is given no
    // password.
    writer.setPreserveEncryption(false);
    writer.write();
    // The buffer can be fetched only after write() has finished.
    const std::shared_ptr<Buffer> written = writer.getBufferSharedPointer();
    Out.write(reinterpret_cast<const char*>(written->getBuffer()),
              static_cast<std::streamsize>(written->getSize()));
}

std::optional<TPageImage> TPdfDocument::ExtractPageImage(std::int32_t Index) {
    std::optional<TPageImage> image = Guarded(Index, [&]() -> std::optional<TPageImage> {
        const TPageAnalysis analysis = Analyse(*F, Index);
        if (analysis.Info.NeedsRasterising) {
            return std::nullopt;
        }
        // Placement may be dereferenced because Analyse sets it whenever the page needs no
        // rasterising.
        return ExtractImage(analysis.Image, *analysis.Placement, Index);
    });
    F->TakeWarnings();
    return image;
}

}  // namespace vantor::pdf
