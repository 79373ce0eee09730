// SPDX-License-Identifier: Apache-2.0
// The document-level parts of PDF/A: the sRGB output intent, the XMP metadata and the
// information dictionary, written to agree with each other.
#include <qpdf/QPDFObjectHandle.hh>

#include <optional>
#include <string>
#include <utility>

#include "pdf/pdf_date.h"
#include "pdf/pdfa_conform.h"

namespace vantor::pdf {

namespace {

// `Text` without the control characters XML does not allow, which no XMP can say.
std::string XmlCharacters(const std::string& Text) {
    std::string out;
    for (const char c : Text) {
        // The cast matters where char is signed: the two bytes of a UTF-8 é, C3 A9, would compare
        // as -61 and -87 and be dropped. As unsigned they are 195 and 169, so multi-byte
        // characters pass whole.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') {
            out += c;
        }
    }
    return out;
}

// `Text` (XmlCharacters) as an XMP packet's text: markup characters escaped, and a carriage
// return as a reference, which an XML reader would otherwise read as a line feed.
std::string XmlText(const std::string& Text) {
    // Each input character is replaced once, in a single pass, so the ampersand of a reference
    // just written is not escaped again: R&D becomes R&amp;D and stays so.
    std::string out;
    for (const char c : Text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\r':
                out += "&#xD;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Info must be a dictionary. An absent key reads as null, so it gives the same empty text as an
// entry of another type; callers treat empty as "no entry".
std::string TextOf(QPDFObjectHandle Info, const char* Key) {
    QPDFObjectHandle value = Info.getKey(Key);
    return value.isString() ? value.getUTF8Value() : "";
}

// Value is escaped here, so callers pass it raw. Name is written as it stands and needs a prefix
// that XmpPacket declares on rdf:Description.
std::string Element(const char* Name, const std::string& Value) {
    return "   <" + std::string(Name) + ">" + XmlText(Value) + "</" + Name + ">\n";
}

// An element whose value is a language alternative (dc:title, dc:description).
std::string Alternative(const char* Name, const std::string& Value) {
    // XMP wants these properties as a list of languages, even for one text; x-default marks the
    // entry a reader takes when no language matches.
    return "   <" + std::string(Name) + "><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
           XmlText(Value) + "</rdf:li></rdf:Alt></" + Name + ">\n";
}

// What the information dictionary and the XMP must both say, filled by ReadAndSetInfo and read by
// XmpPacket. The texts are UTF-8, and an empty one means that neither place has the entry.
struct TDocumentText {
    std::string Title, Author, Subject, Keywords, Creator, Producer, Trapped;
    TPdfDate Created, Modified;
};

std::string XmpPacket(const TDocumentText& Text) {
    // These two properties are the file's claim to be PDF/A-2B.
    std::string properties = Element("pdfaid:part", "2") + Element("pdfaid:conformance", "B");
    if (!Text.Title.empty()) {
        properties += Alternative("dc:title", Text.Title);
    }
    if (!Text.Author.empty()) {
        // dc:creator is the author, an ordered list in XMP; the information dictionary's /Creator
        // goes to xmp:CreatorTool below.
        properties += "   <dc:creator><rdf:Seq><rdf:li>" + XmlText(Text.Author) +
                      "</rdf:li></rdf:Seq></dc:creator>\n";
    }
    if (!Text.Subject.empty()) {
        properties += Alternative("dc:description", Text.Subject);
    }
    if (!Text.Keywords.empty()) {
        properties += Element("pdf:Keywords", Text.Keywords);
    }
    if (!Text.Trapped.empty()) {
        properties += Element("pdf:Trapped", Text.Trapped);
    }
    // Written without a test for empty, since ReadAndSetInfo sets each of these fields on every
    // path.
    properties += Element("pdf:Producer", Text.Producer) +
                  Element("xmp:CreatorTool", Text.Creator) +
                  Element("xmp:CreateDate", Text.Created.XmpText()) +
                  Element("xmp:ModifyDate", Text.Modified.XmpText()) +
                  Element("xmp:MetadataDate", Text.Modified.XmpText());
    // The padding lets a later editor change the packet in place, as XMP recommends.
    std::string padding;
    // 20 lines of 99 spaces and a line feed make 2000 bytes.
    for (int line = 0; line < 20; ++line) {
        padding += std::string(99, ' ') + "\n";
    }
    // The three escaped bytes are U+FEFF in UTF-8, which tells a scanner the packet's encoding;
    // end="w" at the close marks the packet as writable in place.
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\"\n"
           "    xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"\n"
           "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
           "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
           "    xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n" +
           properties +
           "  </rdf:Description>\n"
           " </rdf:RDF>\n"
           "</x:xmpmeta>\n" +
           padding + "<?xpacket end=\"w\"?>";
}

// The information dictionary, made where the file has none; its texts as the XMP repeats
// them.
TDocumentText ReadAndSetInfo(QPDF& Pdf, const TPdfAOptions& Options) {
    QPDFObjectHandle trailer = Pdf.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (!info.isDictionary()) {
        // The trailer has to refer to /Info as an indirect object. The handle shares that object,
        // so the changes made through info below reach the file.
        info = Pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        trailer.replaceKey("/Info", info);
    }
    TDocumentText text;
    text.Title = TextOf(info, "/Title");
    text.Author = TextOf(info, "/Author");
    text.Subject = TextOf(info, "/Subject");
    text.Keywords = TextOf(info, "/Keywords");
    text.Creator = TextOf(info, "/Creator");
    QPDFObjectHandle trapped = info.getKey("/Trapped");
    if (trapped.isName() && (trapped.getName() == "/True" || trapped.getName() == "/False" ||
                             trapped.getName() == "/Unknown")) {
        // The PDF name /True becomes the XMP text True, without its slash.
        text.Trapped = trapped.getName().substr(1);
    } else {
        info.removeKey("/Trapped");
    }
    // Entries that are not text, or empty text (Tesseract's title), have no XMP form:
    // dropped, as the XMP says nothing of them. A text loses what XML cannot hold in both.
    const std::pair<const char*, std::string*> texts[] = {{"/Title", &text.Title},
                                                          {"/Author", &text.Author},
                                                          {"/Subject", &text.Subject},
                                                          {"/Keywords", &text.Keywords},
                                                          {"/Creator", &text.Creator}};
    // Each pair points at a field of text, so the cleaned value is also the one returned for the
    // XMP.
    for (const auto& [key, value] : texts) {
        *value = XmlCharacters(*value);
        if (value->empty()) {
            info.removeKey(key);
        } else if (*value != TextOf(info, key)) {
            // Reached only when characters were dropped: A, U+0001, B is rewritten as AB, while an
            // unchanged string keeps its stored encoding.
            info.replaceKey(key, QPDFObjectHandle::newUnicodeString(*value));
        }
    }
    // Runs after the loop, so a creator that held nothing but control characters, and was removed
    // there, also gets the producer's name.
    if (text.Creator.empty()) {
        text.Creator = Options.Producer;
        info.replaceKey("/Creator", QPDFObjectHandle::newUnicodeString(text.Creator));
    }
    text.Producer = Options.Producer;
    info.replaceKey("/Producer", QPDFObjectHandle::newUnicodeString(text.Producer));
    text.Modified = TPdfDate::FromTime(Options.Now);
    // The source's date is read before the entry is replaced below. An absent or unreadable date
    // falls back to the modification time, so Modified has to be set first.
    const std::optional<TPdfDate> created = TPdfDate::Parse(TextOf(info, "/CreationDate"));
    text.Created = created ? *created : text.Modified;
    // Both dates are written back from the same TPdfDate values that XmpPacket formats, so the two
    // places cannot disagree about the time.
    info.replaceKey("/CreationDate", QPDFObjectHandle::newString(text.Created.PdfText()));
    info.replaceKey("/ModDate", QPDFObjectHandle::newString(text.Modified.PdfText()));
    return text;
}

}  // namespace

// ReadAndSetInfo comes first because it settles the texts the packet repeats; changing the
// information dictionary after this call would break their agreement.
void AddPdfAMetadata(QPDF& Pdf, const TPdfAOptions& Options) {
    const TDocumentText text = ReadAndSetInfo(Pdf, Options);
    QPDFObjectHandle root = Pdf.getRoot();
    // newStream already makes an indirect object, so the catalog gets a reference; an earlier
    // /Metadata entry is replaced, not merged.
    QPDFObjectHandle metadata = QPDFObjectHandle::newStream(&Pdf, XmpPacket(text));
    metadata.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    metadata.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    root.replaceKey("/Metadata", metadata);

    QPDFObjectHandle profile = QPDFObjectHandle::newStream(
        &Pdf, std::string(Options.Profile.begin(), Options.Profile.end()));
    // The number of colour components, three for RGB; it has to match the profile in
    // Options.Profile.
    profile.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(3));
    QPDFObjectHandle intent = QPDFObjectHandle::newDictionary();
    intent.replaceKey("/Type", QPDFObjectHandle::newName("/OutputIntent"));
    // This subtype serves every part of PDF/A, so the 1 is right for PDF/A-2 as well.
    intent.replaceKey("/S", QPDFObjectHandle::newName("/GTS_PDFA1"));
    intent.replaceKey("/OutputConditionIdentifier",
                      QPDFObjectHandle::newString("sRGB IEC61966-2.1"));
    intent.replaceKey("/Info", QPDFObjectHandle::newString("sRGB IEC61966-2.1"));
    intent.replaceKey("/RegistryName", QPDFObjectHandle::newString("http://www.color.org"));
    intent.replaceKey("/DestOutputProfile", profile);
    // A new array, so output intents the source had are no longer referred to by the catalog and
    // cannot conflict with this one.
    QPDFObjectHandle intents = QPDFObjectHandle::newArray();
    intents.appendItem(Pdf.makeIndirectObject(intent));
    root.replaceKey("/OutputIntents", intents);
}

}  // namespace vantor::pdf
