// SPDX-License-Identifier: Apache-2.0
// Documents of TTesseractEngine's back end: Tesseract's own renderers, each writing by name
// into a private temporary folder, where this process collects every byte written
// (os/collected_file.h); a document is handed back only when it is whole.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/engine_internal.h"
#include "engine/core/in_process_back_end.h"
#include "native/native_tables.h"
#include "native/utf8.h"
#include "os/collected_file.h"
#include "os/files.h"
#include "os/private_folder.h"

namespace vantor::ocr {

namespace {
// The name each renderer is given; it adds "." and the format's extension.
constexpr char kFileBase[] = "document";

// How each format's document ends as Tesseract writes it; a document that does not was cut
// short. Text and TSV have no end of their own.
const char* DocumentEnding(TOcrDocumentFormat Format) noexcept {
    switch (Format) {
        case TOcrDocumentFormat::dfHOCR:
            return "</html>\n";
        case TOcrDocumentFormat::dfALTO:
            return "</alto>\n";
        case TOcrDocumentFormat::dfPDF:
            return "%%EOF\n";
        default:
            return "";
    }
}

// ALTO's renderer writes the image's name into <fileName> as it is given, hOCR's escapes it
// itself: the ALTO renderer is given the name escaped for XML text.
std::string XmlText(const std::string& Text) {
    std::string escaped;
    for (const char c : Text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}
}  // namespace

struct TInProcessBackEnd::TDocument {
    struct TRendererRelease {
        const native::TTesseractAPI* API;
        void operator()(TessResultRenderer* Renderer) const noexcept {
            API->DeleteRenderer(Renderer);
        }
    };
    using TRenderer = std::unique_ptr<TessResultRenderer, TRendererRelease>;

    // One format's renderer and the file it writes; the renderer goes first, closing it.
    struct TPart {
        TOcrDocumentFormat Format;
        std::unique_ptr<platform::TCollectedFile> File;
        TRenderer Renderer;
    };

    // Tells the report of the folder while the folder is there.
    class TFolderNotice {
      public:
        TFolderNotice(platform::TPrivateFolder& Folder, const TFolderReport& Report)
            : FFolder(Folder), FReport(Report) {
            if (FReport) {
                FReport(FFolder.Path());
            }
        }
        ~TFolderNotice() {
            FFolder.Remove();
            if (FReport) {
                try {
                    FReport("");
                } catch (...) {
                    // Untold, the folder's name is tried again for nothing.
                }
            }
        }
        TFolderNotice(const TFolderNotice&) = delete;
        TFolderNotice& operator=(const TFolderNotice&) = delete;

      private:
        platform::TPrivateFolder& FFolder;
        const TFolderReport& FReport;
    };

    explicit TDocument(const TFolderReport& Report) : Notice(Folder, Report) {}

