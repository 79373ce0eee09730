// SPDX-License-Identifier: Apache-2.0
// What prevents a file from being PDF/A, found by one walk over every object its trailer
// reaches, and the small repairs that need no change of what a page shows.
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pdf/bounded_stream.h"
#include "pdf/pdf_errors.h"
#include "pdf/pdfa_conform.h"

namespace vantor::pdf {

namespace {

// The decoded size of all the content streams one walk reads, together.
constexpr std::size_t kContentLimit = std::size_t{64} << 20;

// Annotation flags: Invisible, Hidden, Print, NoView, ToggleNoView.
constexpr long long kInvisible = 1, kHidden = 2, kPrint = 4, kNoView = 32, kToggleNoView = 256;

// Callers give the place and the reason, and the ending is added here: "page 2: font F1 is not
// embedded" becomes "page 2: font F1 is not embedded; cannot write PDF/A". The exception ends the
// whole walk, so the first obstacle found is the one reported.
[[noreturn]] void Refuse(const std::string& Text) {
    throw EPdfARefused(Text + "; cannot write PDF/A");
}

bool IsOneOf(const std::string& Value, const std::set<std::string>& Values) {
    return Values.count(Value) != 0;
}

// The names of a stream's filters, one or an array.
std::vector<std::string> FilterNames(QPDFObjectHandle Filter) {
    // Stays empty for a null or any other type, so a caller's loop then has nothing to test. The
    // names keep their leading slash.
    std::vector<std::string> names;
    if (Filter.isName()) {
        names.push_back(Filter.getName());
    } else if (Filter.isArray()) {
        for (QPDFObjectHandle& item : Filter.getArrayAsVector()) {
            if (item.isName()) {
                names.push_back(item.getName());
            }
        }
    }
    return names;
}

// One of the rendering intents PDF defines, as an image, a graphics state or the content names
// them.
bool IsStandardIntent(const std::string& Name) {
    return IsOneOf(
        Name, {"/RelativeColorimetric", "/AbsoluteColorimetric", "/Perceptual", "/Saturation"});
}

// A missing key reads as null, which is not a name, so absence counts as a mismatch and needs no
// test of its own.
bool NameIs(QPDFObjectHandle Dictionary, const char* Key, const char* Value) {
    QPDFObjectHandle name = Dictionary.getKey(Key);
    return name.isName() && name.getName() == Value;
}

// Whether a font's program is in the file: a Type 3 font draws its glyphs with its own
// procedures; a composite font's program is its descendant's.
bool FontIsEmbedded(QPDFObjectHandle Font) {
    if (!Font.isDictionary()) {
        return true;  // not a font: nothing is shown with it
    }
    if (NameIs(Font, "/Subtype", "/Type3")) {
        return true;
    }
    if (NameIs(Font, "/Subtype", "/Type0")) {
        QPDFObjectHandle descendants = Font.getKey("/DescendantFonts");
        // A composite font must have exactly one descendant; an empty or longer array counts as
        // not embedded.
        if (!descendants.isArray() || descendants.getArrayNItems() != 1) {
            return false;
        }
        // From here on Font is the descendant, and the descriptor looked up below is its
        // descriptor.
        Font = descendants.getArrayItem(0);
        if (!Font.isDictionary()) {
            return false;
        }
    }
    QPDFObjectHandle descriptor = Font.getKey("/FontDescriptor");
    // A simple font given by name alone, as the standard 14 fonts often are, has no descriptor and
    // ends here.
    if (!descriptor.isDictionary()) {
        return false;
    }
    // Which of the three keys is used depends on the font's format; one that leads to a stream is
    // enough, and the program itself is not read.
    for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"}) {
        if (descriptor.getKey(key).isStream()) {
            return true;
        }
    }
    return false;
}

// An object to look at: where it belongs ("page 2", "the file"), what a message calls it
// ("image Im0"), the key that reached it, and whether it is a content stream.
struct TItem {
    QPDFObjectHandle Object;
    // An index into FWhere, so that the many items of a page share one label; it stays valid while
    // FWhere grows.
    std::size_t Where = 0;
    std::string Name;
    // The entries of an array carry the array's own key. CheckDictionary recognises actions by it,
    // and PushChildren the catalog and a form's default resources.
    std::string Key;
    // Makes CheckStream parse streams whose own dictionary does not say that they hold operators.
    bool Content = false;
};

// Walks the object graph once. Push admits an object, Drain takes it from the stack, and Visit
// checks it and pushes what it refers to. A refusal leaves by exception from wherever it is found,
// so an instance serves for one Run.
class TConformanceWalk final {
  public:
    TConformanceWalk(QPDF& Pdf, bool Fix) : FPdf(Pdf), FFix(Fix) {}

