// SPDX-License-Identifier: Apache-2.0
// The reader on small hand-made PDFs: which pages hand out their stored image and which must
// be rasterised, the pixels of decoded images, where the image lies on the page, files that
// try to exhaust memory or time, encrypted and damaged files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pdf/pdf_errors.h"
#include "pdf/pdf_reader.h"
#include "tests/pdf/pdf_fixtures.h"
#include "tests/support/expect_throw.h"

namespace vantor::test {
namespace {

using pdf::EPdfError;
using pdf::EPdfPasswordError;
using pdf::TPageImage;
using pdf::TPdfDocument;

// Feeds the PDF reader small files composed in memory and compares its verdicts, pixels,
// placements and error messages with values worked out by hand. Most tests are tables: a row holds
// what goes into the file and what must come out, and the loop below builds the document, inspects
// its first page and extracts its image. Pages are counted from 0 in calls but from 1 in messages.
// The file's bytes stay in a named string or in the table for as long as the document made from
// them is in use.
std::string Bytes(std::initializer_list<int> Values) {
    std::string bytes;
    for (const int value : Values) {
        // Bytes are appended one by one, so zeros are kept, and the cast carries values above 127,
        // such as 0xA0, over as the same eight bits.
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

std::vector<std::uint8_t> Pixels(std::initializer_list<int> Values) {
    // Two iterators select the range constructor, which narrows each int to a byte. Values must be
    // from 0 to 255, or they would wrap without a word.
    return {Values.begin(), Values.end()};
}

TEST(PdfReader, KnowsPdfByContent) {
    // The five-byte marker "%PDF-" ends at byte 1005 here, inside the first 1024. In the next
    // string it would end at byte 1025, one too far, although it starts inside them.
    const std::string late = std::string(1000, ' ') + "%PDF-1.4";
    const std::string tooLate = std::string(1020, ' ') + "%PDF-1.4";
    const struct {
        std::string Bytes;
        bool Pdf;
    } cases[] = {
        {"%PDF-1.7\n", true},  // at the start
        {late, true},          // within the first 1024 bytes
        {tooLate, false},      // the marker ends past them
        {"II*\0", false},      // a TIFF
        {"", false},           // nothing
        {"%PDF", false},       // no dash
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pdf::IsPdf(c.Bytes), c.Pdf) << c.Bytes.size();
    }
}

// A 3 x 2 image over a one-inch page: its pixels as the engine loads them.
TEST(PdfReader, DecodesStoredPixels) {
    // Six samples, row by row. The row inverted by Decode maps v to 255 - v, so 128 becomes 127
    // and 10 becomes 245.
    const std::string gray = Bytes({0, 128, 255, 10, 20, 30});
    // Samples shorter than a byte are read from the high bit, and a new row starts on a new byte.
    // 0xA0 is 1010 0000, so its first three bits give 255, 0, 255; 0x60 gives 0, 255, 255.
    // Four-bit samples are scaled by 17: 0x0F 0x80 holds 0, 15 and 8, hence 0, 255 and 136, and
    // the last half byte is padding.
    const struct {
        const char* Name;
        std::string Dictionary;
        // Bytes before compression. In the predictor row each line starts with a tag byte, and 2
        // means that the line above is added: 1 2 3 stands over nothing, then 1 1 1 on top of it
        // gives 2 3 4.
        std::string Data;
        // An indexed image takes the width of its base space: 3 over RGB, 1 over gray. CMYK is
        // handed out as RGB, also 3.
        int BytesPerPixel;
        // For an index the palette entry is expected: bits 1, 0, 1 over <40C0> give 192, 64, 192.
        // For CMYK each ink takes away from its opposite channel, so full cyan is 0, 255, 255, and
        // black at 128 leaves 127 in all three.
        std::vector<std::uint8_t> Expected;
    } cases[] = {
        {"gray", "/ColorSpace /DeviceGray /BitsPerComponent 8", gray, 1,
         Pixels({0, 128, 255, 10, 20, 30})},
        {"gray inverted by Decode", "/ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]",
         gray, 1, Pixels({255, 127, 0, 245, 235, 225})},
        {"RGB", "/ColorSpace /DeviceRGB /BitsPerComponent 8",
         Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}), 3,
         Pixels({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18})},
        {"1 bit, rows padded to a byte", "/ColorSpace /DeviceGray /BitsPerComponent 1",
         Bytes({0xA0, 0x60}), 1, Pixels({255, 0, 255, 0, 255, 255})},
        {"4 bits", "/ColorSpace /DeviceGray /BitsPerComponent 4", Bytes({0x0F, 0x80, 0x12, 0x30}),
         1, Pixels({0, 255, 136, 17, 34, 51})},
        {"image mask: 0 paints black", "/ImageMask true", Bytes({0xA0, 0x60}), 1,
         Pixels({255, 0, 255, 0, 255, 255})},
        {"image mask inverted by Decode", "/ImageMask true /Decode [1 0]", Bytes({0xA0, 0x60}), 1,
         Pixels({0, 255, 0, 255, 0, 0})},
        {"indexed over RGB",
         "/ColorSpace [/Indexed /DeviceRGB 1 <FF0000 0000FF>] /BitsPerComponent 8",
         Bytes({0, 1, 1, 1, 0, 0}), 3,
         Pixels({255, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 0, 0})},
        {"indexed over gray, 1 bit",
         "/ColorSpace [/Indexed /DeviceGray 1 <40C0>] /BitsPerComponent 1", Bytes({0xA0, 0x60}), 1,
         Pixels({192, 64, 192, 64, 192, 192})},
        {"CMYK to RGB", "/ColorSpace /DeviceCMYK /BitsPerComponent 8",
         Bytes({0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 128}),
         3, Pixels({255, 255, 255, 0, 255, 255, 0, 0, 0, 255, 0, 255, 255, 255, 0, 127, 127, 127})},
        {"PNG predictor",
         "/ColorSpace /DeviceGray /BitsPerComponent 8 "
         "/DecodeParms << /Predictor 15 /Columns 3 >>",
         Bytes({2, 1, 2, 3, 2, 1, 1, 1}), 1, Pixels({1, 2, 3, 2, 3, 4})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every row is compressed, so the table's dictionaries leave out the filter. The
        // predictor's parameters belong to this same Flate filter.
        const std::string file =
            ImagePage("/Width 3 /Height 2 /Filter /FlateDecode " + c.Dictionary, Deflate(c.Data));
        TPdfDocument document(file);
        ASSERT_EQ(document.PageCount(), 1);
        const pdf::TPageInfo info = document.InspectPage(0);
        EXPECT_FALSE(info.NeedsRasterising) << info.RasteriseReason;
        const auto image = document.ExtractPageImage(0);
        // An assertion rather than an expectation, because the lines below dereference the image.
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->Kind, TPageImage::TKind::Pixels);
        EXPECT_EQ(image->Width, 3);
        EXPECT_EQ(image->Height, 2);
        EXPECT_EQ(image->BytesPerPixel, c.BytesPerPixel);
        // Rows are packed without padding: 3 bytes for gray, 9 for RGB.
        EXPECT_EQ(image->Stride, 3 * c.BytesPerPixel);
        EXPECT_EQ(image->RawPixels, c.Expected);
        EXPECT_EQ(image->DPI, 3);  // three pixels over one inch
        EXPECT_EQ(image->TurnClockwise, 0);
    }
}

// The reader must judge an ICC-based space by its component count /N alone. The profile's bytes
// are plain text that no colour engine could load, so a reader that tried to use them would not
// return the samples unchanged.
TEST(PdfReader, IccBasedSpaceStandsForItsComponents) {
    TPdfBuilder pdf;
    const int catalog = pdf.Reserve();
    // This must be the second object, because the page and the catalog below refer to it as 2 0 R
    // in fixed text.
    const int pages = pdf.Reserve();
    const int profile = pdf.AddStream("/N 3", "not a real profile");
    const int image = pdf.AddStream(
        "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace "
        "[/ICCBased " +
            std::to_string(profile) + " 0 R]",
        Bytes({9, 8, 7}));
    const int contents = pdf.AddStream("", "q 72 0 0 72 0 0 cm /Im0 Do Q");
    const int page = pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents " +
                             std::to_string(contents) + " 0 R /Resources << /XObject << /Im0 " +
                             std::to_string(image) + " 0 R >> >> >>");
    pdf.Set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    const std::string file = pdf.Write(catalog);
    TPdfDocument document(file);
    const auto extracted = document.ExtractPageImage(0);
    ASSERT_TRUE(extracted.has_value());
    EXPECT_EQ(extracted->BytesPerPixel, 3);
    EXPECT_EQ(extracted->RawPixels, Pixels({9, 8, 7}));
}

