// SPDX-License-Identifier: Apache-2.0
#include "pdf/pdf_writer.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "pdf/pdf_errors.h"
#include "pdf/pdf_state.h"
#include "pdf/pdfa_conform.h"

namespace vantor::pdf {

namespace {

// The key that marks the two content streams a layer adds to its page, /Begin and /End.
constexpr const char* kLayerStreamKey = "/VantorTextLayer";

std::string PageName(std::int32_t Index) {
    return "Page " + std::to_string(Index + 1);
}

// A number as a content stream writes it: fixed notation, no trailing zeros.
std::string Number(double Value) {
    if (!std::isfinite(Value) || std::abs(Value) < 5e-7) {
        return "0";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", Value);
    std::string number = text;
    while (number.back() == '0') {
        number.pop_back();
    }
    if (number.back() == '.') {
        number.pop_back();
    }
    return number;
}

std::string MatrixText(const TPdfMatrix& M) {
    return Number(M.A) + " " + Number(M.B) + " " + Number(M.C) + " " + Number(M.D) + " " +
           Number(M.E) + " " + Number(M.F);
}

// The text PDFs, each opened once, kept until the output is written: copied streams read
// their data from them then.
class TTextSources {
  public:
    QPDF& Open(TByteView Bytes, std::int32_t Page) {
        auto& slot = FOpen[Bytes.Data];
        if (!slot) {
            slot = std::make_unique<QPDF>();
            slot->setSuppressWarnings(true);
            try {
                slot->processMemoryFile("text layer", reinterpret_cast<const char*>(Bytes.Data),
                                        Bytes.Size);
            } catch (const std::exception& error) {
                slot.reset();
                throw EPdfError(PageName(Page) + "'s text layer cannot be read: " + error.what());
            }
        }
        return *slot;
    }

  private:
    std::map<const std::uint8_t*, std::unique_ptr<QPDF>> FOpen;
};

// The object's content as text: a dictionary's entries in key order, an array's items, a
// stream's dictionary and its data as stored, and every indirect object it reaches written out
// where it is referred to. Two objects with the same text show the same thing wherever they
// are. False for an object that reaches itself again (`Path` holds the indirect objects being
// written): its text would not tell where the loop goes back to.
bool AppendContent(QPDFObjectHandle Object, std::set<QPDFObjGen>& Path, std::string& Out) {
    if (Object.isIndirect() && !Path.insert(Object.getObjGen()).second) {
        return false;
    }
    bool complete = true;
    if (Object.isStream()) {
        complete = AppendContent(Object.getDict(), Path, Out);
        const std::shared_ptr<Buffer> data = Object.getRawStreamData();
        Out += "stream " + std::to_string(data->getSize()) + " ";
        Out.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    } else if (Object.isDictionary()) {
        Out += "<<";
        for (const std::string& key : Object.getKeys()) {
            Out += std::to_string(key.size()) + key + " ";
            complete = complete && AppendContent(Object.getKey(key), Path, Out);
        }
        Out += ">>";
    } else if (Object.isArray()) {
        Out += "[";
        for (QPDFObjectHandle& item : Object.getArrayAsVector()) {
            complete = complete && AppendContent(item, Path, Out);
        }
        Out += "]";
    } else {
        Out += Object.unparse() + " ";
    }
    if (Object.isIndirect()) {
        Path.erase(Object.getObjGen());
    }
    return complete;
}

// Tesseract gives each text page its own copy of the same font (the glyphless font program,
// its descriptor, character maps and widths). The layers' forms share one copy of each font
// whose content is the same; the other copies are then reached from nowhere and not written.
class TSharedFonts {
  public:
    void Share(QPDFObjectHandle Form) {
        QPDFObjectHandle fonts = Form.getDict().getKey("/Resources").getKey("/Font");
        if (!fonts.isDictionary()) {
            return;
        }
        for (const std::string& name : fonts.getKeys()) {
            QPDFObjectHandle font = fonts.getKey(name);
            if (!font.isIndirect()) {
                continue;
            }
            std::set<QPDFObjGen> path;
            std::string content;
            if (!AppendContent(font, path, content)) {
                continue;
            }
            const auto [known, added] = FFonts.try_emplace(std::move(content), font);
            if (!added && known->second.getObjGen() != font.getObjGen()) {
                fonts.replaceKey(name, known->second);
            }
        }
    }

  private:
    std::map<std::string, QPDFObjectHandle> FFonts;
};

TPdfBox MediaBoxOf(QPDFPageObjectHelper& Page) {
    QPDFObjectHandle box = Page.getAttribute("/MediaBox", false);
    if (!box.isRectangle()) {
        return {0, 0, 612, 792};
    }
    const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
    return {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx),
            std::max(r.lly, r.ury)};
}

QPDFObjectHandle MarkedStream(QPDF& Pdf, const std::string& Data, const char* Mark) {
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&Pdf, Data);
    stream.getDict().replaceKey(kLayerStreamKey, QPDFObjectHandle::newName(Mark));
    return stream;
}

// qpdf hands a page out as a form with the page's content decoded; the form keeps it
// compressed, as the text page held it (uncompressed, a layer costs a few kilobytes a page).
void CompressForm(QPDFObjectHandle Form) {
    const std::shared_ptr<Buffer> content = Form.getStreamData();
    Pl_Buffer compressed("text layer");
    Pl_Flate flate("text layer", &compressed, Pl_Flate::a_deflate);
    flate.write(content->getBuffer(), content->getSize());
    flate.finish();
    Form.replaceStreamData(compressed.getBufferSharedPointer(),
                           QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
}

bool IsMarked(QPDFObjectHandle Stream) {
    return Stream.isStream() && Stream.getDict().getKey(kLayerStreamKey).isName();
}

// Drops the streams an earlier layer added to the page's content.
void RemoveLayerStreams(QPDFObjectHandle Page) {
    QPDFObjectHandle contents = Page.getKey("/Contents");
    if (!contents.isArray()) {
        return;
    }
    QPDFObjectHandle kept = QPDFObjectHandle::newArray();
    for (QPDFObjectHandle& stream : contents.getArrayAsVector()) {
        if (!IsMarked(stream)) {
            kept.appendItem(stream);
        }
    }
    Page.replaceKey("/Contents", kept);
}

void AttachLayer(QPDF& Pdf, QPDFObjectHandle Page, std::int32_t Index, QPDFObjectHandle Form,
                 const TPdfMatrix& Placement, bool Replace) {
    QPDFPageObjectHelper helper(Page);
    // The page's own copies of its resources and their XObjects, so that pages sharing them
    // (or a parent's inherited ones) are not changed.
    QPDFObjectHandle resources = helper.getAttribute("/Resources", false);
    QPDFObjectHandle ownResources =
        resources.isDictionary() ? resources.shallowCopy() : QPDFObjectHandle::newDictionary();
    QPDFObjectHandle objects = ownResources.getKey("/XObject");
    QPDFObjectHandle ownObjects =
        objects.isDictionary() ? objects.shallowCopy() : QPDFObjectHandle::newDictionary();
    if (ownObjects.hasKey(kTextLayerName)) {
        if (!Replace) {
            throw EPdfError(PageName(Index) + " already has a text layer");
        }
        RemoveLayerStreams(Page);
    }
    ownObjects.replaceKey(kTextLayerName, Form);
    ownResources.replaceKey("/XObject", ownObjects);
    Page.replaceKey("/Resources", ownResources);
    // The existing content is bracketed, so that a transformation it leaves in force does
    // not move the layer.
    helper.addPageContents(MarkedStream(Pdf, "q\n", "/Begin"), true);
    helper.addPageContents(
        MarkedStream(
            Pdf, "Q\nq " + MatrixText(Placement) + " cm " + std::string(kTextLayerName) + " Do Q\n",
            "/End"),
        false);
}

}  // namespace

std::vector<std::uint8_t> WriteSearchablePdf(TPdfDocument& Document,
                                             const std::vector<TTextLayer>& Layers,
                                             const TWriteOptions& Options) {
    TPdfDocument::TState& state = Document.State();
    std::set<std::int32_t> pages;
    for (const TTextLayer& layer : Layers) {
        if (!pages.insert(layer.Page).second) {
            throw ocr::EArgumentException(PageName(layer.Page) + " has two text layers");
        }
    }
    TTextSources sources;
    TSharedFonts fonts;
    try {
        for (const TTextLayer& layer : Layers) {
            QPDFObjectHandle page = state.Page(layer.Page);
            if (layer.ImageWidth <= 0 || layer.ImageHeight <= 0) {
                throw EPdfError(PageName(layer.Page) + "'s text layer has no image size");
            }
            QPDF& text = sources.Open(layer.TextPdf, layer.Page);
            const std::vector<QPDFObjectHandle>& textPages = text.getAllPages();
            if (layer.TextPage < 0 ||
                static_cast<std::size_t>(layer.TextPage) >= textPages.size()) {
                throw EPdfError(PageName(layer.Page) + "'s text layer has no page " +
                                std::to_string(layer.TextPage + 1));
            }
            QPDFPageObjectHelper textPage(textPages[static_cast<std::size_t>(layer.TextPage)]);
            const TPdfBox box = MediaBoxOf(textPage);
            if (box.Width() <= 0 || box.Height() <= 0) {
                throw EPdfError(PageName(layer.Page) + "'s text layer has an empty page");
            }
            // The text page's space onto the image's pixels (y down), then onto the page.
            const double sx = layer.ImageWidth / box.Width();
            const double sy = layer.ImageHeight / box.Height();
            const TPdfMatrix toPixels{
                sx, 0, 0, -sy, -box.Left * sx, layer.ImageHeight + box.Bottom * sy};
            QPDFObjectHandle textForm = textPage.getFormXObjectForPage(false);
            CompressForm(textForm);
            QPDFObjectHandle form = state.Pdf.copyForeignObject(textForm);
            fonts.Share(form);
            AttachLayer(state.Pdf, page, layer.Page, form, toPixels.Then(layer.ImageToPage),
                        Options.ReplaceTextLayer);
        }
        if (Options.PdfA) {
            ConformToPdfA(state.Pdf, true);
            AddPdfAMetadata(state.Pdf, *Options.PdfA);
            std::vector<std::uint8_t> archival = WritePdfAFile(state.Pdf);
            state.TakeWarnings();
            return archival;
        }
        QPDFWriter writer(state.Pdf);
        writer.setOutputMemory();
        // Every stream's data as it is stored: nothing decoded, nothing compressed anew. The
        // other objects are packed into compressed object streams (PDF 1.5); qpdf keeps the
        // encryption dictionary, and the catalog of an encrypted file, out of them.
        writer.setStreamDataMode(qpdf_s_preserve);
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.write();
        const std::shared_ptr<Buffer> output = writer.getBufferSharedPointer();
        const std::uint8_t* start = output->getBuffer();
        state.TakeWarnings();
        return {start, start + output->getSize()};
    } catch (const ocr::Exception&) {
        throw;
    } catch (const std::exception& error) {
        throw EPdfError(std::string("The searchable PDF file cannot be written: ") + error.what());
    }
}

}  // namespace vantor::pdf