    void Run() {
        const std::vector<QPDFObjectHandle>& pages = FPdf.getAllPages();
        // Each page is walked under its own name, so a link from one page to another does
        // not take the walk there, nor does a page's way up to its tree.
        for (const QPDFObjectHandle& page : pages) {
            // Climbs from the page to the root of the tree, marking every node as seen. It stops
            // at the first node already marked: the second page under a shared parent marks itself
            // and stops there, and a loop of parents ends the same way.
            for (QPDFObjectHandle node = page; node.isDictionary() && node.isIndirect();
                 node = node.getKey("/Parent")) {
                if (!FSeen.insert(node.getObjGen()).second) {
                    break;
                }
            }
        }
        for (std::size_t i = 0; i < pages.size(); ++i) {
            FWhere.push_back("page " + std::to_string(i + 1));
            QPDFObjectHandle page = pages[i];
            // Annotations come first: when repairing, the appearances removed here are gone before
            // the walk could reach and check them.
            CheckPage(page);
            // Push would drop the page, since it is already marked as seen, so its checks and its
            // children are started by hand.
            CheckDictionary(page, {page, FWhere.size() - 1, "", "", false});
            QPDFPageObjectHelper helper(page);
            // Resources may be inherited from a tree node, which the walk never visits, so they
            // are looked up here. Where the page has its own, PushChildren offers them again: an
            // indirect dictionary is then dropped as seen, and a direct one is looked at twice,
            // but its streams are indirect and are decoded once.
            Push({helper.getAttribute("/Resources", false), FWhere.size() - 1, "", "/Resources"});
            PushChildren(page, {page, FWhere.size() - 1, "", "", false});
            // The stack is emptied before the next page begins, so an object shared by several
            // pages is reported under the first page that reaches it.
            Drain();
        }
        FWhere.push_back("the file");
        QPDFObjectHandle root = FPdf.getRoot();
        CheckCatalog(root);
        QPDFObjectHandle trailer = FPdf.getTrailer();
        const TItem top{trailer, FWhere.size() - 1, "", "", false};
        // Starts from what the trailer names, the catalog above all. Objects that a page already
        // reached are skipped, so "the file" stands for what belongs to no page.
        for (const std::string& key : trailer.getKeys()) {
            // The writer drops the encryption; the ID is made anew.
            if (key != "/Encrypt" && key != "/ID") {
                Push(Child(top, key, trailer.getKey(key)));
            }
        }
        Drain();
    }

  private:
    const std::string& Where(const TItem& Item) const { return FWhere[Item.Where]; }

    void Push(TItem Item) {
        // Numbers, strings and names lead nowhere and are not kept. The one name that matters by
        // itself, DeviceCMYK, is tested by CheckColourName before the caller gets here.
        if (!Item.Object.isArray() && !Item.Object.isDictionary() && !Item.Object.isStream()) {
            return;
        }
        // An object is marked when it is pushed, not when it is visited, so it cannot wait on the
        // stack twice, and references that form a loop come to an end.
        if (Item.Object.isIndirect() && !FSeen.insert(Item.Object.getObjGen()).second) {
            return;
        }
        FStack.push_back(std::move(Item));
    }

