// SPDX-License-Identifier: Apache-2.0
// The PDF layer where the build has no PDF library (no libqpdf-dev on Linux, no
// VANTOR_QPDF_ROOT for Windows): a file is still known as a PDF, and everything else says
// that this build cannot read it.
#include <algorithm>
#include <string_view>

#include "pdf/page_rasteriser.h"
#include "pdf/pdf_reader.h"
#include "pdf/pdf_writer.h"
#include "pdf/pdfa.h"
#include "vantor/ocr/errors.h"

namespace vantor::pdf {

namespace {

// Being noreturn lets the functions below that have a result end with this call and no return
// statement.
[[noreturn]] void Unsupported() {
    throw ocr::ENotSupportedException("PDF input is not supported in this build");
}

// Thrown by ReadOutputProfile and WritePdfA; CheckPdfA takes an open document and so gives the
// general message instead.
[[noreturn]] void NoPdfA() {
    throw ocr::ENotSupportedException("PDF/A output is not supported in this build");
}

}  // namespace

bool IsPdf(TByteView Bytes) noexcept {
    // A view with a length needs no terminating zero, and the smaller of the two sizes keeps a
    // short or empty input from being read past its end.
    const std::string_view head(reinterpret_cast<const char*>(Bytes.Data),
                                std::min<std::size_t>(Bytes.Size, 1024));
    // The marker may stand after leading bytes, but must lie wholly in the first 1024: its five
    // characters can start at offset 1019 at the latest.
    return head.find("%PDF-") != std::string_view::npos;
}

struct TPdfDocument::TState {};

// This constructor always throws, so no object comes out of it and the members below exist to
// satisfy the linker.
TPdfDocument::TPdfDocument(TByteView, const TOpenOptions&) {
    Unsupported();
}
TPdfDocument::~TPdfDocument() = default;
// A noexcept function that threw would end the program, so this one and Repaired return neutral
// values.
std::int32_t TPdfDocument::PageCount() const noexcept {
    return 0;
}
bool TPdfDocument::Repaired() const noexcept {
    return false;
}
std::vector<std::string> TPdfDocument::Warnings() const {
    return {};
}
TPageInfo TPdfDocument::InspectPage(std::int32_t) {
    Unsupported();
}
std::optional<TPageImage> TPdfDocument::ExtractPageImage(std::int32_t) {
    Unsupported();
}
void TPdfDocument::WriteReadableCopy(std::ostream&) {
    Unsupported();
}

struct TPageRasteriser::TState {};

TPageRasteriser::TPageRasteriser(TPdfDocument&) {
    Unsupported();
}
TPageRasteriser::~TPageRasteriser() = default;
TPageImage TPageRasteriser::Rasterise(std::int32_t, const TRasteriseOptions&) {
    Unsupported();
}

std::vector<std::uint8_t> WriteSearchablePdf(TPdfDocument&, const std::vector<TTextLayer>&,
                                             const TWriteOptions&) {
    Unsupported();
}

// ReadOutputProfile's default argument calls this, so it returns an empty list and leaves the
// error to that function.
std::vector<std::string> KnownProfilePaths() {
    return {};
}
const char kMissingProfileMessage[] = "PDF/A output is not supported in this build";
std::vector<std::uint8_t> ReadOutputProfile(const std::vector<std::string>&) {
    NoPdfA();
}
void CheckPdfA(TPdfDocument&) {
    Unsupported();
}
std::vector<std::uint8_t> WritePdfA(TByteView, const TPdfAOptions&) {
    NoPdfA();
}

}  // namespace vantor::pdf
