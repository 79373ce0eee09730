// SPDX-License-Identifier: Apache-2.0
#include "tests/pdf/pdf_fixtures.h"

#include <gtest/gtest.h>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <optional>
#include <regex>
#include <set>
#include <utility>

#include "tests/support/subprocess.h"
#include "tests/support/test_files.h"

namespace vantor::test {

// Builds PDF files in memory as text and reads finished files back through qpdf to report or check
// their structure. The builder keeps just the object bodies, so an object's number is its place in
// the vector plus one, and offsets are worked out when the file is written. The page makers
// reserve the catalog and the page tree first, because a page names its parent before the parent
// can list the page. The reading helpers open the file anew on each call and copy out what they
// return, so no result depends on a live QPDF object. The PDF/A check goes on after a failed
// expectation and returns the texts it read for further checks by the caller.
int TPdfBuilder::Reserve() {
    FBodies.emplace_back();
    return static_cast<int>(FBodies.size());
}

// Number must come from Reserve or Add: it is turned into an index with no range check, so 0 or a
// number not yet given out would write outside the vector. An earlier body under that number is
// replaced.
void TPdfBuilder::Set(int Number, std::string Body) {
    FBodies[static_cast<std::size_t>(Number - 1)] = std::move(Body);
}

int TPdfBuilder::Add(std::string Body) {
    FBodies.push_back(std::move(Body));
    return static_cast<int>(FBodies.size());
}

// /Length counts the bytes of Data alone. The line end before endstream is a separator outside
// that count, so Data may hold any bytes, line ends and zeros included.
int TPdfBuilder::AddStream(const std::string& Dictionary, const std::string& Data) {
    return Add("<< " + Dictionary + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" +
               Data + "\nendstream");
}

// Root is the catalog's object number. Nothing in the builder changes here, so more objects can be
// added and the file written again.
std::string TPdfBuilder::Write(int Root, const std::string& TrailerEntries) const {
    // The second line is a comment of four bytes above 127, the customary sign to other programs
    // that the file is binary.
    std::string file = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < FBodies.size(); ++i) {
        // The offset is taken before the object's text is appended, so it points at the first
        // digit of its number. The two header lines take 9 and 6 bytes, which puts object 1 at
        // offset 15.
        offsets.push_back(file.size());
        file += std::to_string(i + 1) + " 0 obj\n" + FBodies[i] + "\nendobj\n";
    }
    const std::size_t xref = file.size();
    // The table also covers number 0, the head of the list of free objects, so five objects give
    // the line "0 6" and six entries.
    file += "xref\n0 " + std::to_string(FBodies.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char line[32];
        // A reader finds an entry by multiplying, so each must be exactly 20 bytes, the space
        // before the line end included. Offset 15 becomes "0000000015 00000 n ".
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        file += line;
    }
    // /Size is one more than the highest object number, and startxref gives the offset of the word
    // xref itself, not of the trailer.
    file += "trailer\n<< /Size " + std::to_string(FBodies.size() + 1) + " /Root " +
            std::to_string(Root) + " 0 R " + TrailerEntries + " >>\nstartxref\n" +
            std::to_string(xref) + "\n%%EOF\n";
    return file;
}

std::string Deflate(const std::string& Data) {
    std::string out;
    // The sink appends to the local string as the compressor hands bytes on, so the string must
    // outlive both pipeline stages.
    Pl_String sink("deflated", nullptr, out);
    Pl_Flate flate("deflate", &sink, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(Data.data()), Data.size());
    // The compressor holds back data until it is finished; without this call the result would be a
    // truncated zlib stream.
    flate.finish();
    return out;
}

std::string Encrypted(const std::string& Pdf, const std::string& User, const std::string& Owner) {
    QPDF pdf;
    // QPDF reads objects from this memory when they are needed and keeps no copy, so Pdf has to
    // stay alive until the writer is done.
    pdf.processMemoryFile("plain.pdf", Pdf.data(), Pdf.size());
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    // The six flags grant accessibility, extraction, assembly, annotation, form filling and other
    // changes; then comes full printing. The last argument encrypts the metadata as well.
    writer.setR6EncryptionParameters(User.c_str(), Owner.c_str(), true, true, true, true, true,
                                     true, qpdf_r3p_full, true);
    writer.write();
    // The memory buffer can be fetched once write has completed. It is copied with its size, since
    // encrypted bytes may include zeros.
    const std::shared_ptr<Buffer> written = writer.getBufferSharedPointer();
    return {reinterpret_cast<const char*>(written->getBuffer()), written->getSize()};
}