    // The walk goes depth first with a stack of its own: a chain of outline items or of
    // actions may be as long as the file.
    void Drain() {
        while (!FStack.empty()) {
            // The item is moved out before the visit because Visit pushes onto the same stack,
            // which may reallocate it. The last item pushed is visited first, so siblings are
            // checked in reverse order.
            TItem item = std::move(FStack.back());
            FStack.pop_back();
            Visit(item);
        }
    }

    TItem Child(const TItem& Parent, const std::string& Key, QPDFObjectHandle Object) const {
        // The place is the parent's. Since array entries are given their array's key, every stream
        // in a page's /Contents array is flagged as content, just as a single stream is.
        TItem child{Object, Parent.Where, "", Key, Key == "/Contents"};
        if (Object.isIndirect()) {
            child.Name = "object " + std::to_string(Object.getObjectID());
        } else {
            // A direct object has no number to be found by, so it goes under the name of the
            // object around it.
            child.Name = Parent.Name.empty() ? "an object" : Parent.Name;
        }
        if (Key == "/Contents" && Object.isStream()) {
            child.Name = "the page's content";
        }
        return child;
    }

    void PushChildren(QPDFObjectHandle Dictionary, const TItem& Item) {
        for (const std::string& key : Dictionary.getKeys()) {
            // Up to a page or a parent: those are walked from where they belong. The
            // catalog's output intents and metadata are replaced.
            if (key == "/Parent" || key == "/P" ||
                (Item.Key == "/Root" && (key == "/OutputIntents" || key == "/Metadata"))) {
                continue;
            }
            QPDFObjectHandle value = Dictionary.getKey(key);
            // Tested here because Push ignores names: an image's /ColorSpace /DeviceCMYK would
            // otherwise go unnoticed.
            CheckColourName(value, key, Item);
            if ((key == "/XObject" || key == "/CharProcs") && value.isDictionary()) {
                // Named entries: images and forms, a Type 3 font's glyph procedures.
                for (const std::string& name : value.getKeys()) {
                    QPDFObjectHandle entry = value.getKey(name);
                    TItem child = Child(Item, name, entry);
                    if (key == "/XObject") {
                        // Tells images from the rest by the stream's subtype, for the message's
                        // sake: /Im0 becomes "image Im0", and anything that is not an image is
                        // called a form.
                        const bool image =
                            entry.isStream() && NameIs(entry.getDict(), "/Subtype", "/Image");
                        child.Name = (image ? "image " : "form ") + name.substr(1);
                    } else {
                        // Glyph procedures have no subtype that marks them as content, so without
                        // this flag their operators would not be read.
                        child.Content = true;
                    }
                    Push(std::move(child));
                }
                // The entries have been pushed under their own names; pushing the dictionary as
                // well would offer them again with poorer ones.
                continue;
            }
            if (key == "/Font" && value.isDictionary() && Item.Key != "/DR") {
                // A form's default resources name fonts to make appearances with; only the
                // appearances' own resources draw.
                for (const std::string& name : value.getKeys()) {
                    // The check sits at the resource dictionary because only there is the font's
                    // resource name known. The font dictionaries are still pushed below, so that
                    // what they refer to is walked too.
                    if (!FontIsEmbedded(value.getKey(name))) {
                        Refuse(Where(Item) + ": font " + name.substr(1) + " is not embedded");
                    }
                }
            }
            Push(Child(Item, key, value));
        }
    }

    void Visit(const TItem& Item) {
        QPDFObjectHandle object = Item.Object;
        if (object.isArray()) {
            for (QPDFObjectHandle& entry : object.getArrayAsVector()) {
                // Finds the name inside a colour space array, such as the base in [/Indexed
                // /DeviceCMYK 255 ...]. The empty key means that the exemption for /Alternate does
                // not apply here.
                CheckColourName(entry, "", Item);
                // An array's entries are what its key names: a page's content streams, a
                // chain of actions.
                Push(Child(Item, Item.Key, entry));
            }
            return;
        }
        // A stream is checked as a dictionary first and then for its data, and its children are
        // those of its dictionary.
        QPDFObjectHandle dictionary = object.isStream() ? object.getDict() : object;
        CheckDictionary(dictionary, Item);
        if (object.isStream()) {
            CheckStream(object, Item);
        }
        PushChildren(dictionary, Item);
    }

