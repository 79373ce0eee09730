// SPDX-License-Identifier: Apache-2.0
// Archival output on small hand-made PDFs: the dates in both forms, the colour profile, a
// searchable PDF and a PDF without a text layer (as Tesseract writes for an image) made PDF/A
// with their streams as they were, an encrypted input written unencrypted, and the sources
// that are refused, with their messages.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pdf/pdf_date.h"
#include "pdf/pdf_errors.h"
#include "pdf/pdf_reader.h"
#include "pdf/pdf_writer.h"
#include "pdf/pdfa.h"
#include "tests/pdf/pdf_fixtures.h"
#include "tests/support/expect_throw.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_files.h"

namespace vantor::test {
namespace {

using pdf::TPdfDate;

// Each text is parsed once and then written in both forms, so a row pins the parser and both
// writers together. Missing fields take their lowest value: "D:2024" becomes 1 January at
// 00:00:00. A zone of Z followed by a zero offset is written as plain Z, and an offset without its
// closing apostrophe gets one in the PDF form. The XMP form puts a colon in the offset and leaves
// the zone out where the source had none.
TEST(PdfDate, ReadsEitherFormAndWritesTheSameInstantInBoth) {
    const struct {
        const char* Text;
        const char* Pdf;  // nullptr: not a date
        const char* Xmp;
    } cases[] = {
        {"D:20240131093005+01'00'", "D:20240131093005+01'00'", "2024-01-31T09:30:05+01:00"},
        {"D:20240131093005-05'30", "D:20240131093005-05'30'", "2024-01-31T09:30:05-05:30"},
        {"D:20240131093005Z", "D:20240131093005Z", "2024-01-31T09:30:05Z"},
        {"D:20240131093005Z00'00'", "D:20240131093005Z", "2024-01-31T09:30:05Z"},
        // Later fields may be left out; no zone stays no zone.
        {"D:2024", "D:20240101000000", "2024-01-01T00:00:00"},
        {"D:202402291200", "D:20240229120000", "2024-02-29T12:00:00"},
        {"20240131093005", "D:20240131093005", "2024-01-31T09:30:05"},  // without D:
        {"D:20230229120000", nullptr, nullptr},                         // no such day
        {"D:20240131250000", nullptr, nullptr},                         // no such hour
        {"D:2024013", nullptr, nullptr},                                // half a field
        {"D:20240131093005+1", nullptr, nullptr},                       // half an offset
        {"D:20240131093005 ", nullptr, nullptr},                        // trailing text
        {"", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const std::optional<TPdfDate> date = TPdfDate::Parse(c.Text);
        // Whether a date is expected is read from Pdf alone, so a rejected row needs nullptr
        // there. A mismatch ends the whole test here, and the rows after it are not tried.
        ASSERT_EQ(date.has_value(), c.Pdf != nullptr);
        if (date) {
            EXPECT_EQ(date->PdfText(), c.Pdf);
            EXPECT_EQ(date->XmpText(), c.Xmp);
        }
    }
    // A time as UTC, to the second.
    const auto time = std::chrono::sys_days{std::chrono::year(2024) / 2 / 29} +
                      std::chrono::hours(23) + std::chrono::minutes(59) +
                      std::chrono::milliseconds(58'900);
    // The time is 23:59 plus 58'900 milliseconds, that is 58.9 seconds. The expected text ends in
    // 58, so the fraction is cut off and not rounded up to 59.
    EXPECT_EQ(TPdfDate::FromTime(time).PdfText(), "D:20240229235958Z");
    EXPECT_EQ(TPdfDate::FromTime(time).XmpText(), "2024-02-29T23:59:58Z");
}

// An ICC header of `Space` and major version `Version`, as long as a header is.
std::string IccHeader(const char* Space, char Version) {
    // All bytes are zero except the three fields set below: the major version at byte 8, the
    // colour space at bytes 16 to 19 and the signature "acsp" at bytes 36 to 39. `Space` must be
    // exactly four characters, hence the trailing blank in "RGB "; a shorter or longer one would
    // change the header's length and shift what follows it.
    std::string header(128, '\0');
    header[8] = Version;
    header.replace(16, 4, Space);
    header.replace(36, 4, "acsp");
    return header;
}

TEST(PdfAProfile, TakesTheFirstRgbProfileOfItsPaths) {
    const TTempFolder folder("vantor-pdfa");
    const std::string rgb = IccHeader("RGB ", 2);
    WriteFile(folder / "rgb.icc", rgb);
    WriteFile(folder / "rgb4.icc", IccHeader("RGB ", 4));
    WriteFile(folder / "cmyk.icc", IccHeader("CMYK", 2));
    WriteFile(folder / "v5.icc", IccHeader("RGB ", 5));
    // The first 100 bytes still hold the RGB colour space, version 2 and the signature, so only
    // the length can be the reason to refuse this file.
    WriteFile(folder / "short.icc", rgb.substr(0, 100));
    // Long enough for a header, but with "xxxx" where the signature belongs, so length alone must
    // not make a file acceptable.
    WriteFile(folder / "text.icc", std::string(200, 'x'));
    // Never written to the folder, so this path stands for a profile that is not installed.
    const std::string missing = folder.File("missing.icc");
    const struct {
        const char* Name;
        // The order of the paths matters. A file that is absent or unsuitable is passed over and
        // the next one tried; the refusal comes only when the list is exhausted. The row that
        // starts with a CMYK profile expects the version 4 header, which differs from `rgb` in
        // byte 8, so the result shows which file was read.
        std::vector<std::string> Paths;
        std::string Found;  // empty: refused
    } cases[] = {
        {"the first there", {missing, folder.File("rgb.icc")}, rgb},
        {"past a CMYK profile",
         {folder.File("cmyk.icc"), folder.File("rgb4.icc")},
         IccHeader("RGB ", 4)},
        {"none there", {missing}, ""},
        {"a version PDF/A does not take", {folder.File("v5.icc")}, ""},
        {"cut short, or no profile", {folder.File("short.icc"), folder.File("text.icc")}, ""},
        {"a folder", {folder.Path().string()}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Found.empty()) {
            ExpectThrowMessage<pdf::EPdfError>(
                [&] { pdf::ReadOutputProfile(c.Paths); },
                "PDF/A output needs an sRGB colour profile; Debian's package icc-profiles-free "
                "brings it");
        } else {
            // The whole file is compared, so the profile has to come back byte for byte and not
            // merely be recognised.
            const std::vector<std::uint8_t> found = pdf::ReadOutputProfile(c.Paths);
            EXPECT_EQ(std::string(found.begin(), found.end()), c.Found);
        }
    }
    // scripts/setup.sh installs the package that brings it.
    const std::vector<std::uint8_t> installed = pdf::ReadOutputProfile();
    // Called without paths, the function looks in its default places, so this part depends on the
    // machine having the profile. Bytes 16 to 19 are the colour space field that IccHeader fills
    // in above.
    EXPECT_EQ(std::string(installed.begin() + 16, installed.begin() + 20), "RGB ");
}

// Fixed objects every hand-made file has, for the pages to name: an embedded TrueType
// program, an appearance form, an LZW-compressed image, a DeviceCMYK image, a PostScript
// XObject and an image whose data is in another file.
constexpr const char* kFontProgram = "3 0 R";
constexpr const char* kAppearance = "4 0 R";
constexpr const char* kLzwImage = "5 0 R";
constexpr const char* kCmykImage = "6 0 R";
constexpr const char* kPostScript = "7 0 R";
constexpr const char* kExternalImage = "8 0 R";
// The first of the objects a file adds (Document's `Objects`).
constexpr int kFirstAdded = 9;
// A font dictionary written out in full, so it can be placed directly in a /Font resource. Its
// descriptor names the program by object number, 3 0 R, so what the font resolves to depends on
// the file the text is put into; in a file from Document that is the first fixed stream.
constexpr const char* kEmbeddedFont =
    "<< /Type /Font /Subtype /TrueType /BaseFont /Glyphless /FirstChar 32 /LastChar 32 "
    "/Widths [500] /FontDescriptor << /Type /FontDescriptor /FontName /Glyphless /Flags 32 "
    "/FontBBox [0 0 500 500] /ItalicAngle 0 /Ascent 500 /Descent 0 /CapHeight 500 /StemV 80 "
    "/FontFile2 3 0 R >> >>";

// Each string is raw PDF syntax that is pasted into the page unchecked. Resources must be a
// complete dictionary with its own brackets, while Entries holds bare key and value pairs, because
// it lands inside the page's dictionary.
struct TPageSpec {
    std::string Content;
    std::string Resources = "<< >>";
    std::string Entries = "";  // more of the page's dictionary
};

// A file of `Pages` with the fixed objects, then `Objects` (numbered from kFirstAdded), and
// `CatalogEntries` and `TrailerEntries`.
std::string Document(const std::vector<TPageSpec>& Pages, const std::string& CatalogEntries = "",
                     const std::vector<std::string>& Objects = {},
                     const std::string& TrailerEntries = "") {
    // The order of calls fixes the object numbers that the constants above spell out. The two
    // reservations take 1 and 2, and the six streams take 3 to 8. Adding, removing or moving one
    // of them means changing the constants and kFirstAdded too.
    TPdfBuilder pdf;
    // The catalog and the page tree are reserved first and filled in at the end, because every
    // page names its parent before the list of kids is complete.
    const int catalog = pdf.Reserve();
    const int pages = pdf.Reserve();
    pdf.AddStream("/Length1 4", "true");
    pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 m 10 10 l S");
    pdf.AddStream(
        "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Filter /LZWDecode",
        "\x80\x0b\x60\x50\x22\x0c\x0c\x85\x01");
    // One pixel of four components at 8 bits each needs four bytes of data.
    pdf.AddStream(
        "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceCMYK "
        "/BitsPerComponent 8",
        std::string(4, '\0'));
    pdf.AddStream("/Type /XObject /Subtype /PS", "showpage");
    // The /F entry in a stream's dictionary says that its data is in another file, so the body
    // here is empty.
    pdf.AddStream(
        "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /F (scan.raw)",
        "");
    // These follow the fixed streams directly, so the first is kFirstAdded and the second
    // kFirstAdded + 1. Callers rely on this when they write references such as the trailer's
    // /Info.
    for (const std::string& object : Objects) {
        pdf.Add(object);
    }
    std::string kids;
    for (const TPageSpec& page : Pages) {
        // The contents stream is added before its page so that its number is known. Pages
        // therefore come after the added objects, two numbers for each page: with nothing added,
        // the first page has its contents in 9 and is itself 10.
        const int contents = pdf.AddStream("", page.Content);
        const int number =
            pdf.Add("<< /Type /Page /Parent " + std::to_string(pages) +
                    " 0 R /MediaBox [0 0 72 72] /Contents " + std::to_string(contents) +
                    " 0 R /Resources " + page.Resources + " " + page.Entries + " >>");
        kids += std::to_string(number) + " 0 R ";
    }
    pdf.Set(catalog,
            "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R " + CatalogEntries + " >>");
    pdf.Set(pages,
            "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(Pages.size()) + " >>");
    return pdf.Write(catalog, TrailerEntries);
}

pdf::TPdfAOptions Options() {
    pdf::TPdfAOptions options;
    options.Profile = pdf::ReadOutputProfile();
    options.Producer = "vantor-ocr-render test";
    // A fixed time makes the modification date predictable: the tests expect D:20240229235958Z,
    // whatever the clock says.
    options.Now = std::chrono::sys_days{std::chrono::year(2024) / 2 / 29} + std::chrono::hours(23) +
                  std::chrono::minutes(59) + std::chrono::seconds(58);
    return options;
}

// A page showing a stored image (drawn interpolated), text in an embedded font and in a Type 3
// font, a link without flags, a link and a pop-up with a down appearance and a note with a
// rollover appearance; a second page with no text at all. The catalog has optional content with
// automatic states; the information dictionary has `InfoEntries`.
std::string ArchivableSource(const std::string& InfoEntries) {
    // The image is written as a whole object, stream included, because Document adds its `Objects`
    // as plain text. Two grey pixels at 8 bits are the bytes 00 and FF; in hexadecimal with the
    // closing > that is five characters, which is the /Length. Change the data and the length
    // together.
    const std::string image =
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 "
        "/ColorSpace /DeviceGray /BitsPerComponent 8 /Interpolate true "
        "/Filter /ASCIIHexDecode /Length 5 >>\nstream\n00FF>\nendstream";
    TPageSpec first;
    first.Content = "q 72 0 0 72 0 0 cm /Im0 Do Q BT /F1 12 Tf 3 Tr (a) Tj /T3 1 Tf (b) Tj ET";
    // The Type 3 font has no font program. Its single glyph, for code 98 (the letter b), is drawn
    // by the fixed appearance form, so it must pass without being reported as not embedded.
    first.Resources =
        "<< /XObject << /Im0 " + std::to_string(kFirstAdded) + " 0 R >> /Font << /F1 " +
        kEmbeddedFont +
        " /T3 << /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
        "/CharProcs << /b " +
        kAppearance +
        " >> /Encoding << /Differences [98 /b] >> "
        "/FirstChar 98 /LastChar 98 /Widths [1] >> >> >>";
    // None of the four annotations has an /F entry, and three have an /R or /D appearance beside
    // /N. The tests expect such a source to be accepted, in contrast to the note with /F 2 and the
    // square without /AP in the refusal test.
    first.Entries = std::string("/Annots [<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] ") +
                    "/Border [0 0 0] >> << /Type /Annot /Subtype /Text /Rect [10 10 20 20] " +
                    "/AP << /N " + kAppearance + " /R " + kAppearance + " >> >> " +
                    "<< /Type /Annot /Subtype /Link /Rect [20 20 30 30] /AP << /N " + kAppearance +
                    " /D " + kAppearance + " >> >> " +
                    "<< /Type /Annot /Subtype /Popup /Rect [30 30 40 40] /AP << /N " + kAppearance +
                    " /D " + kAppearance + " >> >>]";
    // The image comes first in the list and so is object 9, as the resources say; the information
    // dictionary is object 10, which the trailer names as kFirstAdded + 1. The second page is
    // given by its content alone and keeps the empty resources.
    return Document(
        {first, {"0 0 m 72 72 l S"}},
        "/OCProperties << /OCGs [] /D << /AS [<< /Event /Print /Category [/Print] /OCGs [] >>] "
        ">> >>",
        {image, "<< " + InfoEntries + " >>"}, "/Info " + std::to_string(kFirstAdded + 1) + " 0 R");
}

TEST(PdfA, SearchablePdfAndPlainPdfBecomeArchivalWithTheirStreamsAsTheyWere) {
    const TTempFolder folder("vantor-pdfa");
    const pdf::TPdfAOptions options = Options();
    // The title is in UTF-16 with a byte order mark and holds a letter outside ASCII as well as &,
    // < and >, so it tests both the change of encoding and the escaping in XML. /Trapped is a name
    // and not a string, and has to appear in the XMP as plain False.
    const std::string source = ArchivableSource(
        "/Title <FEFF005300630061006E00200026002000DC0062006500720020003C0031003E> "
        "/Author (A. Writer) /Subject (Scans) /Keywords (one, two) /Creator (scanner 2.0) "
        "/Producer (old producer) /CreationDate (D:20200102030405+01'00') /Trapped /False");
    WriteFile(folder / "input.pdf", source);
    const std::string textLayer = OnePage(
        "BT /F1 1 Tf 3 Tr (x) Tj ET", std::string("<< /Font << /F1 ") + kEmbeddedFont + " >> >>");
    const struct {
        const char* Name;
        bool Searchable;  // through WriteSearchablePdf with a layer, or WritePdfA
    } cases[] = {{"searchable", true}, {"plain", false}};
    // Both ways of writing must meet the same expectations. Each round overwrites output.pdf, so
    // everything read from that file belongs to the current case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::uint8_t> output;
        if (c.Searchable) {
            pdf::TPdfDocument document(source);
            // The check must accept the source without throwing. It runs on the open document
            // before anything is written, as the refusal test does for sources that must fail.
            pdf::CheckPdfA(document);
            pdf::TWriteOptions write;
            // Setting this option is what turns the searchable output into PDF/A; the font sharing
            // test leaves it out and writes an ordinary PDF.
            write.PdfA = options;
            output = pdf::WriteSearchablePdf(document, {{0, textLayer, 0, {}, 10, 10}}, write);
        } else {
            output = pdf::WritePdfA(source, options);
        }
        WriteFile(folder / "output.pdf", std::string(output.begin(), output.end()));
        const TArchivalFile found = ExpectPdfA(folder / "output.pdf", options.Profile);
        // The source's texts and creation date are kept; the producer and the modification
        // date are this run's.
        EXPECT_EQ(found.Info.at("/Title"),
                  "Scan & \xC3\x9C"
                  "ber <1>");
        EXPECT_EQ(found.Info.at("/Author"), "A. Writer");
        EXPECT_EQ(found.Info.at("/Creator"), "scanner 2.0");
        EXPECT_EQ(found.Info.at("/Producer"), "vantor-ocr-render test");
        // The creation date keeps the source's own offset of +01'00' and is not converted to UTC,
        // unlike the modification date, which is written from the run's time with Z.
        EXPECT_EQ(found.Info.at("/CreationDate"), "D:20200102030405+01'00'");
        EXPECT_EQ(found.Info.at("/ModDate"), "D:20240229235958Z");
        // These are exact substrings of the XMP, so a change in its spacing or nesting fails here
        // even if the meaning stays the same. The title must have its &, < and > escaped. Its
        // literal is split after \x9C because the letters "be" that follow are hexadecimal digits
        // and would be read as part of the escape.
        for (const char* element :
             {"<dc:creator><rdf:Seq><rdf:li>A. Writer</rdf:li></rdf:Seq></dc:creator>",
              "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Scans</rdf:li>",
              "<pdf:Keywords>one, two</pdf:Keywords>", "<pdf:Trapped>False</pdf:Trapped>",
              "Scan &amp; \xC3\x9C"
              "ber &lt;1&gt;"}) {
            EXPECT_NE(found.Xmp.find(element), std::string::npos) << element << "\n" << found.Xmp;
        }
        // The image data is compared in its stored form, so decoding and compressing it again
        // would fail even if the pixels stayed equal.
        EXPECT_EQ(RawImages(folder / "output.pdf"), RawImages(folder / "input.pdf"));

        pdf::TPdfDocument again(output);
        pdf::CheckPdfA(again);  // what was written passes the checks itself
        // The objects are searched as text in the JSON that qpdf prints. This shows entries of
        // dictionaries that the other checks do not return.
        const std::string json =
            RunProcess("/usr/bin/qpdf", {"--json", "--json-key=qpdf", folder.File("output.pdf")})
                .Stdout;
        // The source has /Interpolate true. Only the image's dictionary may change, as its data
        // was just compared with the input's.
        EXPECT_NE(json.find("\"/Interpolate\": false"), std::string::npos);
        // The search covers the whole file, so an /AS entry in any object fails it, not just one
        // in the optional content.
        EXPECT_EQ(json.find("\"/AS\""), std::string::npos) << "optional content's states";
        EXPECT_EQ(json.find("\"/Version\""), std::string::npos);
    }
}

TEST(PdfA, SourceWithoutInformationGetsWhatPdfANeeds) {
    const TTempFolder folder("vantor-pdfa");
    const pdf::TPdfAOptions options = Options();
    // An empty title (as Tesseract writes it) and a date that is none count as none.
    const std::vector<std::uint8_t> output = pdf::WritePdfA(
        Document({{"0 0 m 72 72 l S"}}, "/Version /2.0",
                 {"<< /Title <FEFF> /CreationDate (yesterday) /Producer (Tesseract) >>"},
                 "/Info " + std::to_string(kFirstAdded) + " 0 R"),
        options);
    WriteFile(folder / "output.pdf", std::string(output.begin(), output.end()));
    const TArchivalFile found = ExpectPdfA(folder / "output.pdf", options.Profile);
    EXPECT_EQ(found.Info.count("/Title"), 0U);
    // Without a creator in the source, the producer from the options is used, and not the source's
    // own producer "Tesseract".
    EXPECT_EQ(found.Info.at("/Creator"), "vantor-ocr-render test");
    // The text "yesterday" cannot be read as a date, so the creation date falls back to Now from
    // the options.
    EXPECT_EQ(found.Info.at("/CreationDate"), "D:20240229235958Z");
}

// A text with characters that XML cannot hold, or reads otherwise (a carriage return becomes
// a line feed), says the same in the XMP and in the information dictionary.
TEST(PdfA, TextsXmlReadsOtherwiseAgreeInBothForms) {
    const TTempFolder folder("vantor-pdfa");
    const pdf::TPdfAOptions options = Options();
    // The doubled backslashes leave PDF escapes in the file: \r and \n, and the octal \001 and
    // \007. The PDF reader turns them into the characters themselves, so the control characters
    // reach the writer through an ordinary title.
    const std::vector<std::uint8_t> output = pdf::WritePdfA(
        Document({{"0 0 m 72 72 l S"}}, "",
                 {"<< /Title (one\\rtwo\\r\\nthree\\001four) /Creator (scan\\007ner) >>"},
                 "/Info " + std::to_string(kFirstAdded) + " 0 R"),
        options);
    WriteFile(folder / "output.pdf", std::string(output.begin(), output.end()));
    const TArchivalFile found = ExpectPdfA(folder / "output.pdf", options.Profile);
    // U+0001 is dropped, leaving "threefour", because XML 1.0 cannot hold it even in escaped form.
    // The carriage returns can be kept and must be, both the single one and the one before the
    // line feed.
    EXPECT_EQ(found.Info.at("/Title"), "one\rtwo\r\nthreefour");
    EXPECT_EQ(found.Info.at("/Creator"), "scanner");
}

TEST(PdfA, EncryptedInputOpenedWithItsPasswordIsWrittenUnencrypted) {
    const TTempFolder folder("vantor-pdfa");
    WriteFile(folder / "plain.pdf", ArchivableSource("/Title (locked)"));
    // The arguments after --encrypt are the user password, the owner password and the key length.
    // Keeping the stream data matters because qpdf would otherwise encode the image anew, and the
    // comparison with plain.pdf at the end would fail for a reason that has nothing to do with the
    // writer.
    const TProcessResult locked = RunProcess(
        "/usr/bin/qpdf", {"--stream-data=preserve", "--encrypt", "secret", "owner", "256", "--",
                          folder.File("plain.pdf"), folder.File("locked.pdf")});
    ASSERT_EQ(locked.ExitCode, 0) << locked.Stderr;
    // The document is opened from the encrypted bytes with the user password; the writing below
    // works on the open document and is given no password.
    pdf::TPdfDocument document(ReadFile(folder / "locked.pdf"), {"secret"});
    pdf::TWriteOptions write;
    write.PdfA = Options();
    // The layer is a page without text or fonts, so the result differs from the source only in
    // what the writer itself does.
    const std::vector<std::uint8_t> output =
        pdf::WriteSearchablePdf(document, {{0, OnePage("", "<< >>"), 0, {}, 10, 10}}, write);
    WriteFile(folder / "output.pdf", std::string(output.begin(), output.end()));
    const TArchivalFile found = ExpectPdfA(folder / "output.pdf", write.PdfA->Profile);
    EXPECT_EQ(found.Info.at("/Title"), "locked");
    EXPECT_EQ(RawImages(folder / "output.pdf"), RawImages(folder / "plain.pdf"));
}

// A text page as Tesseract's are made: invisible text in the font /F1 (an indirect TrueType
// font with its descriptor and embedded program), whose program and widths are given.
std::string TextPage(const std::string& Program, const std::string& Widths) {
    TPdfBuilder pdf;
    // /Length1 is taken from the program, so any text can stand in for a font here. The objects
    // are added from the innermost outwards, each naming the number that the last call returned;
    // only the catalog and the page tree need reserving, since the page and its parent name each
    // other.
    const int program = pdf.AddStream("/Length1 " + std::to_string(Program.size()), Program);
    const int descriptor = pdf.Add(
        "<< /Type /FontDescriptor /FontName /Glyphless /Flags 32 /FontBBox [0 0 500 500] "
        "/ItalicAngle 0 /Ascent 500 /Descent 0 /CapHeight 500 /StemV 80 /FontFile2 " +
        std::to_string(program) + " 0 R >>");
    const int font = pdf.Add(
        "<< /Type /Font /Subtype /TrueType /BaseFont /Glyphless /FirstChar 32 /LastChar 32 "
        "/Widths " +
        Widths + " /FontDescriptor " + std::to_string(descriptor) + " 0 R >>");
    const int contents = pdf.AddStream("", "BT /F1 1 Tf 3 Tr (x) Tj ET");
    const int catalog = pdf.Reserve();
    const int pages = pdf.Reserve();
    const int page =
        pdf.Add("<< /Type /Page /Parent " + std::to_string(pages) +
                " 0 R /MediaBox [0 0 10 10] /Contents " + std::to_string(contents) +
                " 0 R /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >> >>");
    pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    pdf.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    return pdf.Write(catalog);
}

// Layers whose fonts are the same in every object and stream share one copy; a font that
// differs anywhere (its program's bytes, or its dictionary) keeps its own. The file's other
// objects are packed into object streams, its streams still as they were.
TEST(PdfSearchable, LayersShareAFontOnlyWhereItIsTheSame) {
    const TTempFolder folder("vantor-pdf-fonts");
    const std::string same = TextPage("glyphs", "[500]");
    // "glyphs" and "glyphz" have the same length, so the second row differs in a byte of the
    // program and not in /Length1. The third row keeps the program and changes only /Widths from
    // 500 to 600.
    const struct {
        const char* Name;
        std::vector<std::string> Layers;  // pages 1, 2, 3
        std::vector<std::string> Programs;
        std::size_t Fonts;  // distinct fonts over the three layers
    } cases[] = {
        {"all the same",
         {same, TextPage("glyphs", "[500]"), same},
         {"glyphs", "glyphs", "glyphs"},
         1},
        {"one program differs",
         {same, TextPage("glyphz", "[500]"), same},
         {"glyphs", "glyphz", "glyphs"},
         2},
        {"one font's widths differ",
         {same, same, TextPage("glyphs", "[600]")},
         {"glyphs", "glyphs", "glyphs"},
         2},
    };
    // This image is DeviceCMYK, which PDF/A output refuses; it can be used here because the layers
    // are written without the PDF/A option.
    const TPageSpec image{"q 72 0 0 72 0 0 cm /Im0 Do Q",
                          std::string("<< /XObject << /Im0 ") + kCmykImage + " >> >>"};
    const std::string source = Document({image, image, {"0 0 m 72 72 l S"}});
    WriteFile(folder / "input.pdf", source);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case opens the source again, so the layers of one case cannot affect the next.
        pdf::TPdfDocument document(source);
        std::vector<pdf::TTextLayer> layers;
        for (std::int32_t page = 0; page < 3; ++page) {
            // Layers count pages from 0, while the stored layout read back below counts them from
            // 1.
            layers.push_back({page, c.Layers[static_cast<std::size_t>(page)], 0, {}, 10, 10});
        }
        const std::vector<std::uint8_t> output = pdf::WriteSearchablePdf(document, layers);
        WriteFile(folder / "output.pdf", std::string(output.begin(), output.end()));
        const TProcessResult check =
            RunProcess("/usr/bin/qpdf", {"--check", folder.File("output.pdf")});
        // qpdf also exits with a code other than 0 when it has only warnings, so the output must
        // be free of those too.
        EXPECT_EQ(check.ExitCode, 0) << check.Stdout << check.Stderr;
        const TStoredLayout layout = StoredLayout(folder / "output.pdf");
        // Fonts are told apart by their object number. Three pages that name one object leave a
        // single entry, and a font with its own copy adds another.
        std::set<int> fonts;
        for (int page = 1; page <= 3; ++page) {
            SCOPED_TRACE(page);
            // Checked before the lookup, so that a page without a layer font ends the test with a
            // clear failure instead of an exception from at().
            ASSERT_EQ(layout.LayerFonts.count(page), 1U);
            const TStoredLayout::TFont& font = layout.LayerFonts.at(page).at("/F1");
            EXPECT_EQ(font.Program, c.Programs[static_cast<std::size_t>(page - 1)]);
            fonts.insert(font.Object);
        }
        EXPECT_EQ(fonts.size(), c.Fonts);
        // The number of programs must equal the number of fonts. In the row with different widths
        // the programs have equal bytes, yet two are expected: a font that differs keeps its own
        // program as well.
        EXPECT_EQ(layout.FontPrograms, c.Fonts);
        EXPECT_GT(layout.PackedObjects, 0U);
        const auto images = RawImages(folder / "output.pdf");
        // Two of the three pages show the image and the third only draws a line, so two entries
        // are expected. The count also keeps the comparison below from passing on two empty
        // results.
        EXPECT_EQ(images.size(), 2U);
        EXPECT_EQ(images, RawImages(folder / "input.pdf"));
    }
}

// Each source has one thing that PDF/A does not allow, so the message is fully determined. Every
// file from Document also carries the LZW, CMYK, PostScript and external streams, and the sources
// accepted above have them too: such an object counts only when a page names it.
TEST(PdfA, RefusesSourcesThatCannotBeArchivalAndSaysWhy) {
    const std::string embedded = std::string("<< /Font << /F1 ") + kEmbeddedFont + " >> >>";
    // This opens both the array and the annotation's dictionary and stops before the subtype's
    // name. Each use must add the name and close with >>].
    const std::string annotated = "/Annots [<< /Type /Annot /Subtype ";
    const struct {
        const char* Name;
        // Several sources show that presence is enough. The composite font is only listed in the
        // resources and no text uses it, and /AA, /XFA and the JavaScript and embedded file names
        // are empty, yet all are refused; so is a transfer function of /Identity.
        std::string Source;
        // Pages and annotations are counted from 1, and fonts and images go by their resource
        // name. What belongs to the catalog is reported for "the file" instead of a page.
        std::string Message;  // without "; cannot write PDF/A"
    } cases[] = {
        {"a font without its program",
         Document(
             {{"BT /F1 1 Tf (a) Tj ET", embedded},
              {"BT /F1 1 Tf (a) Tj ET",
               "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"}}),
         "page 2: font F1 is not embedded"},
        {"a composite font whose descendant has no program",
         Document({{"",
                    "<< /Font << /F0 << /Type /Font /Subtype /Type0 /BaseFont /X /Encoding "
                    "/Identity-H /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 "
                    "/BaseFont /X /FontDescriptor << /Type /FontDescriptor /FontName /X "
                    ">> >>] >> >> >>"}}),
         "page 1: font F0 is not embedded"},
        {"an LZW image",
         Document({{"/Im0 Do", std::string("<< /XObject << /Im0 ") + kLzwImage + " >> >>"}}),
         "page 1: image Im0 is LZW-compressed"},
        {"an LZW inline image", Document({{"BI /W 1 /H 1 /CS /G /BPC 8 /F /LZW ID \x80\x0b EI"}}),
         "page 1: the page's content has an LZW-compressed inline image"},
        {"an inline image drawn interpolated",
         Document({{"BI /W 1 /H 1 /CS /G /BPC 8 /I true ID \x80 EI"}}),
         "page 1: the page's content has an interpolated inline image"},
        {"a CMYK image",
         Document({{"/Im0 Do", std::string("<< /XObject << /Im0 ") + kCmykImage + " >> >>"}}),
         "page 1 uses DeviceCMYK colour, which the sRGB output intent does not describe"},
        {"a CMYK colour in the content", Document({{"0 0 0 1 k 0 0 10 10 re f"}}),
         "page 1 uses DeviceCMYK colour, which the sRGB output intent does not describe"},
        {"a stream in another file",
         Document({{"/Im0 Do", std::string("<< /XObject << /Im0 ") + kExternalImage + " >> >>"}}),
         "page 1: image Im0 is kept in an external file"},
        {"JavaScript on opening",
         Document({{""}}, "/OpenAction << /S /JavaScript /JS (app.alert(1)) >>"),
         "the file has a JavaScript action"},
        {"JavaScript by name", Document({{""}}, "/Names << /JavaScript << /Names [] >> >>"),
         "the file has JavaScript"},
        {"a link that launches a program",
         Document({{"", "<< >>",
                    annotated + "/Link /Rect [0 0 1 1] /A << /S /Launch /F (x.exe) >> >>]"}}),
         "page 1 has a Launch action"},
        {"a named action to elsewhere", Document({{""}}, "/OpenAction << /S /Named /N /Print >>"),
         "the file has a named action other than to the next, previous, first or last page"},
        {"embedded files", Document({{""}}, "/Names << /EmbeddedFiles << /Names [] >> >>"),
         "the file has embedded files"},
        {"a file attachment",
         Document({{"", "<< >>",
                    annotated + "/FileAttachment /Rect [0 0 1 1] /AP << /N " + kAppearance +
                        " >> /FS << /Type /Filespec /F (a.txt) /EF << /F " + kFontProgram +
                        " >> >> >>]"}}),
         "page 1 has an embedded file"},
        {"additional actions of a page", Document({{"", "<< >>", "/AA << >>"}}),
         "page 1 has additional actions (AA)"},
        {"a blend mode of its own",
         Document({{"/G0 gs", "<< /ExtGState << /G0 << /BM /Glow >> >> >>"}}),
         "page 1 uses the blend mode Glow"},
        {"a rendering intent of its own in the content", Document({{"/Vivid ri 0 0 m 1 1 l S"}}),
         "page 1 uses the rendering intent Vivid"},
        {"a rendering intent of its own for an inline image",
         Document({{"BI /W 1 /H 1 /CS /G /BPC 8 /Intent /Vivid ID \x80 EI"}}),
         "page 1 uses the rendering intent Vivid"},
        {"a transfer function",
         Document({{"/G0 gs", "<< /ExtGState << /G0 << /TR /Identity >> >> >>"}}),
         "page 1 uses a transfer function"},
        {"a PostScript XObject",
         Document({{"/P0 Do", std::string("<< /XObject << /P0 ") + kPostScript + " >> >>"}}),
         "page 1 has a PostScript XObject"},
        {"a hidden note",
         Document(
             {{"", "<< >>",
               annotated + "/Text /F 2 /Rect [0 0 1 1] /AP << /N " + kAppearance + " >> >>]"}}),
         "page 1: annotation 1 (Text) is hidden"},
        {"a square without its appearance",
         Document({{"", "<< >>", annotated + "/Square /Rect [0 0 1 1] >>]"}}),
         "page 1: annotation 1 (Square) has no appearance stream"},
        {"a movie", Document({{"", "<< >>", annotated + "/Movie /Rect [0 0 1 1] >>]"}}),
         "page 1: annotation 1 is a Movie annotation"},
        {"form fields without appearances",
         Document({{""}}, "/AcroForm << /Fields [] /NeedAppearances true >>"),
         "the file's form fields need their appearances made (NeedAppearances)"},
        {"an XFA form", Document({{""}}, "/AcroForm << /Fields [] /XFA [] >>"),
         "the file has an XFA form"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string message = c.Message + "; cannot write PDF/A";
        pdf::TPdfDocument document(c.Source);
        // Both ways in must refuse with the same words: the check on an open document, and the
        // writer that is given the file's bytes and has to find the problem by itself.
        ExpectThrowMessage<pdf::EPdfARefused>([&] { pdf::CheckPdfA(document); }, message);
        ExpectThrowMessage<pdf::EPdfARefused>([&] { pdf::WritePdfA(c.Source, Options()); },
                                              message);
    }
}

}  // namespace
}  // namespace vantor::test
