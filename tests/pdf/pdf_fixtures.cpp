// SPDX-License-Identifier: Apache-2.0
#include "tests/pdf/pdf_fixtures.h"

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>

#include "tests/support/subprocess.h"

namespace vantor::test {

int TPdfBuilder::Reserve() {
    FBodies.emplace_back();
    return static_cast<int>(FBodies.size());
}

void TPdfBuilder::Set(int Number, std::string Body) {
    FBodies[static_cast<std::size_t>(Number - 1)] = std::move(Body);
}

int TPdfBuilder::Add(std::string Body) {
    FBodies.push_back(std::move(Body));
    return static_cast<int>(FBodies.size());
}

int TPdfBuilder::AddStream(const std::string& Dictionary, const std::string& Data) {
    return Add("<< " + Dictionary + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" +
               Data + "\nendstream");
}

std::string TPdfBuilder::Write(int Root, const std::string& TrailerEntries) const {
    std::string file = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < FBodies.size(); ++i) {
        offsets.push_back(file.size());
        file += std::to_string(i + 1) + " 0 obj\n" + FBodies[i] + "\nendobj\n";
    }
    const std::size_t xref = file.size();
    file += "xref\n0 " + std::to_string(FBodies.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        file += line;
    }
    file += "trailer\n<< /Size " + std::to_string(FBodies.size() + 1) + " /Root " +
            std::to_string(Root) + " 0 R " + TrailerEntries + " >>\nstartxref\n" +
            std::to_string(xref) + "\n%%EOF\n";
    return file;
}

std::string Deflate(const std::string& Data) {
    std::string out;
    Pl_String sink("deflated", nullptr, out);
    Pl_Flate flate("deflate", &sink, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(Data.data()), Data.size());
    flate.finish();
    return out;
}

std::string Encrypted(const std::string& Pdf, const std::string& User, const std::string& Owner) {
    QPDF pdf;
    pdf.processMemoryFile("plain.pdf", Pdf.data(), Pdf.size());
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setR6EncryptionParameters(User.c_str(), Owner.c_str(), true, true, true, true, true,
                                     true, qpdf_r3p_full, true);
    writer.write();
    const std::shared_ptr<Buffer> written = writer.getBufferSharedPointer();
    return {reinterpret_cast<const char*>(written->getBuffer()), written->getSize()};
}

namespace {

std::string Number(double Value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", Value);
    return text;
}

}  // namespace

std::string OnePage(const std::string& Content, const std::string& Resources, double Width,
                    double Height, const std::string& PageEntries) {
    TPdfBuilder pdf;
    const int catalog = pdf.Reserve();
    const int pages = pdf.Reserve();
    const int contents = pdf.AddStream("", Content);
    const int page =
        pdf.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 " +
                Number(Width) + " " + Number(Height) + "] /Contents " + std::to_string(contents) +
                " 0 R /Resources " + Resources + " " + PageEntries + " >>");
    pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    pdf.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    return pdf.Write(catalog);
}

std::string ImagePage(const std::string& ImageDictionary, const std::string& Data,
                      const std::string& Content, double Width, double Height,
                      const std::string& PageEntries) {
    TPdfBuilder pdf;
    const int catalog = pdf.Reserve();
    const int pages = pdf.Reserve();
    const int image = pdf.AddStream("/Type /XObject /Subtype /Image " + ImageDictionary, Data);
    const int contents = pdf.AddStream("", Content);
    const int page =
        pdf.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 " +
                Number(Width) + " " + Number(Height) + "] /Contents " + std::to_string(contents) +
                " 0 R /Resources << /XObject << /Im0 " + std::to_string(image) + " 0 R >> >> " +
                PageEntries + " >>");
    pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    pdf.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    return pdf.Write(catalog);
}

std::string DeflatedSpaces(std::size_t Size) {
    std::string out;
    Pl_String sink("deflated", nullptr, out);
    Pl_Flate flate("deflate", &sink, Pl_Flate::a_deflate);
    const std::string chunk(std::size_t{1} << 20, ' ');
    for (std::size_t done = 0; done < Size; done += chunk.size()) {
        flate.write(reinterpret_cast<const unsigned char*>(chunk.data()),
                    std::min(chunk.size(), Size - done));
    }
    flate.finish();
    return out;
}

std::map<std::string, std::string> RawImages(const std::filesystem::path& File) {
    QPDF pdf;
    pdf.processFile(File.string().c_str());
    std::map<std::string, std::string> images;
    int number = 0;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        ++number;
        for (auto& [name, image] : page.getImages()) {
            const std::shared_ptr<Buffer> raw = image.getRawStreamData();
            images[std::to_string(number) + " " + name] =
                std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
        }
    }
    return images;
}

bool MakeImagePdf(const std::vector<std::string>& Images, const std::filesystem::path& Output,
                  std::string& Error) {
    std::vector<std::string> arguments = Images;
    arguments.push_back("-o");
    arguments.push_back(Output.string());
    const TProcessResult result = RunProcess("/usr/bin/img2pdf", arguments);
    Error = result.Stderr;
    return result.ExitCode == 0;
}

}  // namespace vantor::test