    void CheckPage(QPDFObjectHandle Page) {
        const TItem item{Page, FWhere.size() - 1, "", "", false};
        if (Page.hasKey("/PresSteps")) {
            Refuse(Where(item) + " has presentation steps");
        }
        QPDFObjectHandle annotations = Page.getKey("/Annots");
        if (!annotations.isArray()) {
            return;
        }
        int number = 0;
        for (QPDFObjectHandle& annotation : annotations.getArrayAsVector()) {
            // Counted before the type test, so the number in a message is the entry's position in
            // /Annots, from 1, even when an entry before it is no dictionary.
            ++number;
            if (annotation.isDictionary()) {
                CheckAnnotation(annotation, number, item);
            }
        }
    }

    void CheckAnnotation(QPDFObjectHandle Annotation, int Number, const TItem& Item) {
        // A list of what is allowed, so a type not named here, such as 3D, Sound, Screen or Movie,
        // is refused along with unknown ones.
        static const std::set<std::string> kKnown = {
            "/Text",           "/Link",      "/FreeText",    "/Line",      "/Square",
            "/Circle",         "/Polygon",   "/PolyLine",    "/Highlight", "/Underline",
            "/Squiggly",       "/StrikeOut", "/Stamp",       "/Caret",     "/Ink",
            "/Popup",          "/Widget",    "/PrinterMark", "/TrapNet",   "/Watermark",
            "/FileAttachment", "/Redact"};
        QPDFObjectHandle subtype = Annotation.getKey("/Subtype");
        const std::string type = subtype.isName() ? subtype.getName() : "";
        const std::string name = Where(Item) + ": annotation " + std::to_string(Number);
        if (!IsOneOf(type, kKnown)) {
            Refuse(name +
                   (type.empty() ? " has no type" : " is a " + type.substr(1) + " annotation"));
        }
        const std::string named = name + " (" + type.substr(1) + ")";
        // Any annotation's appearances, a link's and a pop-up's too, are the normal one alone.
        QPDFObjectHandle appearances = Annotation.getKey("/AP");
        if (FFix && appearances.isDictionary()) {
            // getKeys returns a set of its own, so removing entries during the loop does not
            // disturb it.
            for (const std::string& key : appearances.getKeys()) {
                if (key != "/N") {
                    appearances.removeKey(key);
                }
            }
        }
        // A pop-up needs neither the Print flag nor an appearance, so it leaves before those
        // checks.
        if (type == "/Popup") {
            return;
        }
        QPDFObjectHandle flags = Annotation.getKey("/F");
        // A missing /F means that no flag is set. A value of 4 (Print) passes the next test, while
        // 6 (Hidden and Print) is refused.
        const long long value = flags.isInteger() ? flags.getIntValue() : 0;
        if ((value & (kInvisible | kHidden | kNoView | kToggleNoView)) != 0) {
            Refuse(named + " is hidden");
        }
        if (FFix && (value & kPrint) == 0) {
            // Adds the one bit and keeps the others: 0 becomes 4, and 128 becomes 132. Without
            // FFix a missing Print flag is passed over, as it can be repaired when the file is
            // written.
            Annotation.replaceKey("/F", QPDFObjectHandle::newInteger(value | kPrint));
        }
        QPDFObjectHandle rect = Annotation.getKey("/Rect");
        bool empty = false;
        if (rect.isRectangle()) {
            const QPDFObjectHandle::Rectangle r = rect.getArrayAsRectangle();
            // No width or no height is enough. A /Rect that is not a rectangle leaves this false,
            // so the annotation still needs its appearance.
            empty = r.llx == r.urx || r.lly == r.ury;
        }
        // An empty rectangle excuses only an annotation without an /AP dictionary; where there is
        // one, its normal appearance must be of the right kind.
        if (type == "/Link" || (empty && !appearances.isDictionary())) {
            return;
        }
        // Without /AP the handle is empty and neither a stream nor a dictionary, so the next test
        // refuses it.
        QPDFObjectHandle normal =
            appearances.isDictionary() ? appearances.getKey("/N") : QPDFObjectHandle();
        if (!normal.isStream() && !normal.isDictionary()) {
            Refuse(named + " has no appearance stream");
        }
        // A check box or radio button has one appearance per state, as in /N << /Yes ... /Off ...
        // >>, so its /N must be a dictionary. For everything else it must be the stream itself.
        const bool button = type == "/Widget" && FieldType(Annotation) == "/Btn";
        if (button ? !normal.isDictionary() : !normal.isStream()) {
            Refuse(named + "'s appearance is not a " + (button ? "set of states" : "stream"));
        }
    }