// A 4 x 2 stored image on a 144 x 72 point page (or turned onto it): how far it turns, its
// upright size and resolution, and where the upright image's corners fall on the page.
TEST(PdfReader, PlacesTheImageAsThePageIsShown) {
    // Both shapes have eight samples, so one string of eight bytes serves every row.
    const std::string wide = "/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8";
    const std::string tall = "/Width 2 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8";
    const struct {
        const char* Name;
        std::string Dictionary;
        std::string Content;
        std::string PageEntries;
        // Turn is in degrees clockwise, and width and height are those after turning. Four pixels
        // over 144 points, which are two inches, make 2 dots per inch, and so do two pixels over
        // 72 points.
        int Turn, Width, Height, Dpi;
        // Corners are in the page's own coordinates, with y upwards and before /Rotate. Upright,
        // the top left is (0, 72). With /Rotate 90 the page's lower left corner (0, 0) is shown at
        // the top left. The matrix 0 72 -144 0 144 0 sends the stored top left to (0, 0) and the
        // top right to (0, 72), so the top edge runs up the left side, and 270 degrees clockwise
        // set it upright.
        double TopLeftX, TopLeftY, BottomRightX, BottomRightY;
    } cases[] = {
        {"upright", wide, "q 144 0 0 72 0 0 cm /Im0 Do Q", "", 0, 4, 2, 2, 0, 72, 144, 0},
        {"page turned by /Rotate 90", wide, "q 144 0 0 72 0 0 cm /Im0 Do Q", "/Rotate 90", 90, 2, 4,
         2, 0, 0, 144, 72},
        {"page turned by /Rotate 180", wide, "q 144 0 0 72 0 0 cm /Im0 Do Q", "/Rotate 180", 180, 4,
         2, 2, 144, 0, 0, 72},
        {"page turned by /Rotate -90", wide, "q 144 0 0 72 0 0 cm /Im0 Do Q", "/Rotate -90", 270, 2,
         4, 2, 144, 72, 0, 0},
        {"image turned by its placement", tall, "q 0 72 -144 0 144 0 cm /Im0 Do Q", "", 270, 4, 2,
         2, 0, 72, 144, 0},
        {"flipped upside down by its placement", wide, "q -144 0 0 -72 144 72 cm /Im0 Do Q", "",
         180, 4, 2, 2, 0, 72, 144, 0},
        {"within the tolerance of the box", wide, "q 143 0 0 71 0.5 0.5 cm /Im0 Do Q", "", 0, 4, 2,
         2, 0.5, 71.5, 143.5, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The page is 144 x 72 points, twice as wide as high like the wide image, so both
        // directions give the same resolution.
        const std::string file =
            ImagePage(c.Dictionary, std::string(8, '\x80'), c.Content, 144, 72, c.PageEntries);
        TPdfDocument document(file);
        const auto image = document.ExtractPageImage(0);
        // The reason is looked up only when the assertion fails, as the message after it is not
        // evaluated otherwise.
        ASSERT_TRUE(image.has_value()) << document.InspectPage(0).RasteriseReason;
        EXPECT_EQ(image->TurnClockwise, c.Turn);
        EXPECT_EQ(image->UprightWidth, c.Width);
        EXPECT_EQ(image->UprightHeight, c.Height);
        EXPECT_EQ(image->DPI, c.Dpi);
        double x = 0;
        double y = 0;
        image->ImageToPage.Apply(0, 0, x, y);
        EXPECT_NEAR(x, c.TopLeftX, 1e-6);
        EXPECT_NEAR(y, c.TopLeftY, 1e-6);
        // Width and height name the outer corner, one past the last pixel, so the two points
        // together span the whole image. The row with half-point margins expects (143.5, 0.5)
        // here, the real placement and not the page's corner.
        image->ImageToPage.Apply(c.Width, c.Height, x, y);
        EXPECT_NEAR(x, c.BottomRightX, 1e-6);
        EXPECT_NEAR(y, c.BottomRightY, 1e-6);
    }
}

// Which pages hand out their image, and why the others must be rasterised.
TEST(PdfReader, TellsWhichPagesMustBeRasterised) {
    const std::string gray = "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8";
    // An image fills the unit square, so this matrix stretches it over the full 72 x 72 page. Rows
    // that change it test partial, skewed and mirrored placement.
    const std::string draw = "q 72 0 0 72 0 0 cm /Im0 Do Q";
    const std::string font =
        "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont "
        "/Helvetica >> >> >>";
    // Each refused row gives the page one feature that rules out handing out the stored image, and
    // the expected reason names it. The row with a path and a clip stays acceptable, since a line
    // without area and a clip leave the image as the page's whole content.
    const struct {
        const char* Name;
        // The JBIG2 and JPEG rows hold the single byte "A", which is no valid data for those
        // filters, so their reasons have to come from the image's dictionary and not from
        // decoding.
        std::string File;
        std::string Reason;  // empty: the stored image is handed out
        // Text is found by its operators: the rows with text over an image name a font that the
        // page does not define.
        bool HasText = false;
        // True when the text is in render mode 3. A mode too large for an integer must count as
        // visible, and a page without text expects false, not true by default.
        bool OnlyInvisible = false;
    } cases[] = {
        {"one image", ImagePage(gray, "A", draw), ""},
        {"an empty path and a clip beside the image",
         ImagePage(gray, "A", "0 0 m 72 0 l f 0 0 72 72 re W n " + draw), ""},
        {"visible text", OnePage("BT /F1 12 Tf 10 10 Td (Hello) Tj ET", font), "the page has text",
         true, false},
        {"invisible text over the image",
         ImagePage(gray, "A", draw + " BT 3 Tr /F1 12 Tf (Hello) Tj ET"), "the page has text", true,
         true},
        {"text shown by TJ and '", OnePage("BT /F1 12 Tf [(A) 10 (B)] TJ (C) ' ET", font),
         "the page has text", true, false},
        {"text in a render mode out of range",
         OnePage("BT 99999999999999999999 Tr (A) Tj ET", font), "the page has text", true, false},
        {"a stroked line", OnePage("0 0 m 72 72 l S", "<< >>"), "the page draws a vector path"},
        {"a filled rectangle beside the image", ImagePage(gray, "A", draw + " 0 0 10 10 re f"),
         "the page draws a vector path"},
        {"a shading", ImagePage(gray, "A", draw + " /Sh0 sh"), "the page draws a shading"},
        {"an inline image",
         OnePage("q 72 0 0 72 0 0 cm BI /W 1 /H 1 /CS /G /BPC 8 ID A EI Q", "<< >>"),
         "the page draws an inline image"},
        {"nothing at all", OnePage("", "<< >>"), "the page has no image"},
        {"the image twice", ImagePage(gray, "A", draw + " " + draw), "the page has several images"},
        {"the image on half the page", ImagePage(gray, "A", "q 36 0 0 72 0 0 cm /Im0 Do Q"),
         "its image does not cover the page upright"},
        {"the image skewed", ImagePage(gray, "A", "q 72 10 0 72 0 0 cm /Im0 Do Q"),
         "its image does not cover the page upright"},
        {"the image mirrored", ImagePage(gray, "A", "q -72 0 0 72 72 0 cm /Im0 Do Q"),
         "its image does not cover the page upright"},
        {"JBIG2", ImagePage(gray + " /Filter /JBIG2Decode", "A", draw),
         "its image has the filter /JBIG2Decode"},
        {"16 bits",
         ImagePage("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 16", "AB", draw),
         "its image has 16 bits per component"},
        {"a Lab image",
         ImagePage("/Width 1 /Height 1 /ColorSpace [/Lab << /WhitePoint [1 1 1] >>]"
                   " /BitsPerComponent 8",
                   "ABC", draw),
         "its image's colour space is not gray, RGB, CMYK or indexed"},
        {"a colour-key mask", ImagePage(gray + " /Mask [0 10]", "A", draw), "its image has a mask"},
        {"a CMYK JPEG",
         ImagePage("/Width 1 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8"
                   " /Filter /DCTDecode",
                   "A", draw),
         "its JPEG image is CMYK or indexed"},
        {"a chain ending in JPEG",
         ImagePage(gray + " /Filter [/FlateDecode /DCTDecode]", "A", draw),
         "its image has a chain of filters ending in /DCTDecode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPdfDocument document(c.File);
        const pdf::TPageInfo info = document.InspectPage(0);
        EXPECT_EQ(info.RasteriseReason, c.Reason);
        // The flag, the reason and the extraction result must agree: an empty reason goes with an
        // image handed out, any other with none.
        EXPECT_EQ(info.NeedsRasterising, !c.Reason.empty());
        EXPECT_EQ(info.HasText, c.HasText);
        EXPECT_EQ(info.HasOnlyInvisibleText, c.OnlyInvisible);
        // Invisible text placed straight in the page's content is not a text layer; the test for
        // forms below shows what is.
        EXPECT_FALSE(info.HasTextLayer);
        EXPECT_EQ(document.ExtractPageImage(0).has_value(), c.Reason.empty());
    }
}

// A document whose page draws a form: the form's image, its text, its own loops.
TEST(PdfReader, LooksInsideForms) {
    // Makes a page that draws one form. The form's resources list an image and the form itself, so
    // the content passed in decides whether it shows the image, some text or itself.
    const auto formPage = [](const std::string& FormContent, const std::string& FormName,
                             const std::string& Matrix) {
        TPdfBuilder pdf;
        const int catalog = pdf.Reserve();
        const int pages = pdf.Reserve();
        // The number is needed before the body exists, because the form's own resources refer to
        // it.
        const int form = pdf.Reserve();
        const int image = pdf.AddStream(
            "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
            "/BitsPerComponent 8",
            "ABCD");
        pdf.Set(form, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Matrix " + Matrix +
                          " /Resources << /XObject << /Im0 " + std::to_string(image) + " 0 R " +
                          FormName + " " + std::to_string(form) + " 0 R >> >> /Length " +
                          std::to_string(FormContent.size()) + " >>\nstream\n" + FormContent +
                          "\nendstream");
        // The page scales by 144, twice its own size, so an image covers the page exactly only if
        // the form's matrix is applied as well.
        const int contents = pdf.AddStream("", "q 144 0 0 144 0 0 cm " + FormName + " Do Q");
        const int page = pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents " +
                                 std::to_string(contents) + " 0 R /Resources << /XObject << " +
                                 FormName + " " + std::to_string(form) + " 0 R >> >> >>");
        pdf.Set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
        pdf.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
        return pdf.Write(catalog);
    };
    {
        SCOPED_TRACE("an image inside a scaled form");
        // The unit square is scaled by 0.5 in the form and by 144 on the page, which makes 72
        // points. Two pixels over that inch give the 2 expected below; without the form's matrix
        // the image would be twice as large as the page.
        const std::string file = formPage("/Im0 Do", "/Fm0", "[0.5 0 0 0.5 0 0]");
        TPdfDocument document(file);
        const auto image = document.ExtractPageImage(0);
        ASSERT_TRUE(image.has_value()) << document.InspectPage(0).RasteriseReason;
        EXPECT_EQ(image->DPI, 2);
    }
    {
        SCOPED_TRACE("invisible text in a form named as the text layer");
        // The resource name /VantorText is what makes the text count as a layer. The image is in
        // the form's resources but is never drawn, so the page still has none.
        const std::string file = formPage("BT 3 Tr (x) Tj ET", "/VantorText", "[72 0 0 72 0 0]");
        TPdfDocument document(file);
        const pdf::TPageInfo info = document.InspectPage(0);
        EXPECT_TRUE(info.HasText);
        EXPECT_TRUE(info.HasOnlyInvisibleText);
        EXPECT_TRUE(info.HasTextLayer);
        EXPECT_EQ(info.RasteriseReason, "the page has no image");
    }
    {
        SCOPED_TRACE("a form that draws itself");
        const std::string file = formPage("/Fm0 Do", "/Fm0", "[1 0 0 1 0 0]");
        TPdfDocument document(file);
        // The loop has to end in an error that names the page; following the form without a check
        // would recurse until the stack ran out.
        ExpectThrowMessage<EPdfError>([&] { document.InspectPage(0); },
                                      "Page 1 draws a form that draws itself");
    }
}

TEST(PdfReader, RefusesBombsBeforeAllocating) {
    const std::string draw = "q 72 0 0 72 0 0 cm /Im0 Do Q";
    // 80 MiB of spaces shrink about a thousandfold, so the files stay small while their contents
    // pass the 64 MiB bound for page content.
    const std::string bomb = DeflatedSpaces(std::size_t{80} << 20);
    TPdfBuilder contentBomb;
    {
        const int catalog = contentBomb.Reserve();
        const int contents = contentBomb.AddStream("/Filter /FlateDecode", bomb);
        const int page = contentBomb.Add(
            "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 72 72] "
            "/Contents " +
            std::to_string(contents) + " 0 R >>");
        // This is the fourth object, after catalog, contents and page, which is why the others
        // refer to the page tree as 4 0 R.
        contentBomb.Add("<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
        contentBomb.Set(catalog, "<< /Type /Catalog /Pages 4 0 R >>");
    }
    const struct {
        const char* Name;
        // The first two images carry one compressed byte, so the refusal has to come from the
        // declared size, before a raster is allocated or the data is read.
        std::string File;
        // With true the declared size is harmless, 100 x 100 or 10000 bytes, and inspection
        // accepts the page; the excess shows up only while decoding.
        bool Extract;  // the refusal comes when the image is decoded
        // 30000 is within the limit on a side, but 30000 x 30000 x 3 bytes are 2.7 billion, above
        // 2^31, which is about 2.15 billion. That row therefore reaches the second limit and not
        // the first.
        std::string Message;
    } cases[] = {
        {"an image wider than the engine takes",
         ImagePage("/Width 100000 /Height 100000 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                   "/Filter /FlateDecode",
                   Deflate("x"), draw),
         false, "Page 1's image is too large: 100000 x 100000 pixels (at most 32767 on a side)"},
        {"a colour raster of 2^31 bytes",
         ImagePage("/Width 30000 /Height 30000 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                   "/Filter /FlateDecode",
                   Deflate("x"), draw),
         false,
         "Page 1's image is too large: 30000 x 30000 pixels (a raster of 2^31 bytes or more)"},
        {"image data that expands past its size",
         ImagePage("/Width 100 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                   "/Filter /FlateDecode",
                   bomb, draw),
         true, "Page 1's image data expands past its declared size"},
        {"content that expands past its bound", contentBomb.Write(1), false,
         "Page 1's content expands past 64 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPdfDocument document(c.File);
        if (c.Extract) {
            EXPECT_FALSE(document.InspectPage(0).NeedsRasterising);
            ExpectThrowMessage<EPdfError>([&] { document.ExtractPageImage(0); }, c.Message);
        } else {
            // Extraction must refuse with the same message as inspection, so a caller that skips
            // inspection meets the same limit.
            ExpectThrowMessage<EPdfError>([&] { document.InspectPage(0); }, c.Message);
            ExpectThrowMessage<EPdfError>([&] { document.ExtractPageImage(0); }, c.Message);
        }
    }
}

TEST(PdfReader, PageTreeThatLoopsIsAnError) {
    TPdfBuilder pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    // The page tree names itself as its second child, so a plain walk would never end. The error
    // is expected from the constructor, before any page is asked for.
    pdf.Add("<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>");
    pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>");
    const std::string file = pdf.Write(1);
    const auto message = ThrownMessage<EPdfError>([&] { TPdfDocument document(file); });
    ASSERT_TRUE(message.has_value());
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(message->rfind("The PDF file is damaged and cannot be repaired: ", 0), 0u)
        << *message;
}

TEST(PdfReader, ManyPagesAreReadOneAtATime) {
    constexpr int kPages = 100000;
    TPdfBuilder pdf;
    pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
    const int pages = pdf.Reserve();
    // All pages share this one stream, so the size of the file comes from the page objects and the
    // list of children.
    const int contents = pdf.AddStream("", "BT (x) Tj ET");
    std::string kids;
    for (int i = 0; i < kPages; ++i) {
        const int page = pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents " +
                                 std::to_string(contents) + " 0 R >>");
        kids += std::to_string(page) + " 0 R ";
    }
    // The body is set last because it lists every page number: the catalog, the tree and the
    // contents take 1 to 3, so the pages run from 4 to 100003.
    pdf.Set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>");
    const std::string file = pdf.Write(1);
    TPdfDocument document(file);
    ASSERT_EQ(document.PageCount(), kPages);
    // The last page is asked for directly, without inspecting the ones before it.
    EXPECT_TRUE(document.InspectPage(kPages - 1).HasText);
    // Index 100000 is the first one past the end, and the message counts it as page 100001.
    ExpectThrowMessage<EPdfError>([&] { document.InspectPage(kPages); },
                                  "Page 100001 is out of range: the PDF file has 100000 pages");
}

TEST(PdfReader, EncryptedFileNeedsItsPassword) {
    const std::string locked =
        Encrypted(ImagePage("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "A"),
                  "secret", "owner");

    // A missing password and a wrong one have different messages, but both raise the password
    // error, so a caller can tell them from a damaged file.
    ExpectThrowMessage<EPdfPasswordError>(
        [&] { TPdfDocument document(locked); },
        "The PDF file is encrypted; give its password with --password");
    ExpectThrowMessage<EPdfPasswordError>([&] { TPdfDocument document(locked, {"wrong"}); },
                                          "The password does not open the encrypted PDF file");
    // The user and the owner password must each open the file and give the same pixel.
    for (const char* password : {"secret", "owner"}) {
        TPdfDocument document(locked, {password});
        const auto image = document.ExtractPageImage(0);
        ASSERT_TRUE(image.has_value()) << password;
        EXPECT_EQ(image->RawPixels, Pixels({'A'}));
    }
}

TEST(PdfReader, DamagedFilesAreRepairedOrRefused) {
    std::string file =
        ImagePage("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "A");
    {
        SCOPED_TRACE("the cross-reference table cut short");
        const std::size_t xref = file.find("xref\n");
        // Keeps the line "0 6" and the entry for object 0 but drops the other five, so the table
        // promises more than it holds. Nothing in front of it moves, so startxref still points at
        // it. The search from xref + 5 starts just behind the word xref and finds the end of the
        // count line.
        const std::string cut = file.substr(0, file.find('\n', xref + 5) + 1) +
                                "0000000000 65535 f \n" + file.substr(file.find("trailer"));
        TPdfDocument document(cut);
        // The repair must be reported as well as succeed, and the pixel below shows that the
        // objects were found again without the table.
        EXPECT_TRUE(document.Repaired());
        EXPECT_FALSE(document.Warnings().empty());
        const auto image = document.ExtractPageImage(0);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->RawPixels, Pixels({'A'}));
    }
    {
        SCOPED_TRACE("an intact file");
        TPdfDocument document(file);
        // The same bytes uncut must not be reported as repaired, which also shows that the
        // fixture's own table is correct.
        EXPECT_FALSE(document.Repaired());
    }
    {
        SCOPED_TRACE("nothing but the header");
        // The marker makes this a PDF by content, but there are no objects to rebuild from, so the
        // error is about damage. The last check has no marker and gets the other message.
        const std::string header = "%PDF-1.4\nnothing else\n";
        const auto message = ThrownMessage<EPdfError>([&] { TPdfDocument document(header); });
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(message->rfind("The PDF file is damaged and cannot be repaired: ", 0), 0u)
            << *message;
    }
    ExpectThrowMessage<EPdfError>([&] { TPdfDocument document(std::string("II*")); },
                                  "The file is not a PDF file");
}

}  // namespace
}  // namespace vantor::test