namespace {

// %g drops needless zeros: 72 gives "72" and 0.5 gives "0.5". It keeps six significant digits and
// turns to an exponent at a million, a form PDF numbers do not have, so page sizes must stay below
// that.
std::string Number(double Value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", Value);
    return text;
}

}  // namespace

// The numbers come out as catalog 1, page tree 2, contents 3 and page 4. Resources goes in as it
// stands, so it must be a whole dictionary with its brackets, while PageEntries is bare keys and
// values.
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

// Data is stored as given: a caller that names a /Filter in ImageDictionary must pass bytes
// already encoded for it. The resources hold /Im0 and nothing else, so a font named in Content is
// not defined on the page.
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
    // One block of 1 MiB is written again and again, so memory use depends on the compressed size
    // rather than on Size.
    const std::string chunk(std::size_t{1} << 20, ' ');
    // The last write is cut to what remains: 2.5 MiB is written as 1, 1 and 0.5 MiB. The
    // subtraction cannot wrap, because the loop body runs only while done is below Size.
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
        // An image used by two pages appears once under each page's number, because the key starts
        // with the page.
        for (auto& [name, image] : page.getImages()) {
            // Raw data is taken before any filter is undone, so a test can tell whether an image
            // was carried over byte for byte or encoded again.
            const std::shared_ptr<Buffer> raw = image.getRawStreamData();
            images[std::to_string(number) + " " + name] =
                std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
        }
    }
    return images;
}

std::map<std::string, std::string> XObjectFilters(const std::filesystem::path& File) {
    QPDF pdf;
    pdf.processFile(File.string().c_str());
    std::map<std::string, std::string> filters;
    int number = 0;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        ++number;
        // /Resources may be inherited from the page tree, which getAttribute follows. The false
        // asks for no private copy of shared resources, as they are just read here.
        QPDFObjectHandle objects = page.getAttribute("/Resources", false).getKey("/XObject");
        if (!objects.isDictionary()) {
            continue;
        }
        for (const std::string& name : objects.getKeys()) {
            // Form XObjects are listed along with images. A missing /Filter comes back as a null
            // object, and a chain of filters is printed as an array.
            filters[std::to_string(number) + " " + name] =
                objects.getKey(name).getDict().getKey("/Filter").unparse();
        }
    }
    return filters;
}

namespace {

// Adds the font program streams named in `Object` and the direct objects within it.
void CollectFontPrograms(QPDFObjectHandle Object, std::set<QPDFObjGen>& Programs) {
    // Indirect values are not followed: StoredLayout passes in every object of the file, so their
    // targets get a visit of their own. Following them would also run in circles on links back,
    // such as a page's /Parent.
    if (Object.isArray()) {
        for (QPDFObjectHandle& item : Object.getArrayAsVector()) {
            if (!item.isIndirect()) {
                CollectFontPrograms(item, Programs);
            }
        }
        return;
    }
    if (Object.isStream()) {
        Object = Object.getDict();
    }
    if (!Object.isDictionary()) {
        return;
    }
    for (const std::string& key : Object.getKeys()) {
        QPDFObjectHandle value = Object.getKey(key);
        // This test must come before the one for indirect values, since a stream is always an
        // indirect object and would otherwise be skipped.
        if ((key == "/FontFile" || key == "/FontFile2" || key == "/FontFile3") &&
            value.isStream()) {
            // The set is keyed by object number and generation, so a program shared by two
            // descriptors counts once.
            Programs.insert(value.getObjGen());
        } else if (!value.isIndirect()) {
            CollectFontPrograms(value, Programs);
        }
    }
}

std::string FontProgram(QPDFObjectHandle Font) {
    if (Font.getKey("/Subtype").isNameAndEquals("/Type0")) {
        // A composite font has no descriptor of its own; its single descendant carries it.
        Font = Font.getKey("/DescendantFonts").getArrayItem(0);
    }
    QPDFObjectHandle descriptor = Font.getKey("/FontDescriptor");
    for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"}) {
        if (descriptor.isDictionary() && descriptor.getKey(key).isStream()) {
            // The program is returned as stored, still compressed, so equal strings mean equal
            // stored bytes. A font without an embedded program gives an empty string.
            const std::shared_ptr<Buffer> raw = descriptor.getKey(key).getRawStreamData();
            return {reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()};
        }
    }
    return "";
}

}  // namespace