    // A widget's field type, which it may inherit from its fields.
    static std::string FieldType(QPDFObjectHandle Field) {
        // The limit ends a chain of parents that loops. A field with no type within 32 levels
        // counts as no button and so needs a stream.
        for (int depth = 0; depth < 32 && Field.isDictionary(); ++depth) {
            QPDFObjectHandle type = Field.getKey("/FT");
            if (type.isName()) {
                return type.getName();
            }
            Field = Field.getKey("/Parent");
        }
        return "";
    }

    void CheckCatalog(QPDFObjectHandle Root) {
        QPDFObjectHandle names = Root.getKey("/Names");
        if (names.isDictionary()) {
            // The key's presence is enough to refuse, even when the name tree behind it is empty.
            if (names.hasKey("/JavaScript")) {
                Refuse("the file has JavaScript");
            }
            if (names.hasKey("/EmbeddedFiles")) {
                Refuse("the file has embedded files");
            }
        }
        QPDFObjectHandle form = Root.getKey("/AcroForm");
        if (form.isDictionary()) {
            QPDFObjectHandle need = form.getKey("/NeedAppearances");
            if (need.isBool() && need.getBoolValue()) {
                Refuse("the file's form fields need their appearances made (NeedAppearances)");
            }
            if (form.hasKey("/XFA")) {
                Refuse("the file has an XFA form");
            }
        }
        QPDFObjectHandle rendering = Root.getKey("/NeedsRendering");
        if (rendering.isBool() && rendering.getBoolValue()) {
            Refuse("the file needs its pages rendered from a form (NeedsRendering)");
        }
        QPDFObjectHandle permissions = Root.getKey("/Perms");
        if (permissions.isDictionary()) {
            for (const std::string& key : permissions.getKeys()) {
                if (key != "/UR3" && key != "/DocMDP") {
                    Refuse("the file has permissions other than UR3 and DocMDP");
                }
            }
        }
        // The catalog is changed after all of its own refusals, though the walk that follows can
        // still refuse the file.
        if (FFix) {
            // The header says the version; a catalog's own would contradict it.
            Root.removeKey("/Version");
            FixOptionalContent(Root.getKey("/OCProperties"));
        }
    }

    // Every configuration of optional content has a name and no automatic states.
    static void FixOptionalContent(QPDFObjectHandle Properties) {
        if (!Properties.isDictionary()) {
            return;
        }
        std::vector<QPDFObjectHandle> configurations;
        // The default configuration goes first and so is number 1, which the naming below relies
        // on.
        configurations.push_back(Properties.getKey("/D"));
        QPDFObjectHandle more = Properties.getKey("/Configs");
        if (more.isArray()) {
            for (QPDFObjectHandle& configuration : more.getArrayAsVector()) {
                configurations.push_back(configuration);
            }
        }
        int number = 0;
        for (QPDFObjectHandle& configuration : configurations) {
            // Counts entries that are skipped too. A nameless first entry of /Configs is number 2
            // and gets the name "Configuration 2"; a name that is already a string is kept.
            ++number;
            if (!configuration.isDictionary()) {
                continue;
            }
            configuration.removeKey("/AS");
            if (!configuration.getKey("/Name").isString()) {
                configuration.replaceKey(
                    "/Name",
                    QPDFObjectHandle::newString(
                        number == 1 ? "Default" : "Configuration " + std::to_string(number)));
            }
        }
    }

