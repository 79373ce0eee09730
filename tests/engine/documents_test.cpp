// SPDX-License-Identifier: Apache-2.0
// Documents: the renderers an engine begins, the pages its recognitions add, what it hands
// back, and what it refuses; through both back ends. The fake renderer writes one line per
// call, so a document shows which pages reached it, with which name and in which order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/engine_on_fakes.h"
#if !defined(_WIN32)
#include "tests/support/tmpdir_variable_posix.h"
#endif

namespace vantor::test {
namespace {

using ocr::TOcrDocument;
using ocr::TOcrDocumentFormat;
using ocr::TOcrOptions;
using ocr::TOcrResult;
using ocr::TRect;

class Documents : public TEngineOnFakes, public ::testing::WithParamInterface<TBackEnd> {
  protected:
    void SetUp() override { Use(""); }

    // The engine of the test's back end, its worker scripted with `Script`, holding a 40 x 30
    // image of a two-word page whose text is "Hello world\n".
    void Use(const std::string& Script) {
        const std::vector<TFakeWordScript> words = {
            TWord("Hello", TFakeBox{1, 2, 10, 8}).Begins(true, true, true),
            TWord("world", TFakeBox{12, 2, 20, 8})};
        UseBackEnd(GetParam(), ScriptOf(words) + "page_text Hello world\\n\n" + Script);
        Fakes.SetWords(words);
        Fakes.SetPageText("Hello world\n");
        Prepare(40, 30);
    }

