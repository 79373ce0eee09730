// SPDX-License-Identifier: Apache-2.0
#include "pdf/pdfa.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

#include <fstream>
#include <iterator>
#include <memory>

#include "pdf/pdf_errors.h"
#include "pdf/pdf_state.h"
#include "pdf/pdfa_conform.h"

namespace vantor::pdf {

namespace {

// A profile larger than this is no sRGB profile (Debian's are a few KiB).
constexpr std::size_t kProfileLimit = std::size_t{1} << 20;

// An ICC profile's header: its size, the signature "acsp", an RGB data colour space, and a
// major version a PDF/A output intent may carry.
bool IsRgbProfile(const std::vector<std::uint8_t>& Bytes) {
    if (Bytes.size() < 128) {
        return false;
    }
    const auto at = [&](std::size_t Offset) {
        return std::string(Bytes.begin() + static_cast<std::ptrdiff_t>(Offset),
                           Bytes.begin() + static_cast<std::ptrdiff_t>(Offset + 4));
    };
    return at(36) == "acsp" && at(16) == "RGB " && (Bytes[8] == 2 || Bytes[8] == 4);
}

// Runs a step of archival output, turning the PDF library's failures into the layer's.
template <class TCall>
auto Guarded(TCall&& Call) {
    try {
        return Call();
    } catch (const ocr::Exception&) {
        throw;
    } catch (const std::exception& error) {
        throw EPdfError(std::string("The PDF/A file cannot be written: ") + error.what());
    }
}

}  // namespace

std::vector<std::uint8_t> ReadOutputProfile(const std::vector<std::string>& Paths) {
    for (const std::string& path : Paths) {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            continue;
        }
        std::vector<std::uint8_t> bytes;
        char chunk[4096];
        while (bytes.size() <= kProfileLimit && file.read(chunk, sizeof chunk).gcount() > 0) {
            bytes.insert(bytes.end(), chunk, chunk + file.gcount());
        }
        if (bytes.size() <= kProfileLimit && IsRgbProfile(bytes)) {
            return bytes;
        }
    }
    throw EPdfError(kMissingProfileMessage);
}

void CheckPdfA(TPdfDocument& Document) {
    Guarded([&] { ConformToPdfA(Document.State().Pdf, false); });
}

std::vector<std::uint8_t> WritePdfAFile(QPDF& Pdf) {
    QPDFWriter writer(Pdf);
    writer.setOutputMemory();
    // Every stream's data as it is stored: nothing decoded, nothing compressed anew. The other
    // objects go into compressed object streams, which PDF/A-2 allows; the XMP metadata is a
    // stream and so stays readable as it is.
    writer.setStreamDataMode(qpdf_s_preserve);
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.setPreserveEncryption(false);
    writer.forcePDFVersion("1.7");
    writer.write();
    const std::shared_ptr<Buffer> output = writer.getBufferSharedPointer();
    const std::uint8_t* start = output->getBuffer();
    return {start, start + output->getSize()};
}

std::vector<std::uint8_t> WritePdfA(TByteView Pdf, const TPdfAOptions& Options) {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    try {
        pdf.processMemoryFile("PDF", reinterpret_cast<const char*>(Pdf.Data), Pdf.Size);
    } catch (const std::exception& error) {
        throw EPdfError(std::string("The PDF file cannot be read: ") + error.what());
    }
    return Guarded([&] {
        ConformToPdfA(pdf, true);
        AddPdfAMetadata(pdf, Options);
        return WritePdfAFile(pdf);
    });
}

}  // namespace vantor::pdf