    // The key is the one that holds the value: /ColorSpace /DeviceCMYK is refused, /Alternate
    // /DeviceCMYK passes.
    void CheckColourName(QPDFObjectHandle Value, const std::string& Key, const TItem& Item) {
        // An ICC-based space's alternate is never used where its profile is read.
        if (Value.isName() && Value.getName() == "/DeviceCMYK" && Key != "/Alternate") {
            RefuseCmyk(Item);
        }
    }

    [[noreturn]] void RefuseCmyk(const TItem& Item) const {
        Refuse(Where(Item) +
               " uses DeviceCMYK colour, which the sRGB output intent does not describe");
    }

    // Runs on every dictionary the walk visits, streams' included. Most tests go by a telling key
    // alone, because the walk does not know what kind of object it has reached.
    void CheckDictionary(QPDFObjectHandle Dictionary, const TItem& Item) {
        static const std::set<std::string> kForbiddenActions = {
            "/Launch",      "/Sound",     "/Movie", "/ResetForm",  "/ImportData", "/Hide",
            "/SetOCGState", "/Rendition", "/Trans", "/GoTo3DView", "/JavaScript"};
        static const std::set<std::string> kNamedActions = {"/NextPage", "/PrevPage", "/FirstPage",
                                                            "/LastPage"};
        static const std::set<std::string> kBlendModes = {
            "/Normal",    "/Compatible", "/Multiply",   "/Screen",    "/Overlay",   "/Darken",
            "/Lighten",   "/ColorDodge", "/ColorBurn",  "/HardLight", "/SoftLight", "/Difference",
            "/Exclusion", "/Hue",        "/Saturation", "/Color",     "/Luminosity"};
        const std::string& where = Where(Item);
        if (Dictionary.hasKey("/AA")) {
            Refuse(where + " has additional actions (AA)");
        }
        if (Dictionary.hasKey("/EF")) {
            Refuse(where + " has an embedded file");
        }
        // An action's /Type is optional, so the key that led here also identifies it. The test is
        // needed because other dictionaries use /S too, a transparency group for one.
        const bool action = Item.Key == "/A" || Item.Key == "/OpenAction" || Item.Key == "/Next" ||
                            NameIs(Dictionary, "/Type", "/Action");
        QPDFObjectHandle kind = Dictionary.getKey("/S");
        if (action && kind.isName()) {
            if (IsOneOf(kind.getName(), kForbiddenActions)) {
                Refuse(where + " has a " + kind.getName().substr(1) + " action");
            }
            QPDFObjectHandle named = Dictionary.getKey("/N");
            // A /Named action without a name in /N is refused like one with an unlisted name.
            if (kind.getName() == "/Named" &&
                !(named.isName() && IsOneOf(named.getName(), kNamedActions))) {
                Refuse(where +
                       " has a named action other than to the next, previous, first "
                       "or last page");
            }
        }
        QPDFObjectHandle subtype = Dictionary.getKey("/Subtype");
        const std::string type = subtype.isName() ? subtype.getName() : "";
        if (type == "/PS" || NameIs(Dictionary, "/Subtype2", "/PS")) {
            Refuse(where + " has a PostScript XObject");
        }
        if (type == "/Form" && Dictionary.hasKey("/Ref")) {
            Refuse(where + " has a reference XObject, whose content is in another file");
        }
        if (Dictionary.hasKey("/OPI")) {
            Refuse(where + " has OPI information");
        }
        if (type == "/Image") {
            if (Dictionary.hasKey("/Alternates")) {
                Refuse(where + ": " + Item.Name + " has alternate images");
            }
            QPDFObjectHandle intent = Dictionary.getKey("/Intent");
            if (intent.isName() && !IsStandardIntent(intent.getName())) {
                Refuse(where + " uses the rendering intent " + intent.getName().substr(1));
            }
            QPDFObjectHandle interpolate = Dictionary.getKey("/Interpolate");
            // Mended rather than refused, since it is a mere dictionary entry; without FFix it
            // passes in silence.
            if (FFix && interpolate.isBool() && interpolate.getBoolValue()) {
                Dictionary.replaceKey("/Interpolate", QPDFObjectHandle::newBool(false));
            }
        }
        QPDFObjectHandle blend = Dictionary.getKey("/BM");
        // /BM may be one name or an array of them, the same shape as /Filter, so FilterNames lists
        // it. Every mode in the array must be standard, not just the first. Any other type gives
        // an empty list.
        for (const std::string& mode :
             FilterNames(blend.isName() || blend.isArray() ? blend : QPDFObjectHandle())) {
            if (!IsOneOf(mode, kBlendModes)) {
                Refuse(where + " uses the blend mode " + mode.substr(1));
            }
        }
        QPDFObjectHandle intent = Dictionary.getKey("/RI");
        if (intent.isName() && !IsStandardIntent(intent.getName())) {
            Refuse(where + " uses the rendering intent " + intent.getName().substr(1));
        }
        // /TR is refused whatever its value, while /TR2 is allowed with the value /Default.
        if (Dictionary.hasKey("/TR") ||
            (Dictionary.hasKey("/TR2") && !NameIs(Dictionary, "/TR2", "/Default"))) {
            Refuse(where + " uses a transfer function");
        }
        if (Dictionary.hasKey("/HTP") || Dictionary.hasKey("/HalftoneName")) {
            Refuse(where + " uses a halftone PDF/A does not allow");
        }
        QPDFObjectHandle halftone = Dictionary.getKey("/HalftoneType");
        if (halftone.isInteger() && halftone.getIntValue() != 1 && halftone.getIntValue() != 5) {
            Refuse(where + " uses a halftone of type " + std::to_string(halftone.getIntValue()));
        }
    }