TStoredLayout StoredLayout(const std::filesystem::path& File) {
    QPDF pdf;
    pdf.processFile(File.string().c_str());
    TStoredLayout layout;
    layout.Version = pdf.getPDFVersion();
    for (const auto& [object, entry] : pdf.getXRefTable()) {
        // Entry type 2 marks an object kept inside an object stream; type 1 gives a plain offset
        // in the file.
        if (entry.getType() == 2) {
            ++layout.PackedObjects;
        }
    }
    std::set<QPDFObjGen> programs;
    for (QPDFObjectHandle& object : pdf.getAllObjects()) {
        CollectFontPrograms(object, programs);
    }
    layout.FontPrograms = programs.size();
    int number = 0;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        ++number;
        QPDFObjectHandle form =
            page.getAttribute("/Resources", false).getKey("/XObject").getKey("/VantorText");
        if (!form.isStream()) {
            continue;
        }
        QPDFObjectHandle fonts = form.getDict().getKey("/Resources").getKey("/Font");
        if (!fonts.isDictionary()) {
            continue;
        }
        for (const std::string& name : fonts.getKeys()) {
            QPDFObjectHandle font = fonts.getKey(name);
            // A page gets an entry here on its first font, so one without the form or without
            // fonts in it is absent from the map. The same object number under two pages shows
            // that they share the font.
            layout.LayerFonts[number][name] = {font.getObjectID(), FontProgram(font)};
        }
    }
    return layout;
}

bool MakeImagePdf(const std::vector<std::string>& Images, const std::filesystem::path& Output,
                  std::string& Error) {
    std::vector<std::string> arguments = Images;
    arguments.push_back("-o");
    arguments.push_back(Output.string());
    const TProcessResult result = RunProcess("/usr/bin/img2pdf", arguments);
    // The program's error output is handed over on success too, so a non-empty Error alone does
    // not mean failure.
    Error = result.Stderr;
    return result.ExitCode == 0;
}

}  // namespace vantor::test

