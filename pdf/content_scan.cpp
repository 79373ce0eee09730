// SPDX-License-Identifier: Apache-2.0
#include "pdf/content_scan.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pdf/bounded_stream.h"
#include "pdf/pdf_errors.h"
#include "pdf/pdf_state.h"

namespace vantor::pdf {

namespace {

// A few are enough to tell one image from several.
constexpr std::size_t kImagesKept = 4;
// Forms drawn per page, however they nest: a small file whose forms each draw the next many
// times would otherwise take exponential time.
constexpr std::size_t kFormDraws = 10000;

// Takes an array of exactly six numbers. Anything else, even one item of another type, gives the
// default matrix as a whole rather than a half-filled one.
TPdfMatrix MatrixOf(QPDFObjectHandle Array) {
    TPdfMatrix matrix;
    if (!Array.isArray() || Array.getArrayNItems() != 6) {
        return matrix;
    }
    double values[6];
    for (int i = 0; i < 6; ++i) {
        QPDFObjectHandle item = Array.getArrayItem(i);
        if (!item.isNumber()) {
            return TPdfMatrix{};
        }
        values[i] = item.getNumericValue();
    }
    return {values[0], values[1], values[2], values[3], values[4], values[5]};
}

// The points a path touches, in default user space.
struct TPathBounds {
    bool Empty = true;
    double Left = 0, Bottom = 0, Right = 0, Top = 0;

    // The point is mapped with the matrix in force when it is added, so a later `cm` does not move
    // points already in the path. The first point sets all four sides; otherwise the initial zeros
    // would pull the origin into the bounds.
    void Add(const TPdfMatrix& Ctm, double X, double Y) {
        double x = 0;
        double y = 0;
        Ctm.Apply(X, Y, x, y);
        if (Empty) {
            Left = Right = x;
            Bottom = Top = y;
            Empty = false;
            return;
        }
        Left = std::min(Left, x);
        Right = std::max(Right, x);
        Bottom = std::min(Bottom, y);
        Top = std::max(Top, y);
    }
    bool HasArea() const {
        constexpr double kThin = 0.01;  // a hundredth of a point covers no pixel
        return !Empty && Right - Left > kThin && Top - Bottom > kThin;
    }
};

// Walks one page. Run splits content into operators, Operator acts on each one, and Draw calls Run
// again for a form. The byte budget, the draw count and the list of open forms are shared by all
// levels, so one scanner serves one page only.
class TScanner {
  public:
    TScanner(TContentScan& Out, std::int32_t Index, const TScanLimits& Limits)
        : FOut(Out), FIndex(Index), FLimits(Limits), FBudget(Limits.ContentBytes) {}

    // One content stream (or the page's streams joined), drawn with `Resources` under `Ctm`.
    void Run(const std::string& Data, QPDFObjectHandle Resources, const TPdfMatrix& Ctm, int Depth,
             bool InLayer);

    // The page's streams and its forms draw on the same budget. DecodeBounded returns no more than
    // FBudget bytes or raises, so the subtraction cannot go below zero.
    std::string Decode(QPDFObjectHandle Stream) {
        TBoundedData data = DecodeBounded(Stream, FBudget, Refusal());
        FBudget -= data.Data.size();
        return std::move(data.Data);
    }

    // A form's content, decoded once however often the page draws it; every draw still
    // counts against the bound, since each is read again.
    const std::string& DecodeForm(QPDFObjectHandle Form) {
        // The reference handed out stays valid while nested forms are decoded: adding to the map
        // moves no string, and nothing is erased from it.
        auto& decoded = FDecodedForms[Form.getObjGen()];
        if (!decoded) {
            decoded = std::make_unique<std::string>(Decode(Form));
        } else if (decoded->size() > FBudget) {
            // With 5 bytes of budget left, a cached form of 3 bytes can be drawn once more,
            // leaving 2, and the draw after that raises.
            throw EPdfError(Refusal());
        } else {
            FBudget -= decoded->size();
        }
        return *decoded;
    }

  private:
    struct TGraphics {
        TPdfMatrix Ctm;
        int TextMode = 0;
    };
    using TToken = QPDFTokenizer::Token;