    TOcrResult AddPage(const TRect& Region = TRect{}) {
        TOcrOptions options;
        options.AddToDocument = true;
        return Engine->RecognizeRegion(Region, options);
    }
};

TEST_P(Documents, EachRecognitionThatAsksAddsItsImageAsAPage) {
    Engine->BeginDocument(
        {TOcrDocumentFormat::dfHOCR, TOcrDocumentFormat::dfPDF, TOcrDocumentFormat::dfText},
        "scans/page.tif");
    Engine->SetVariable("page_separator", "<next>");
    const TOcrResult first = AddPage();
    Engine->Recognize(TOcrOptions{});  // asks for nothing: no page
    // A region would be a page of the region's size under the whole image's name: refused
    // before anything is recognised, alone and in a batch.
    const char* region =
        "A document takes whole images: recognise the whole image to add it "
        "as a page, not a region";
    ExpectThrowMessage<ocr::EArgumentException>([&] { AddPage(TRect{5, 5, 25, 25}); }, region);
    TOcrOptions add;
    add.AddToDocument = true;
    ExpectThrowMessage<ocr::EArgumentException>(
        [&] {
            Engine->RecognizeRegions({ocr::TOcrRegion::Create("all", TRect{}, add),
                                      ocr::TOcrRegion::Create("part", TRect{0, 0, 20, 30}, add)});
        },
        region);
    LoadGray(20, 20);
    AddPage(TRect{0, 0, 20, 20});  // the whole image, spelt out

    const std::vector<TOcrDocument> documents = Engine->EndDocument();

    EXPECT_EQ(first.Words.size(), 2U);
    const std::string pages = "page 0 scans/page.tif 40 2\npage 1 scans/page.tif 20 2\n";
    ASSERT_EQ(documents.size(), 3U);
    EXPECT_EQ(documents[0],
              (TOcrDocument{TOcrDocumentFormat::dfHOCR, "begin \n" + pages + "end\n</html>\n"}));
    // The text renderer writes the pages' text, the separator between them.
    EXPECT_EQ(documents[2], (TOcrDocument{TOcrDocumentFormat::dfText,
                                          "begin \nHello world\n<next>Hello world\nend\n"}));
    // The PDF renderer finds its font in the tessdata folder (the fake writes the folder it
    // was given first) and is given no image name, which it would open.
    EXPECT_EQ(documents[1].Format, TOcrDocumentFormat::dfPDF);
    const std::string& pdf = documents[1].Bytes;
    EXPECT_TRUE(pdf.starts_with("fonts ")) << pdf;
    EXPECT_NE(pdf.find("tessdata\nbegin \n"), std::string::npos) << pdf;
    EXPECT_TRUE(pdf.ends_with("\nbegin \npage 0 (none) 40 2\npage 1 (none) 20 2\nend\n%%EOF\n"))
        << pdf;
    // The name is Tesseract's only while a renderer reads the page (the calls since the
    // second image: its one page).
    const TLog calls = Calls();
    EXPECT_EQ(Count(calls, "TessBaseAPISetInputName scans/page.tif"), 2);
    EXPECT_EQ(Count(calls, "TessBaseAPISetInputName null"), 4);
    EXPECT_EQ(Count(calls, "TessDeleteResultRenderer"), 3);
    ExpectThrowMessage<ocr::ETesseractError>([&] { Engine->EndDocument(); },
                                             "No document has been begun");
}

TEST_P(Documents, NothingIsRenderedUnlessAsked) {
    Engine->Recognize(TOcrOptions{});
    for (const std::string& line : Calls()) {
        EXPECT_EQ(line.find("Render"), std::string::npos) << line;
        EXPECT_EQ(line.find("InputName"), std::string::npos) << line;
    }
    // A page for no document is refused before anything is recognised.
    ClearCalls();
    ExpectThrowMessage<ocr::ETesseractError>([&] { AddPage(); }, "No document has been begun");
    EXPECT_FALSE(Contains(Calls(), "TessBaseAPIRecognize null"));
}

// "textonly_pdf" reaches the PDF renderer when it is made, as the tesseract command passes it:
// its pages then hold the invisible text alone. Each row sets the variable, then begins.
TEST_P(Documents, TextOnlyPdfMakesTheRendererLeaveTheImageOut) {
    const struct {
        const char* Value;
        const char* Created;
    } cases[] = {
        {nullptr, "TessPDFRendererCreate 0"},  // never set
        {"1", "TessPDFRendererCreate 1"},
        {"x", "TessPDFRendererCreate 1"},  // a text Tesseract takes for neither keeps it
        {"false", "TessPDFRendererCreate 0"},
        {"T", "TessPDFRendererCreate 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value ? c.Value : "(unset)");
        if (c.Value) {
            Engine->SetVariable("textonly_pdf", c.Value);
        }
        ClearCalls();
        Engine->BeginDocument({TOcrDocumentFormat::dfPDF}, "page");
        EXPECT_TRUE(Contains(Calls(), c.Created));
        Engine->EndDocument();
    }
    // A new Initialize starts from Tesseract's default again.
    Engine->SetVariable("textonly_pdf", "1");
    Initialize();
    ClearCalls();
    Engine->BeginDocument({TOcrDocumentFormat::dfPDF}, "page");
    EXPECT_TRUE(Contains(Calls(), "TessPDFRendererCreate 0"));
}

TEST_P(Documents, RefusedFormatsAndFailuresAreNamed) {
    ExpectThrowMessage<ocr::EArgumentException>([&] { Engine->BeginDocument({}, "a.tif"); },
                                                "A document needs at least one format");
    ExpectThrowMessage<ocr::EArgumentException>(
        [&] {
            Engine->BeginDocument(
                {TOcrDocumentFormat::dfTSV, TOcrDocumentFormat::dfALTO, TOcrDocumentFormat::dfTSV},
                "a.tif");
        },
        "The document format TSV is asked for twice");
    ExpectThrowMessage<ocr::EArgumentException>(
        [&] { Engine->BeginDocument({static_cast<TOcrDocumentFormat>(9)}, "a.tif"); },
        "Unknown document format 9");

    Use("render_fails 1\n");
    Fakes.Tesseract().render_fails = true;
    Engine->BeginDocument({TOcrDocumentFormat::dfALTO}, "a.tif");
    ExpectThrowMessage<ocr::ETesseractError>([&] { AddPage(); },
                                             "Tesseract cannot add the page to the ALTO document");

    // Close drops the document.
    Engine->BeginDocument({TOcrDocumentFormat::dfTSV}, "a.tif");
    Engine->Close();
    ExpectThrowMessage<ocr::ETesseractError>([&] { Engine->EndDocument(); },
                                             "No document has been begun");
    ExpectThrowMessage<ocr::ETesseractError>(
        [&] { Engine->BeginDocument({TOcrDocumentFormat::dfTSV}, "a.tif"); },
        "Initialize Tesseract before beginning a document");
}

// ALTO's renderer writes the name as it is given, hOCR's escapes it itself: only ALTO's is
// given the name escaped for XML.
TEST_P(Documents, OnlyAltoIsGivenTheNameEscaped) {
    Engine->BeginDocument({TOcrDocumentFormat::dfALTO, TOcrDocumentFormat::dfHOCR}, "R&D <2>.tif");
    AddPage();
    const std::vector<TOcrDocument> documents = Engine->EndDocument();
    ASSERT_EQ(documents.size(), 2U);
    EXPECT_EQ(documents[0].Bytes, "begin \npage 0 R&amp;D &lt;2&gt;.tif 40 2\nend\n</alto>\n");
    EXPECT_EQ(documents[1].Bytes, "begin \npage 0 R&D <2>.tif 40 2\nend\n</html>\n");
}

// Documents of tens of megabytes arrive whole and in order, beside a small one and under a
// name that itself travels as a large string: through the worker, each crosses after the
// reply's other fields, received straight into its own buffer.
TEST_P(Documents, LargeDocumentsArriveWhole) {
    constexpr int kPageBytes = 4 << 20;
    Use("render_page_bytes " + std::to_string(kPageBytes) + "\n");
    Fakes.Tesseract().render_page_bytes = kPageBytes;
    const std::string name = "scans/" + std::string(100 << 10, 'n') + ".tif";
    Engine->BeginDocument(
        {TOcrDocumentFormat::dfHOCR, TOcrDocumentFormat::dfTSV, TOcrDocumentFormat::dfPDF}, name);
    std::string filler;
    for (int i = 0; i < kPageBytes; ++i) {
        filler += static_cast<char>('a' + i % 26);
    }
    std::string pages;
    for (int page = 0; page < 3; ++page) {
        AddPage();
        pages += "page " + std::to_string(page) + " " + name + " 40 2\n" + filler;
    }
    const std::vector<TOcrDocument> documents = Engine->EndDocument();
    ASSERT_EQ(documents.size(), 3U);
    // Compared by size first: a failure does not print tens of megabytes.
    const std::string hocr = "begin \n" + pages + "end\n</html>\n";
    EXPECT_EQ(documents[0].Bytes.size(), hocr.size());
    EXPECT_TRUE(documents[0].Bytes == hocr);
    EXPECT_TRUE(documents[1].Bytes == "begin \n" + pages + "end\n");
    EXPECT_EQ(documents[2].Format, TOcrDocumentFormat::dfPDF);
    EXPECT_TRUE(documents[2].Bytes.ends_with(filler + "end\n%%EOF\n"));
    // The engine goes on as before: the next document is a small one.
    Engine->BeginDocument({TOcrDocumentFormat::dfTSV}, "a.tif");
    EXPECT_EQ(Engine->EndDocument().at(0).Bytes, "begin \nend\n");
}

#if !defined(_WIN32)
// The renderers' bytes are collected as they are written: from the moment the document is
// begun, nothing of it is in the temporary folder, which no ending can then leave behind,
// and nobody who can write TMPDIR can swap what the document is read from.
TEST_P(Documents, NothingOfTheDocumentIsInTheTemporaryFolder) {
    const std::filesystem::path temporary = Temp.Folder("tmp");
    const TTemporaryFolderVariable variable(temporary);
    Use("");
    Engine->BeginDocument(
        {TOcrDocumentFormat::dfText, TOcrDocumentFormat::dfHOCR, TOcrDocumentFormat::dfALTO,
         TOcrDocumentFormat::dfTSV, TOcrDocumentFormat::dfPDF},
        "a.tif");
    EXPECT_TRUE(std::filesystem::is_empty(temporary));
    AddPage();
    EXPECT_TRUE(std::filesystem::is_empty(temporary));
    const std::vector<TOcrDocument> documents = Engine->EndDocument();
    ASSERT_EQ(documents.size(), 5U);
    EXPECT_EQ(documents[3].Bytes, "begin \npage 0 a.tif 40 2\nend\n");
    EXPECT_TRUE(std::filesystem::is_empty(temporary));
}

// A document that does not end as its format must was cut short on its way: it is refused,
// with the folder it was written in. Text and TSV have no ending to tell by.
TEST_P(Documents, ADocumentCutShortIsRefused) {
    const std::filesystem::path temporary = Temp.Folder("tmp");
    const TTemporaryFolderVariable variable(temporary);
    Use("render_end_lost 1\n");
    Fakes.Tesseract().render_end_lost = true;
    const struct {
        TOcrDocumentFormat Format;
        const char* Name;       // in the message; empty: delivered
        const char* Delivered;  // what is then delivered
    } cases[] = {
        {TOcrDocumentFormat::dfHOCR, "hOCR", ""},
        {TOcrDocumentFormat::dfALTO, "ALTO", ""},
        {TOcrDocumentFormat::dfPDF, "PDF", ""},
        {TOcrDocumentFormat::dfText, "", "begin \nHello world\n"},
        {TOcrDocumentFormat::dfTSV, "", "begin \npage 0 a.tif 40 2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Format));
        Engine->BeginDocument({c.Format}, "a.tif");
        AddPage();
        if (c.Name[0] == '\0') {
            EXPECT_EQ(Engine->EndDocument().at(0).Bytes, c.Delivered);
            continue;
        }
        try {
            Engine->EndDocument();
            ADD_FAILURE() << "no exception";
        } catch (const ocr::ETesseractError& error) {
            const std::string prefix = "The " + std::string(c.Name) +
                                       " document that Tesseract wrote in \"" + temporary.string() +
                                       "/vantor-ocr-";
            const std::string suffix =
                "\" (in \"" + temporary.string() + "\", TMPDIR) is cut short";
            EXPECT_TRUE(error.Message().starts_with(prefix)) << error.Message();
            EXPECT_TRUE(error.Message().ends_with(suffix)) << error.Message();
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(temporary));
}

// A TMPDIR that other users may write without the sticky bit is refused (they could replace
// the folder between its making and its opening), one that does not exist is named; a
// shared, sticky one like /tmp serves.
TEST_P(Documents, TheTemporaryFolderSaysWhatIsWrongWithTmpdir) {
    const std::filesystem::path shared = Temp.Folder("shared");
    const std::filesystem::path sticky = Temp.Folder("sticky");
    std::filesystem::permissions(shared, std::filesystem::perms::all);
    std::filesystem::permissions(sticky,
                                 std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    const std::string missing = (Temp / "missing").string();
    const struct {
        std::string Folder;
        std::string Message;  // empty: the document is made
    } cases[] = {
        {shared.string(), "The temporary folder \"" + shared.string() +
                              "\" (TMPDIR) is writable by other users and not sticky; set "
                              "TMPDIR to a folder of your own"},
        {missing, "Cannot create a temporary folder in \"" + missing +
                      "\" (TMPDIR): No such file or directory"},
        {sticky.string(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Folder);
        const TTemporaryFolderVariable variable(c.Folder);
        Use("");  // an isolated engine's worker starts with the variable
        if (c.Message.empty()) {
            Engine->BeginDocument({TOcrDocumentFormat::dfTSV}, "a.tif");
            EXPECT_EQ(Engine->EndDocument().size(), 1U);
        } else {
            ExpectThrowMessage<ocr::ETesseractError>(
                [&] { Engine->BeginDocument({TOcrDocumentFormat::dfTSV}, "a.tif"); }, c.Message);
        }
        if (c.Folder == missing) {
            EXPECT_FALSE(std::filesystem::exists(missing));
        } else {
            EXPECT_TRUE(std::filesystem::is_empty(c.Folder));
        }
    }
}
#endif

// A page's parts, rendered by whichever engine recognised it, joined between the beginning
// and the end of a document of the same formats are that document: each from its own
// renderer's getter with the page's number and name (ALTO's escaped), the text's separator
// before every page but the first.
TEST_P(Documents, PagePartsBetweenADocumentsBeginningAndEndAreTheDocument) {
    const std::vector<TOcrDocumentFormat> formats = {
        TOcrDocumentFormat::dfHOCR, TOcrDocumentFormat::dfALTO, TOcrDocumentFormat::dfText,
        TOcrDocumentFormat::dfTSV};
    const std::string name = "R&D <2>.tif";
    Engine->SetVariable("page_separator", "<next>");
    Engine->BeginDocument(formats, name);
    AddPage();
    const std::vector<TOcrDocument> first = Engine->RenderDocumentPage(formats, 0, name);
    LoadGray(20, 20);
    AddPage();
    ClearCalls();
    const std::vector<TOcrDocument> second = Engine->RenderDocumentPage(formats, 1, name);
    const TLog calls = Calls();
    const std::vector<TOcrDocument> documents = Engine->EndDocument();

    EXPECT_EQ(calls,
              (TLog{"TessBaseAPISetInputName R&D <2>.tif", "TessBaseAPIGetHOCRText 1",
                    "TessBaseAPISetInputName null", "TessDeleteText",
                    "TessBaseAPISetInputName R&amp;D &lt;2&gt;.tif", "TessBaseAPIGetAltoText 1",
                    "TessBaseAPISetInputName null", "TessDeleteText",
                    "TessBaseAPISetInputName R&D <2>.tif", "TessBaseAPIGetUTF8Text",
                    "TessBaseAPISetInputName null", "TessBaseAPIGetStringVariable page_separator",
                    "TessDeleteText", "TessBaseAPISetInputName R&D <2>.tif",
                    "TessBaseAPIGetTsvText 1", "TessBaseAPISetInputName null", "TessDeleteText"}));
    EXPECT_EQ(second[2].Bytes, "<next>Hello world\n");
    ASSERT_EQ(documents.size(), formats.size());
    for (std::size_t i = 0; i < formats.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(first[i].Format, formats[i]);
        EXPECT_EQ(second[i].Format, formats[i]);
        const std::string ending = i == 0 ? "</html>\n" : i == 1 ? "</alto>\n" : "";
        EXPECT_EQ(documents[i].Bytes,
                  "begin \n" + first[i].Bytes + second[i].Bytes + "end\n" + ending);
    }
}

// A page is rendered from what Tesseract holds of the last recognition, which must be of the
// whole image, with nothing since that hands Tesseract another image.
TEST_P(Documents, APageIsRenderedOnlyFromARecognitionOfTheWholeImageItHolds) {
    const std::vector<TOcrDocumentFormat> tsv = {TOcrDocumentFormat::dfTSV};
    const char* notRecognised =
        "Recognise the whole image before rendering it as a document's page";
    const struct {
        const char* Since;
        std::function<void()> Do;
    } cases[] = {
        {"a load", [this] { LoadGray(40, 30); }},
        {"a region",
         [this] {
             Engine->RecognizeRegion({1, 1, 9, 9}, {});
         }},
        {"a turn", [this] { Engine->RotateImage(90); }},
        {"a straightening", [this] { Engine->DeskewImage(); }},
        {"ClearImage", [this] { Engine->ClearImage(); }},
    };
    ExpectThrowMessage<ocr::ETesseractError>([&] { Engine->RenderDocumentPage(tsv, 0, "a"); },
                                             notRecognised);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Since);
        Engine->Recognize(TOcrOptions{});
        EXPECT_EQ(Engine->RenderDocumentPage(tsv, 2, "a").at(0).Bytes, "page 2 a 40 2\n");
        c.Do();
        ExpectThrowMessage<ocr::ETesseractError>([&] { Engine->RenderDocumentPage(tsv, 0, "a"); },
                                                 notRecognised);
        Prepare();
    }
}

TEST_P(Documents, RenderingAPageRefusesPdfAndNamesFailures) {
    Engine->Recognize(TOcrOptions{});
    ExpectThrowMessage<ocr::EArgumentException>(
        [&] {
            Engine->RenderDocumentPage({TOcrDocumentFormat::dfHOCR, TOcrDocumentFormat::dfPDF}, 0,
                                       "a.tif");
        },
        "A PDF document's page cannot be rendered alone: its objects are numbered across its "
        "pages");
    ExpectThrowMessage<ocr::EArgumentException>([&] { Engine->RenderDocumentPage({}, 0, "a.tif"); },
                                                "A document needs at least one format");
    ExpectThrowMessage<ocr::EArgumentOutOfRangeException>(
        [&] { Engine->RenderDocumentPage({TOcrDocumentFormat::dfTSV}, -1, "a.tif"); },
        "Page must not be negative: -1");

    Use("render_fails 1\n");
    Fakes.Tesseract().render_fails = true;
    Engine->Recognize(TOcrOptions{});
    ExpectThrowMessage<ocr::ETesseractError>(
        [&] { Engine->RenderDocumentPage({TOcrDocumentFormat::dfHOCR}, 0, "a.tif"); },
        "Tesseract cannot add the page to the hOCR document");
    EXPECT_EQ(Calls().back(), "TessBaseAPISetInputName null");

    Engine->Close();
    ExpectThrowMessage<ocr::ETesseractError>(
        [&] { Engine->RenderDocumentPage({TOcrDocumentFormat::dfTSV}, 0, "a.tif"); },
        "Initialize Tesseract before rendering a document's page");
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, Documents, BothBackEnds(), TBackEndName());

// The isolated engine hears what the libraries print: a page the renderer cannot add says
// why, with the library's last line.
TEST_F(TEngineOnFakes, AnIsolatedRendererThatCannotAddAPageSaysWhy) {
    UseBackEnd(TBackEnd::Isolated, "render_fails 1\nstderr_noise 1\n");
    Prepare(40, 30);
    Engine->BeginDocument({TOcrDocumentFormat::dfPDF}, "a.tif");
    TOcrOptions options;
    options.AddToDocument = true;
    ExpectThrowMessage<ocr::ETesseractError>(
        [&] { Engine->Recognize(options); },
        "Tesseract cannot add the page to the PDF document: Error in pixWriteMemJpeg: No space "
        "left on device");
}

// A document lives in the worker that began it: once that worker is gone, the document is
// too, and the engine says so instead of handing back part of one.
TEST_F(TEngineOnFakes, AnIsolatedDocumentIsLostWithItsWorker) {
#if !defined(_WIN32)
    // Nor does the dead worker leave anything of it behind.
    const std::filesystem::path temporary = Temp.Folder("tmp");
    const TTemporaryFolderVariable variable(temporary);
#endif
    UseBackEnd(TBackEnd::Isolated, "fault_width 20\nfault_exit 7\n");
    Prepare(40, 30);
    Engine->BeginDocument({TOcrDocumentFormat::dfHOCR}, "a.tif");
    TOcrOptions options;
    options.AddToDocument = true;
    Engine->Recognize(options);
    EXPECT_THROW(Engine->RecognizeRegion(TRect{0, 0, 20, 20}, TOcrOptions{}), ocr::ETesseractError);
#if !defined(_WIN32)
    EXPECT_TRUE(std::filesystem::is_empty(temporary));
#endif
    // The next worker has neither the image nor the document.
    LoadGray(40, 30);
    const char* lost = "The document was lost with the OCR worker that held it; begin it again";
    ExpectThrowMessage<ocr::ETesseractError>([&] { Engine->Recognize(options); }, lost);
    ExpectThrowMessage<ocr::ETesseractError>([&] { Engine->EndDocument(); }, lost);
    Engine->BeginDocument({TOcrDocumentFormat::dfHOCR}, "a.tif");
    Engine->Recognize(options);
    EXPECT_EQ(Engine->EndDocument().at(0).Bytes, "begin \npage 0 a.tif 40 0\nend\n</html>\n");
}

#if !defined(_WIN32)
// A worker that dies while it begins a document, its folder made and a FIFO still named in it
// (the hOCR renderer's file is open, its name not yet removed), leaves nothing in TMPDIR: the
// engine removes what the worker held, whether the worker crashed or was killed for its
// silence.
TEST_F(TEngineOnFakes, AWorkerThatDiesBeginningADocumentLeavesNoFolder) {
    const std::filesystem::path temporary = Temp.Folder("tmp");
    const TTemporaryFolderVariable variable(temporary);
    const struct {
        const char* Fault;
        std::int32_t ResponseTimeoutMS;
    } cases[] = {{"fault_signal 9\n", 0}, {"hang_ms 60000\n", 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Fault);
        const TIsolatedFakes fakes(Temp.Folder(c.ResponseTimeoutMS > 0 ? "killed" : "crashed"),
                                   std::string("begin_fault_format hocr\n") + c.Fault);
        ocr::TIsolationSettings settings;
        settings.WorkerPath = VANTOR_WORKER_PATH;
        if (c.ResponseTimeoutMS > 0) {
            settings.ResponseTimeoutMS = c.ResponseTimeoutMS;
        }
        ocr::TIsolatedEngine engine(kFakeTesseractPath, kFakeLeptonicaPath, settings);
        engine.Initialize(Tessdata.string(), "eng", ocr::TTessEngineMode::temLSTM);
        EXPECT_THROW(
            engine.BeginDocument({TOcrDocumentFormat::dfText, TOcrDocumentFormat::dfHOCR}, "a.tif"),
            ocr::Exception);
        EXPECT_TRUE(std::filesystem::is_empty(temporary));
        // The next worker begins its own document, and leaves nothing either.
        engine.BeginDocument({TOcrDocumentFormat::dfText}, "a.tif");
        EXPECT_EQ(engine.EndDocument().at(0).Bytes, "begin \nend\n");
        EXPECT_TRUE(std::filesystem::is_empty(temporary));
    }
}
#endif

}  // namespace
}  // namespace vantor::test