namespace vantor::test {

namespace {

// The text of the XMP element `Name` as an XML reader has it (line ends as XML reads them,
// then references decoded), or none.
std::optional<std::string> XmpValue(const std::string& Xmp, const std::string& Name,
                                    const std::string& Inner = "") {
    // Name and Inner enter the pattern unescaped, so they must hold no characters special to a
    // regular expression. The opening tag must carry no attributes, and Inner must follow it
    // without a gap.
    const std::regex pattern("<" + Name + ">" + Inner + "([^<]*)<");
    std::smatch match;
    if (!std::regex_search(Xmp, match, pattern)) {
        return std::nullopt;
    }
    // Line ends are unified before references are decoded. A carriage return written as a
    // reference therefore survives, while a bare one becomes a line feed, as in an XML reader.
    std::string text = std::regex_replace(std::string(match[1]), std::regex("\r\n?"), "\n");
    // The ampersand comes last: "&amp;lt;" stands for the text "&lt;", and decoding the ampersand
    // first would turn it into "<".
    for (const auto& [entity, character] :
         {std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"}, std::pair{"&quot;", "\""},
          std::pair{"&#xD;", "\r"}, std::pair{"&amp;", "&"}}) {
        // The search resumes behind the character just put in, so "&amp;amp;" becomes "&amp;" and
        // is not decoded a second time.
        for (std::size_t at = text.find(entity); at != std::string::npos;
             at = text.find(entity, at + 1)) {
            text.replace(at, std::string(entity).size(), character);
        }
    }
    return text;
}

// D:20240131093000+01'00' as XMP writes it: 2024-01-31T09:30:00+01:00.
std::string XmpDate(const std::string& PdfDate) {
    // Seconds are required and the zone is optional. Group 7 is the whole zone, groups 8 and 9 its
    // signed hours and its minutes, which are matched just for a numeric offset.
    const std::regex pattern(R"(D:(\d{4})(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)(Z|([+-]\d\d)'(\d\d)')?)");
    std::smatch match;
    if (!std::regex_match(PdfDate, match, pattern)) {
        // A text that no XMP date equals, so the caller's comparison fails and shows the bad
        // value.
        return "not a full date: " + PdfDate;
    }
    std::string zone = match[7].matched ? std::string(match[7]) : "";
    if (match[8].matched) {
        zone = std::string(match[8]) + ":" + std::string(match[9]);
    }
    return std::string(match[1]) + "-" + std::string(match[2]) + "-" + std::string(match[3]) + "T" +
           std::string(match[4]) + ":" + std::string(match[5]) + ":" + std::string(match[6]) + zone;
}

// A Type3 font draws its glyphs with content streams of its own and has no font file to look for.
// Any other font without a descriptor counts as not embedded.
bool Embedded(QPDFObjectHandle Font) {
    if (Font.getKey("/Subtype").isNameAndEquals("/Type3")) {
        return true;
    }
    if (Font.getKey("/Subtype").isNameAndEquals("/Type0")) {
        Font = Font.getKey("/DescendantFonts").getArrayItem(0);
    }
    QPDFObjectHandle descriptor = Font.getKey("/FontDescriptor");
    return descriptor.isDictionary() && (descriptor.getKey("/FontFile").isStream() ||
                                         descriptor.getKey("/FontFile2").isStream() ||
                                         descriptor.getKey("/FontFile3").isStream());
}

}  // namespace