    void CheckStream(QPDFObjectHandle Stream, const TItem& Item) {
        QPDFObjectHandle dictionary = Stream.getDict();
        // In a stream's dictionary /F is a file specification, whereas in an annotation's it holds
        // the flags; hence the test stands here and not in CheckDictionary. It also comes before
        // CheckContent reads the data.
        if (dictionary.hasKey("/F") || dictionary.hasKey("/FFilter")) {
            Refuse(Where(Item) + ": " + Item.Name + " is kept in an external file");
        }
        // Looks at every filter of a chain, so [/ASCII85Decode /LZWDecode] is refused as well.
        for (const std::string& filter : FilterNames(dictionary.getKey("/Filter"))) {
            if (filter == "/LZWDecode") {
                Refuse(Where(Item) + ": " + Item.Name + " is LZW-compressed");
            }
        }
        const bool form = NameIs(dictionary, "/Subtype", "/Form");
        QPDFObjectHandle pattern = dictionary.getKey("/PatternType");
        // Content is what was reached as such, a form, or a tiling pattern (type 1). Images, fonts
        // and other streams are not decoded.
        if (Item.Content || form || (pattern.isInteger() && pattern.getIntValue() == 1)) {
            CheckContent(Stream, Item);
        }
    }

    // What a content stream's operators say: colours set in DeviceCMYK (k, K, the space's
    // name), rendering intents (ri, an inline image's), and inline images compressed with LZW
    // or drawn interpolated (which, unlike an image object's, cannot be turned off without
    // rewriting the stream).
    void CheckContent(QPDFObjectHandle Stream, const TItem& Item) {
        // The allowance is what earlier streams have left of the 64 MiB: after 40 MiB, 24 remain.
        // The subtraction is unsigned, so it relies on DecodeBounded never returning more than it
        // was allowed.
        const TBoundedData decoded =
            DecodeBounded(Stream, kContentLimit - FContentBytes,
                          Where(Item) + ": the content expands past " +
                              std::to_string(kContentLimit >> 20) + " MiB; cannot write PDF/A");
        FContentBytes += decoded.Data.size();
        auto input = std::make_shared<BufferInputSource>("content", decoded.Data);
        QPDFTokenizer tokenizer;
        // Makes the end of the data arrive as a token of its own, on which the loop below stops.
        tokenizer.allowEOF();
        bool inlineImage = false;  // between BI and ID
        std::string key;           // the token just before, when it is a name
        for (;;) {
            // The last argument lets malformed tokens come back as bad ones instead of raising an
            // error, so faulty syntax does not stop the scan.
            const QPDFTokenizer::Token token = tokenizer.readToken(input, "content", true);
            const QPDFTokenizer::token_type_e type = token.getType();
            if (type == QPDFTokenizer::tt_eof) {
                break;
            }
            const std::string& value = token.getValue();
            // Catches the pair "/I true", with key still holding the name before the value.
            // Outside an inline image the same pair means something else and is ignored.
            if (inlineImage && type == QPDFTokenizer::tt_bool && value == "true" &&
                (key == "/I" || key == "/Interpolate")) {
                Refuse(Where(Item) + ": " + Item.Name + " has an interpolated inline image");
            }
            // The operand comes before its operator: at "ri" in "/Perceptual ri" the intent is in
            // key. In an inline image's "/Intent /Perceptual" it is the current token, hence the
            // choice between key and value below.
            const bool intent = type == QPDFTokenizer::tt_word && value == "ri" && !key.empty();
            const bool imageIntent =
                inlineImage && type == QPDFTokenizer::tt_name && key == "/Intent";
            if ((intent || imageIntent) && !IsStandardIntent(intent ? key : value)) {
                Refuse(Where(Item) + " uses the rendering intent " +
                       (intent ? key : value).substr(1));
            }
            // Updated only after the tests above, which need the previous token. Anything but a
            // name clears it, so a name counts for the token directly after it.
            key = type == QPDFTokenizer::tt_name ? value : "";
            if (type == QPDFTokenizer::tt_word && value == "BI") {
                inlineImage = true;
            }
            if (type == QPDFTokenizer::tt_word && (value == "k" || value == "K")) {
                RefuseCmyk(Item);
            }
            if (type == QPDFTokenizer::tt_name) {
                // /CMYK is the short form that inline images may use. Both names are tested
                // anywhere in the content, so an operand of cs or CS is caught too.
                if (value == "/DeviceCMYK" || value == "/CMYK") {
                    RefuseCmyk(Item);
                }
                if (value == "/LZWDecode" || value == "/LZW") {
                    Refuse(Where(Item) + ": " + Item.Name + " has an LZW-compressed inline image");
                }
            }
            if (type == QPDFTokenizer::tt_word && value == "ID") {
                inlineImage = false;
                // One white-space byte separates ID from the image data and must be consumed
                // first. The tokenizer then returns all the data as a single token, which is
                // dropped; read as ordinary tokens, binary data could look like a "k" operator and
                // cause a false refusal.
                char space = 0;
                input->read(&space, 1);
                tokenizer.expectInlineImage(input);
                tokenizer.readToken(input, "content", true);
            }
        }
    }

    QPDF& FPdf;
    // False only reports obstacles and leaves the document as it is; true also makes the repairs.
    const bool FFix;
    std::vector<std::string> FWhere;
    // Holds indirect objects only, with the pages and their tree nodes entered before the walk
    // starts.
    std::set<QPDFObjGen> FSeen;
    std::vector<TItem> FStack;
    // Summed over the whole walk, not per page, so many small streams use up the limit as one
    // large one does.
    std::size_t FContentBytes = 0;
};

}  // namespace

// Each call walks afresh. With Fix set, repairs are made as the walk goes, so a refusal can leave
// some of them in Pdf.
void ConformToPdfA(QPDF& Pdf, bool Fix) {
    TConformanceWalk(Pdf, Fix).Run();
}

}  // namespace vantor::pdf
