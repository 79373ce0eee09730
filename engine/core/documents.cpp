// SPDX-License-Identifier: Apache-2.0
// Documents of TTesseractEngine's back end: Tesseract's own renderers, each writing its file
// into a private temporary folder, read back when the document ends.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/engine_internal.h"
#include "engine/core/in_process_back_end.h"
#include "native/native_tables.h"
#include "native/utf8.h"
#include "os/files.h"
#include "os/private_folder.h"

namespace vantor::ocr {

namespace {
// The name each renderer is given; it adds the format's extension.
constexpr char kFileBase[] = "/document";
}  // namespace

struct TInProcessBackEnd::TDocument {
    struct TRendererRelease {
        const native::TTesseractAPI* API;
        void operator()(TessResultRenderer* Renderer) const noexcept {
            API->DeleteRenderer(Renderer);
        }
    };
    using TRenderer = std::unique_ptr<TessResultRenderer, TRendererRelease>;

    platform::TPrivateFolder Folder;
    std::string ImageName;
    // In the order the formats were asked for; each closes its file when it is released.
    std::vector<std::pair<TOcrDocumentFormat, TRenderer>> Renderers;
};

void TInProcessBackEnd::TDocumentRelease::operator()(TDocument* Document) const noexcept {
    delete Document;
}

void TInProcessBackEnd::BeginDocument(const std::vector<TOcrDocumentFormat>& Formats,
                                      const std::string& ImageName) {
    FDocument.reset();
    TDocumentOwner document(new TDocument);
    document->ImageName = ImageName;
    const std::vector<char> base = native::NativePathZ(document->Folder.Path() + kFileBase);
    const std::vector<char> dataPath = native::NativePathZ(FDataPath);
    const native::TTesseractAPI& api = *FAPI;
    for (const TOcrDocumentFormat format : Formats) {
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
        document->Renderers.emplace_back(format, TDocument::TRenderer(renderer, {&api}));
        // The command's title: Tesseract's "document_title", empty unless set.
        if (renderer == nullptr || api.BeginRendering(renderer, "") == 0) {
            throw ETesseractError(std::string("Tesseract cannot begin the ") +
                                  DocumentFormatName(format) + " document");
        }
    }
    FDocument = std::move(document);
}

// Each renderer reads the page from the recogniser, which holds the rectangle just recognised.
// hOCR and ALTO show the image's name; the PDF renderer would open a file of that name to copy
// its bytes, so it is given none and encodes the page it is handed. The name is taken away
// again at once, before Tesseract could look for files beside it in a later recognition.
void TInProcessBackEnd::InternalAddPage() {
    const native::TTesseractAPI& api = *FAPI;
    const std::vector<char> name = native::StringToUtf8Z(FDocument->ImageName);
    for (auto& [format, renderer] : FDocument->Renderers) {
        api.SetInputName(FHandle.get(),
                         format == TOcrDocumentFormat::dfPDF ? nullptr : name.data());
        const bool added = api.RenderPage(renderer.get(), FHandle.get()) != 0;
        api.SetInputName(FHandle.get(), nullptr);
        if (!added) {
            throw ETesseractError(std::string("Tesseract cannot add the page to the ") +
                                  DocumentFormatName(format) + " document");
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
    for (auto& [format, renderer] : document->Renderers) {
        const bool ended = api.EndRendering(renderer.get()) != 0;
        renderer.reset();  // closes its file
        if (!ended) {
            throw ETesseractError(std::string("Tesseract cannot write the ") +
                                  DocumentFormatName(format) + " document");
        }
        const std::vector<std::uint8_t> bytes = platform::ReadWholeFile(
            document->Folder.Path() + kFileBase + "." + DocumentExtension(format));
        documents.push_back(TOcrDocument{format, std::string(bytes.begin(), bytes.end())});
    }
    return documents;
}

}  // namespace vantor::ocr