    void Operator(const std::string& Name, const std::vector<TToken>& Operands,
                  std::vector<TGraphics>& Stack, TPathBounds& Path, QPDFObjectHandle Resources,
                  int Depth, bool InLayer);
    void Draw(const std::string& Name, const TPdfMatrix& Ctm, QPDFObjectHandle Resources, int Depth,
              bool InLayer);
    // Keeps the first finding only, and none from inside the text layer.
    void Other(const std::string& What, bool InLayer) {
        if (!InLayer && FOut.OtherContent.empty()) {
            FOut.OtherContent = What;
        }
    }

    TContentScan& FOut;
    std::int32_t FIndex;
    TScanLimits FLimits;
    std::size_t FBudget;
    std::string Refusal() const {
        return "Page " + std::to_string(FIndex + 1) + "'s content expands past " +
               std::to_string(FLimits.ContentBytes >> 20) + " MiB";
    }

    std::vector<QPDFObjGen> FForms;  // the forms being drawn, outermost first
    std::map<QPDFObjGen, std::unique_ptr<std::string>> FDecodedForms;
    std::size_t FDraws = 0;
};

// Reads the last Count operands, so surplus ones in front are ignored: `9 1 2 l` gives 1 and 2. On
// false, Values may be partly written and must not be used.
bool Numbers(const std::vector<QPDFTokenizer::Token>& Operands, std::size_t Count, double* Values) {
    if (Operands.size() < Count) {
        return false;
    }
    const std::size_t first = Operands.size() - Count;
    for (std::size_t i = 0; i < Count; ++i) {
        const auto& token = Operands[first + i];
        if (token.getType() != QPDFTokenizer::tt_integer &&
            token.getType() != QPDFTokenizer::tt_real) {
            return false;
        }
        Values[i] = std::strtod(token.getValue().c_str(), nullptr);
        // A number with too many digits comes back from strtod as infinity, which would spoil
        // every matrix and bound computed from it.
        if (!std::isfinite(Values[i])) {
            return false;
        }
    }
    return true;
}

void TScanner::Run(const std::string& Data, QPDFObjectHandle Resources, const TPdfMatrix& Ctm,
                   int Depth, bool InLayer) {
    auto input = std::make_shared<BufferInputSource>("content", Data);
    QPDFTokenizer tokenizer;
    tokenizer.allowEOF();
    std::vector<TToken> operands;
    // The bottom entry is the state this content starts with. Each Run has its own stack and path,
    // so a form's `q`, `Q` and path operators cannot disturb the content that draws it.
    std::vector<TGraphics> stack{{Ctm, 0}};
    TPathBounds path;
    int nesting = 0;  // inside arrays and dictionaries, whose items are no operands here
    for (;;) {
        const qpdf_offset_t before = input->tell();
        const TToken token = tokenizer.readToken(input, "content", true);
        const auto type = token.getType();
        // Bad tokens are returned rather than raised, and reading goes on past them. One that
        // consumed no input would come back forever, so it ends the loop.
        if (type == QPDFTokenizer::tt_eof ||
            (type == QPDFTokenizer::tt_bad && input->tell() <= before)) {
            break;
        }
        if (type == QPDFTokenizer::tt_array_open || type == QPDFTokenizer::tt_dict_open) {
            ++nesting;
            continue;
        }
        if (type == QPDFTokenizer::tt_array_close || type == QPDFTokenizer::tt_dict_close) {
            // Only the outermost close adds an operand, and a stray close with nothing open is
            // ignored. The close token is no number, so Numbers refuses an array where it wants a
            // number.
            if (nesting > 0 && --nesting == 0) {
                operands.push_back(token);  // one operand for the whole array
            }
            continue;
        }
        if (nesting > 0) {
            continue;
        }
        if (type != QPDFTokenizer::tt_word) {
            operands.push_back(token);
            continue;
        }
        const std::string& name = token.getValue();
        // One white-space byte parts `ID` from the image data. The tokenizer must then be told to
        // take the data as a single token, or its raw bytes would be read as operators. The `EI`
        // that follows matches no operator and only clears the operands.
        if (name == "ID") {
            char space = 0;
            input->read(&space, 1);
            tokenizer.expectInlineImage(input);
            tokenizer.readToken(input, "content", true);
            Other("an inline image", InLayer);
        } else {
            Operator(name, operands, stack, path, Resources, Depth, InLayer);
        }
        operands.clear();
    }
}

void TScanner::Operator(const std::string& Name, const std::vector<TToken>& Operands,
                        std::vector<TGraphics>& Stack, TPathBounds& Path,
                        QPDFObjectHandle Resources, int Depth, bool InLayer) {
    // This refers into the vector, so a push or a pop can leave it dangling; the `q` and `Q`
    // branches do not use it afterwards.
    TGraphics& state = Stack.back();
    double v[6];
    if (Name == "q") {
        Stack.push_back(state);
    } else if (Name == "Q") {
        // A surplus `Q` is ignored, since the stack must keep one entry for Stack.back() to be
        // valid.
        if (Stack.size() > 1) {
            Stack.pop_back();
        }
    } else if (Name == "cm") {
        if (Numbers(Operands, 6, v)) {
            // The new matrix applies first and the one in force after it. With a shift of 10 in
            // force, a scale by 2 takes x = 1 to 2 and then to 12.
            state.Ctm = TPdfMatrix{v[0], v[1], v[2], v[3], v[4], v[5]}.Then(state.Ctm);
        }
    } else if (Name == "Tr") {
        // The modes are 0 to 7; any other number shows the text as mode 0 does.
        if (Numbers(Operands, 1, v)) {
            // The range is tested before the cast, because converting a double too large for int
            // is undefined.
            state.TextMode = v[0] >= 0 && v[0] <= 7 ? static_cast<int>(v[0]) : 0;
        }
    } else if (Name == "Tj" || Name == "TJ" || Name == "'" || Name == "\"") {
        FOut.HasText = true;
        // Mode 3 neither fills nor strokes. The flags are only ever raised, so one visible string
        // marks the whole page.
        FOut.HasVisibleText = FOut.HasVisibleText || state.TextMode != 3;
        FOut.TextOutsideLayer = FOut.TextOutsideLayer || !InLayer;
    } else if (Name == "Do") {
        if (!Operands.empty() && Operands.back().getType() == QPDFTokenizer::tt_name) {
            Draw(Operands.back().getValue(), state.Ctm, Resources, Depth, InLayer);
        }
    } else if (Name == "m" || Name == "l") {
        if (Numbers(Operands, 2, v)) {
            Path.Add(state.Ctm, v[0], v[1]);
        }
    } else if (Name == "c") {
        // A curve stays within the hull of its end and control points, so the bounds may be larger
        // than the curve but not smaller.
        if (Numbers(Operands, 6, v)) {
            Path.Add(state.Ctm, v[0], v[1]);
            Path.Add(state.Ctm, v[2], v[3]);
            Path.Add(state.Ctm, v[4], v[5]);
        }
    } else if (Name == "v" || Name == "y") {
        if (Numbers(Operands, 4, v)) {
            Path.Add(state.Ctm, v[0], v[1]);
            Path.Add(state.Ctm, v[2], v[3]);
        }
    } else if (Name == "re") {
        if (Numbers(Operands, 4, v)) {
            // All four corners are needed because the matrix may rotate. Turned by 45 degrees, the
            // corners (0, 0) and (1, 1) alone land on one vertical line, and the square would seem
            // to have no area.
            Path.Add(state.Ctm, v[0], v[1]);
            Path.Add(state.Ctm, v[0] + v[2], v[1] + v[3]);
            Path.Add(state.Ctm, v[0] + v[2], v[1]);
            Path.Add(state.Ctm, v[0], v[1] + v[3]);
        }
    } else if (Name == "S" || Name == "s" || Name == "B" || Name == "B*" || Name == "b" ||
               Name == "b*") {
        // A stroke has a width of its own, so even a straight line counts here, while a plain fill
        // below must have area.
        if (!Path.Empty) {
            Other("a vector path", InLayer);
        }
        Path = {};
    } else if (Name == "f" || Name == "F" || Name == "f*") {
        if (Path.HasArea()) {
            Other("a vector path", InLayer);
        }
        Path = {};
    } else if (Name == "n") {
        // Ends the path unpainted, as after setting a clip, so its points must not count towards
        // the next path.
        Path = {};
    } else if (Name == "sh") {
        Other("a shading", InLayer);
    } else if (Name == "gs") {
        if (!Operands.empty() && Operands.back().getType() == QPDFTokenizer::tt_name &&
            Resources.isDictionary()) {
            QPDFObjectHandle states = Resources.getKey("/ExtGState");
            QPDFObjectHandle graphics = states.isDictionary()
                                            ? states.getKey(Operands.back().getValue())
                                            : QPDFObjectHandle::newNull();
            if (graphics.isDictionary()) {
                QPDFObjectHandle mask = graphics.getKey("/SMask");
                // `/None` switches masking off, so it is not reported.
                if (!mask.isNull() && !(mask.isName() && mask.getName() == "/None")) {
                    Other("a soft mask", InLayer);
                }
            }
        }
    }
}

void TScanner::Draw(const std::string& Name, const TPdfMatrix& Ctm, QPDFObjectHandle Resources,
                    int Depth, bool InLayer) {
    if (!Resources.isDictionary()) {
        return;
    }
    QPDFObjectHandle objects = Resources.getKey("/XObject");
    if (!objects.isDictionary()) {
        return;
    }
    QPDFObjectHandle object = objects.getKey(Name);
    if (!object.isStream()) {
        return;  // a missing object draws nothing
    }
    QPDFObjectHandle dict = object.getDict();
    QPDFObjectHandle subtype = dict.getKey("/Subtype");
    const std::string kind = subtype.isName() ? subtype.getName() : "";
    if (kind == "/Image") {
        if (InLayer) {
            return;
        }
        // Images stops growing at kImagesKept but ImageCount goes on: six draws give 4 and 6. An
        // image drawn twice counts twice.
        if (FOut.Images.size() < kImagesKept) {
            FOut.Images.push_back({object, Ctm});
        }
        ++FOut.ImageCount;
        return;
    }
    if (kind != "/Form") {
        Other("a PostScript object", InLayer);
        return;
    }
    const QPDFObjGen id = object.getObjGen();
    // The list holds only forms still being drawn, so drawing one form twice in a row is allowed,
    // while A drawing B drawing A raises.
    if (std::find(FForms.begin(), FForms.end(), id) != FForms.end()) {
        throw EPdfError("Page " + std::to_string(FIndex + 1) + " draws a form that draws itself");
    }
    // The page runs at depth 0, so a limit of 12 lets twelve forms nest, and the thirteenth is
    // noted but not read.
    if (Depth >= FLimits.FormDepth) {
        Other("forms nested too deeply", InLayer);
        return;
    }
    // The byte budget cannot stand in for this count, since an empty form takes nothing from it.
    if (++FDraws > kFormDraws) {
        throw EPdfError("Page " + std::to_string(FIndex + 1) + " draws more than " +
                        std::to_string(kFormDraws) + " forms");
    }
    // The layer is known by its resource name, and every form drawn inside it counts as part of
    // it.
    const bool layer = InLayer || Name == kTextLayerName;
    if (layer && !InLayer) {
        FOut.HasTextLayer = true;
    }
    QPDFObjectHandle own = dict.getKey("/Resources");
    const std::string& data = DecodeForm(object);
    FForms.push_back(id);
    // A form without resources of its own uses those of the content drawing it. Its matrix applies
    // before the one in force.
    Run(data, own.isDictionary() ? own : Resources, MatrixOf(dict.getKey("/Matrix")).Then(Ctm),
        Depth + 1, layer);
    FForms.pop_back();
}

}  // namespace

TContentScan ScanPageContent(QPDFObjectHandle Page, std::int32_t Index, const TScanLimits& Limits) {
    TContentScan scan;
    TScanner scanner(scan, Index, Limits);
    // The page's streams form one content: an operator may straddle two of them.
    std::string data;
    QPDFObjectHandle contents = Page.getKey("/Contents");
    std::vector<QPDFObjectHandle> streams;
    if (contents.isArray()) {
        streams = contents.getArrayAsVector();
    } else {
        streams.push_back(contents);
    }
    for (QPDFObjectHandle& stream : streams) {
        if (stream.isStream()) {
            data += scanner.Decode(stream);
            // Keeps tokens of neighbouring streams apart: a `1` ending one and a `0` starting the
            // next would otherwise read as 10.
            data += '\n';
        }
    }
    QPDFPageObjectHelper helper(Page);
    // Resources may be inherited from a parent node of the page tree, which getAttribute looks
    // through and a plain getKey does not.
    scanner.Run(data, helper.getAttribute("/Resources", false), TPdfMatrix{}, 0, false);
    return scan;
}

}  // namespace vantor::pdf