    platform::TPrivateFolder Folder;
    TFolderNotice Notice;
    std::string ImageName;
    std::string AltoName;
    // In the order the formats were asked for.
    std::vector<TPart> Parts;
};

void TInProcessBackEnd::TDocumentRelease::operator()(TDocument* Document) const noexcept {
    delete Document;
}

void TInProcessBackEnd::BeginDocument(const std::vector<TOcrDocumentFormat>& Formats,
                                      const std::string& ImageName) {
    FDocument.reset();
    TDocumentOwner document(new TDocument(FFolderReport));
    document->ImageName = ImageName;
    document->AltoName = XmlText(ImageName);
    const std::vector<char> base = native::NativePathZ(document->Folder.NameOf(kFileBase));
    const std::vector<char> dataPath = native::NativePathZ(FDataPath);
    const native::TTesseractAPI& api = *FAPI;
    for (const TOcrDocumentFormat format : Formats) {
        auto file = std::make_unique<platform::TCollectedFile>(
            document->Folder, std::string(kFileBase) + "." + DocumentExtension(format));
        TessResultRenderer* renderer = nullptr;
        switch (format) {
            case TOcrDocumentFormat::dfText:
                renderer = api.TextRenderer(base.data());
                break;
            case TOcrDocumentFormat::dfHOCR:
                renderer = api.HOcrRenderer(base.data());
                break;
            case TOcrDocumentFormat::dfALTO:
                renderer = api.AltoRenderer(base.data());
                break;
            case TOcrDocumentFormat::dfTSV:
                renderer = api.TsvRenderer(base.data());
                break;
            case TOcrDocumentFormat::dfPDF:
                // Its font (pdf.ttf) comes from the tessdata folder, as the command's does;
                // with "textonly_pdf" set, its pages hold the invisible text alone.
                renderer =
                    api.PdfRenderer(base.data(), dataPath.data(), FTextOnlyPdf ? TRUE : FALSE);
                break;
        }
        document->Parts.push_back(
            {format, std::move(file), TDocument::TRenderer(renderer, {&api})});
        // The command's title: Tesseract's "document_title", empty unless set.
        if (renderer == nullptr || api.BeginRendering(renderer, "") == 0) {
            throw ETesseractError(std::string("Tesseract cannot begin the ") +
                                  DocumentFormatName(format) + " document");
        }
        document->Parts.back().File->Opened();
    }
    // Where the renderers' files left the folder once opened, so does the folder: nothing of
    // the document is on a disk while it is written.
    document->Folder.RemoveIfEmpty();
    FDocument = std::move(document);
}

// Each renderer reads the page from the recogniser, which holds the rectangle just recognised.
// hOCR and ALTO show the image's name; the PDF renderer would open a file of that name to copy
// its bytes, so it is given none and encodes the page it is handed. The name is taken away
// again at once, before Tesseract could look for files beside it in a later recognition.
void TInProcessBackEnd::InternalAddPage() {
    const native::TTesseractAPI& api = *FAPI;
    const std::vector<char> name = native::StringToUtf8Z(FDocument->ImageName);
    const std::vector<char> altoName = native::StringToUtf8Z(FDocument->AltoName);
    for (TDocument::TPart& part : FDocument->Parts) {
        const TOcrDocumentFormat format = part.Format;
        api.SetInputName(FHandle.get(), format == TOcrDocumentFormat::dfPDF    ? nullptr
                                        : format == TOcrDocumentFormat::dfALTO ? altoName.data()
                                                                               : name.data());
        const bool added = api.RenderPage(part.Renderer.get(), FHandle.get()) != 0;
        api.SetInputName(FHandle.get(), nullptr);
        if (!added) {
            throw ETesseractError(std::string(kCannotAddPageMessage) + DocumentFormatName(format) +
                                  " document");
        }
    }
}

std::vector<TOcrDocument> TInProcessBackEnd::EndDocument() {
    if (!FDocument) {
        throw ETesseractError(kNoDocumentMessage);
    }
    const TDocumentOwner document = std::move(FDocument);
    const native::TTesseractAPI& api = *FAPI;
    std::vector<TOcrDocument> documents;
    for (TDocument::TPart& part : document->Parts) {
        const bool ended = api.EndRendering(part.Renderer.get()) != 0;
        part.Renderer.reset();  // closes its file
        const std::string name = DocumentFormatName(part.Format);
        if (!ended) {
            throw ETesseractError("Tesseract cannot write the " + name + " document");
        }
        std::string bytes = part.File->Take();
        if (!bytes.ends_with(DocumentEnding(part.Format))) {
            throw ETesseractError("The " + name + " document that Tesseract wrote in " +
                                  document->Folder.Described() + " is cut short");
        }
        documents.push_back(TOcrDocument{part.Format, std::move(bytes)});
    }
    return documents;
}

// The renderers' pages, each from its own getter (text: the page's text after the separator
// the text renderer writes before every page but the first), each with the image's name as
// the renderer's page sees it (InternalAddPage).
std::vector<TOcrDocument> TInProcessBackEnd::RenderDocumentPage(
    const std::vector<TOcrDocumentFormat>& Formats, std::int32_t Page,
    const std::string& ImageName) {
    if (!FPageRecognised) {
        throw ETesseractError(kPageNotRecognisedMessage);
    }
    const native::TTesseractAPI& api = *FAPI;
    tesseract::TessBaseAPI* const handle = FHandle.get();
    const std::vector<char> name = native::StringToUtf8Z(ImageName);
    const std::vector<char> altoName = native::StringToUtf8Z(XmlText(ImageName));
    std::vector<TOcrDocument> parts;
    for (const TOcrDocumentFormat format : Formats) {
        api.SetInputName(handle,
                         format == TOcrDocumentFormat::dfALTO ? altoName.data() : name.data());
        char* text = nullptr;
        switch (format) {
            case TOcrDocumentFormat::dfText:
                text = api.GetText(handle);
                break;
            case TOcrDocumentFormat::dfHOCR:
                text = api.HOcrText(handle, Page);
                break;
            case TOcrDocumentFormat::dfALTO:
                text = api.AltoText(handle, Page);
                break;
            case TOcrDocumentFormat::dfTSV:
                text = api.TsvText(handle, Page);
                break;
            case TOcrDocumentFormat::dfPDF:
                break;  // refused by the front
        }
        api.SetInputName(handle, nullptr);
        const native::NativeText owned(text, {&api});
        if (!owned) {
            throw ETesseractError(std::string(kCannotAddPageMessage) + DocumentFormatName(format) +
                                  " document");
        }
        std::string bytes;
        if (format == TOcrDocumentFormat::dfText && Page > 0) {
            if (const char* separator = api.GetStringVariable(handle, "page_separator")) {
                bytes = separator;
            }
        }
        bytes += owned.get();
        parts.push_back(TOcrDocument{format, std::move(bytes)});
    }
    return parts;
}

}  // namespace vantor::ocr
