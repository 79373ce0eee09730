// SPDX-License-Identifier: Apache-2.0
// Documents: the renderers an engine begins, the pages its recognitions add, what it hands
// back, and what it refuses; through both back ends. The fake renderer writes one line per
// call, so a document shows which pages reached it, with which name and in which order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/engine_on_fakes.h"

namespace vantor::test {
namespace {

using ocr::TOcrDocument;
using ocr::TOcrDocumentFormat;
using ocr::TOcrOptions;
using ocr::TOcrResult;
using ocr::TRect;

#if !defined(_WIN32)
// Points the system's temporary folder (TMPDIR) at a folder of the test for its lifetime; an
// isolated engine's worker, started later, inherits it.
class TTemporaryFolderVariable {
  public:
    explicit TTemporaryFolderVariable(const std::filesystem::path& Folder) {
        const char* old = std::getenv("TMPDIR");
        if (old != nullptr) {
            FOld = old;
        }
        ::setenv("TMPDIR", Folder.c_str(), 1);
    }
    ~TTemporaryFolderVariable() {
        if (FOld) {
            ::setenv("TMPDIR", FOld->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    TTemporaryFolderVariable(const TTemporaryFolderVariable&) = delete;
    TTemporaryFolderVariable& operator=(const TTemporaryFolderVariable&) = delete;

  private:
    std::optional<std::string> FOld;
};
#endif

class Documents : public TEngineOnFakes, public ::testing::WithParamInterface<TBackEnd> {
  protected:
    void SetUp() override { Use(""); }

    // The engine of the test's back end, its worker scripted with `Script`, holding a 40 x 30
    // image of a two-word page.
    void Use(const std::string& Script) {
        const std::vector<TFakeWordScript> words = {
            TWord("Hello", TFakeBox{1, 2, 10, 8}).Begins(true, true, true),
            TWord("world", TFakeBox{12, 2, 20, 8})};
        UseBackEnd(GetParam(), ScriptOf(words) + Script);
        Fakes.SetWords(words);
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
              (TOcrDocument{TOcrDocumentFormat::dfHOCR, "begin \n" + pages + "end\n"}));
    EXPECT_EQ(documents[2],
              (TOcrDocument{TOcrDocumentFormat::dfText, "begin \n" + pages + "end\n"}));
    // The PDF renderer finds its font in the tessdata folder (the fake writes the folder it
    // was given first) and is given no image name, which it would open.
    EXPECT_EQ(documents[1].Format, TOcrDocumentFormat::dfPDF);
    const std::string& pdf = documents[1].Bytes;
    EXPECT_TRUE(pdf.starts_with("fonts ")) << pdf;
    EXPECT_NE(pdf.find("tessdata\nbegin \n"), std::string::npos) << pdf;
    EXPECT_TRUE(pdf.ends_with("\nbegin \npage 0 (none) 40 2\npage 1 (none) 20 2\nend\n")) << pdf;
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

#if !defined(_WIN32)
TEST_P(Documents, TheRenderersWriteIntoAPrivateFolderThatGoesWithTheDocument) {
    const std::filesystem::path temporary = Temp.Folder("tmp");
    const TTemporaryFolderVariable variable(temporary);
    Use("");
    Engine->BeginDocument({TOcrDocumentFormat::dfTSV}, "a.tif");
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(temporary)) {
        folders.push_back(entry.path());
    }
    ASSERT_EQ(folders.size(), 1U);
    EXPECT_EQ(std::filesystem::status(folders[0]).permissions(), std::filesystem::perms::owner_all);
    EXPECT_TRUE(std::filesystem::exists(folders[0] / "document.tsv"));
    AddPage();
    EXPECT_EQ(Engine->EndDocument().at(0).Bytes, "begin \npage 0 a.tif 40 2\nend\n");
    EXPECT_TRUE(std::filesystem::is_empty(temporary));
}
#endif

INSTANTIATE_TEST_SUITE_P(BothBackEnds, Documents, BothBackEnds(), TBackEndName());

// A document lives in the worker that began it: once that worker is gone, the document is
// too, and the engine says so instead of handing back part of one.
TEST_F(TEngineOnFakes, AnIsolatedDocumentIsLostWithItsWorker) {
    UseBackEnd(TBackEnd::Isolated, "fault_width 20\nfault_exit 7\n");
    Prepare(40, 30);
    Engine->BeginDocument({TOcrDocumentFormat::dfHOCR}, "a.tif");
    TOcrOptions options;
    options.AddToDocument = true;
    Engine->Recognize(options);
    EXPECT_THROW(Engine->RecognizeRegion(TRect{0, 0, 20, 20}, TOcrOptions{}), ocr::ETesseractError);
    // The next worker has neither the image nor the document.
    LoadGray(40, 30);
    const char* lost = "The document was lost with the OCR worker that held it; begin it again";
    ExpectThrowMessage<ocr::ETesseractError>([&] { Engine->Recognize(options); }, lost);
    ExpectThrowMessage<ocr::ETesseractError>([&] { Engine->EndDocument(); }, lost);
    Engine->BeginDocument({TOcrDocumentFormat::dfHOCR}, "a.tif");
    Engine->Recognize(options);
    EXPECT_EQ(Engine->EndDocument().at(0).Bytes, "begin \npage 0 a.tif 40 0\nend\n");
}

}  // namespace
}  // namespace vantor::test