TArchivalFile ExpectPdfA(const std::filesystem::path& File,
                         const std::vector<std::uint8_t>& Profile) {
    TArchivalFile found;
    const std::string bytes = ReadFile(File);
    EXPECT_EQ(bytes.substr(0, 8), "%PDF-1.7");
    // qpdf exits with 0 only when it has neither errors nor warnings, so a file that it merely
    // warns about fails here too.
    const TProcessResult check = RunProcess("/usr/bin/qpdf", {"--check", File.string()});
    EXPECT_EQ(check.ExitCode, 0) << check.Stdout << check.Stderr;

    QPDF pdf;
    pdf.processMemoryFile("output", bytes.data(), bytes.size());
    EXPECT_FALSE(pdf.isEncrypted());
    QPDFObjectHandle trailer = pdf.getTrailer();
    EXPECT_FALSE(trailer.hasKey("/Encrypt"));
    QPDFObjectHandle id = trailer.getKey("/ID");
    // The operands run from left to right, so the first string is read only once the array is
    // known to have two items.
    EXPECT_TRUE(id.isArray() && id.getArrayNItems() == 2 && id.getArrayItem(0).isString() &&
                !id.getArrayItem(0).getStringValue().empty())
        << "document ID";

    QPDFObjectHandle root = pdf.getRoot();
    EXPECT_FALSE(root.hasKey("/AA"));
    QPDFObjectHandle intents = root.getKey("/OutputIntents");
    EXPECT_TRUE(intents.isArray() && intents.getArrayNItems() == 1);
    QPDFObjectHandle intent = intents.getArrayItem(0);
    EXPECT_TRUE(intent.getKey("/Type").isNameAndEquals("/OutputIntent"));
    EXPECT_TRUE(intent.getKey("/S").isNameAndEquals("/GTS_PDFA1"));
    QPDFObjectHandle profile = intent.getKey("/DestOutputProfile");
    EXPECT_TRUE(profile.isStream());
    // The expectation above does not stop the function, so the stream is tested again before its
    // data is read.
    if (profile.isStream()) {
        EXPECT_EQ(profile.getDict().getKey("/N").getIntValue(), 3);
        const std::shared_ptr<Buffer> data = profile.getStreamData();
        // The decoded bytes are compared, so the profile may be stored compressed. Comparing
        // inside EXPECT_TRUE keeps a mismatch from printing the profile's bytes.
        EXPECT_TRUE(std::vector<std::uint8_t>(data->getBuffer(),
                                              data->getBuffer() + data->getSize()) == Profile)
            << "the output intent's profile";
    }

    QPDFObjectHandle metadata = root.getKey("/Metadata");
    EXPECT_TRUE(metadata.isStream());
    if (metadata.isStream()) {
        QPDFObjectHandle dictionary = metadata.getDict();
        EXPECT_TRUE(dictionary.getKey("/Type").isNameAndEquals("/Metadata"));
        EXPECT_TRUE(dictionary.getKey("/Subtype").isNameAndEquals("/XML"));
        EXPECT_FALSE(dictionary.hasKey("/Filter")) << "metadata stays readable as it is stored";
        const std::shared_ptr<Buffer> raw = metadata.getRawStreamData();
        found.Xmp.assign(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
    }
    QPDFObjectHandle info = trailer.getKey("/Info");
    for (const std::string& key : info.getKeys()) {
        // Entries that are not strings, such as a /Trapped name, are left out of the result.
        if (info.getKey(key).isString()) {
            found.Info[key] = info.getKey(key).getUTF8Value();
        }
    }
    const std::string& xmp = found.Xmp;
    EXPECT_EQ(XmpValue(xmp, "pdfaid:part"), "2");
    EXPECT_EQ(XmpValue(xmp, "pdfaid:conformance"), "B");
    // A missing key is added to Info as an empty text by the brackets; its date then reads "not a
    // full date: " and the comparison fails.
    EXPECT_EQ(XmpValue(xmp, "xmp:CreateDate"), XmpDate(found.Info["/CreationDate"]));
    EXPECT_EQ(XmpValue(xmp, "xmp:ModifyDate"), XmpDate(found.Info["/ModDate"]));
    EXPECT_EQ(XmpValue(xmp, "xmp:MetadataDate"), XmpDate(found.Info["/ModDate"]));
    EXPECT_EQ(XmpValue(xmp, "pdf:Producer"), found.Info["/Producer"]);
    EXPECT_EQ(XmpValue(xmp, "xmp:CreatorTool"), found.Info["/Creator"]);
    const std::optional<std::string> title =
        XmpValue(xmp, "dc:title", "<rdf:Alt><rdf:li xml:lang=\"x-default\">");
    // Counting leaves a missing title missing. An untitled file must have no title in the XMP
    // either, not an empty one.
    if (found.Info.count("/Title") != 0) {
        EXPECT_EQ(title, found.Info["/Title"]);
    } else {
        EXPECT_FALSE(title.has_value());
    }

    for (QPDFObjectHandle& object : pdf.getAllObjects()) {
        if (object.isStream()) {
            QPDFObjectHandle filter = object.getDict().getKey("/Filter");
            EXPECT_FALSE(filter.isNameAndEquals("/LZWDecode")) << object.unparse();
            // The line above catches a single filter name; searching the printed form also finds
            // the name within an array of filters.
            EXPECT_EQ(filter.unparse().find("/LZWDecode"), std::string::npos);
        }
        if (object.isDictionary() && object.getKey("/Type").isNameAndEquals("/Font")) {
            EXPECT_TRUE(Embedded(object)) << object.unparse();
        }
    }
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        EXPECT_FALSE(page.getObjectHandle().hasKey("/AA"));
        for (QPDFAnnotationObjectHelper& annotation : page.getAnnotations()) {
            QPDFObjectHandle object = annotation.getObjectHandle();
            QPDFObjectHandle appearances = object.getKey("/AP");
            if (appearances.isDictionary()) {
                // The rollover and down appearances, /R and /D, must be absent. This applies to
                // pop-ups too, as they are let off only below.
                EXPECT_EQ(appearances.getKeys(), std::set<std::string>{"/N"}) << object.unparse();
            }
            if (annotation.getSubtype() == "/Popup") {
                continue;
            }
            // Flag value 4 is Print in the PDF standard; without it an annotation shows on screen
            // but is left off paper.
            EXPECT_NE(annotation.getFlags() & 4, 0) << "printed: " << object.unparse();
        }
    }
    return found;
}

}  // namespace vantor::test
