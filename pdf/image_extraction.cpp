// SPDX-License-Identifier: Apache-2.0
#include "pdf/image_extraction.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "pdf/bounded_stream.h"
#include "pdf/fax_tiff.h"
#include "pdf/pdf_errors.h"

namespace vantor::pdf {

namespace {

// The engine's limits on what it loads.
constexpr std::int64_t kMaxSide = 32767;
// A raster must stay below 2^31 bytes. The 64-bit type matters, because shifting an int by 31
// would leave its range, and the products compared with it are 64-bit too.
constexpr std::int64_t kMaxRaster = std::int64_t{1} << 31;

// PageIndex counts from zero while messages count from one, so index 0 reads "Page 1".
std::string PageName(std::int32_t PageIndex) {
    return "Page " + std::to_string(PageIndex + 1);
}

// The filters of a stream, full names ("/FlateDecode"), abbreviations expanded.
std::vector<std::string> Filters(QPDFObjectHandle Dict) {
    // An image without a filter gives an empty list, which Describe takes as plain samples. A
    // single name and an array end up in the same form, in the order the filters are undone.
    QPDFObjectHandle filter = Dict.getKey("/Filter");
    std::vector<QPDFObjectHandle> items;
    if (filter.isArray()) {
        items = filter.getArrayAsVector();
    } else if (!filter.isNull()) {
        items.push_back(filter);
    }
    std::vector<std::string> names;
    for (QPDFObjectHandle& item : items) {
        // An entry that is not a name becomes "?". It matches no known filter, so Describe refuses
        // the image instead of skipping the entry.
        std::string name = item.isName() ? item.getName() : "?";
        static const std::pair<const char*, const char*> kShort[] = {
            {"/AHx", "/ASCIIHexDecode"}, {"/A85", "/ASCII85Decode"},  {"/LZW", "/LZWDecode"},
            {"/Fl", "/FlateDecode"},     {"/RL", "/RunLengthDecode"}, {"/CCF", "/CCITTFaxDecode"},
            {"/DCT", "/DCTDecode"}};
        for (const auto& [abbreviation, full] : kShort) {
            if (name == abbreviation) {
                name = full;
            }
        }
        names.push_back(name);
    }
    return names;
}

// Filters that only unpack bytes and know nothing of pixels. Describe lets them stand anywhere in
// the chain of a pixel image, and DecodePixels then reads the unpacked bytes as samples. A filter
// missing here gets the image refused, unless it is one of the three codecs Describe handles by
// itself.
bool Generalised(const std::string& Filter) {
    return Filter == "/FlateDecode" || Filter == "/LZWDecode" || Filter == "/RunLengthDecode" ||
           Filter == "/ASCIIHexDecode" || Filter == "/ASCII85Decode";
}

// How the image's samples are stored, for the kinds handed out as they are.
enum class TStorage { Pixels, Jpeg, Jpeg2000, Fax };

// Base, HighValue and Lookup are filled in only when Kind is Indexed. Components() counts the
// samples stored per pixel, so an indexed space has 1 whatever its base is.
struct TColourSpace {
    enum class TKind { Gray, Rgb, Cmyk, Indexed } Kind = TKind::Gray;
    TKind Base = TKind::Gray;  // of an indexed space
    int HighValue = 0;
    QPDFObjectHandle Lookup;
    int Components() const { return Kind == TKind::Rgb ? 3 : Kind == TKind::Cmyk ? 4 : 1; }
};

// Used for the base of an indexed space, where it gives the bytes per palette entry: 4 for CMYK, 3
// for RGB, 1 for gray.
int Components(TColourSpace::TKind Kind) {
    return Kind == TColourSpace::TKind::Rgb ? 3 : Kind == TColourSpace::TKind::Cmyk ? 4 : 1;
}

// A device-like space: gray, RGB, CMYK and the calibrated and ICC-based spaces that stand
// for them.
std::optional<TColourSpace::TKind> DeviceKind(QPDFObjectHandle Space, int Depth) {
    // An ICC stream may name another ICC space, or even itself, as its alternate. Depths 0 to 4
    // are examined and the next one gives up, so such a loop ends.
    if (Depth > 4) {
        return std::nullopt;
    }
    std::string family;
    QPDFObjectHandle argument;
    if (Space.isName()) {
        family = Space.getName();
    } else if (Space.isArray() && Space.getArrayNItems() >= 1 && Space.getArrayItem(0).isName()) {
        family = Space.getArrayItem(0).getName();
        if (Space.getArrayNItems() >= 2) {
            argument = Space.getArrayItem(1);
        }
    }
    if (family == "/DeviceGray" || family == "/G" || family == "/CalGray") {
        return TColourSpace::TKind::Gray;
    }
    if (family == "/DeviceRGB" || family == "/RGB" || family == "/CalRGB") {
        return TColourSpace::TKind::Rgb;
    }
    if (family == "/DeviceCMYK" || family == "/CMYK") {
        return TColourSpace::TKind::Cmyk;
    }
    if (family == "/ICCBased" && argument.isStream()) {
        QPDFObjectHandle dict = argument.getDict();
        QPDFObjectHandle alternate = dict.getKey("/Alternate");
        // The alternate takes precedence over the component count. If it is itself an unknown
        // space the answer is nothing, even when /N is 1, 3 or 4.
        if (!alternate.isNull()) {
            return DeviceKind(alternate, Depth + 1);
        }
        QPDFObjectHandle n = dict.getKey("/N");
        if (n.isInteger()) {
            switch (n.getIntValue()) {
                case 1:
                    return TColourSpace::TKind::Gray;
                case 3:
                    return TColourSpace::TKind::Rgb;
                case 4:
                    return TColourSpace::TKind::Cmyk;
                default:
                    break;
            }
        }
    }
    return std::nullopt;
}

// Tries the indexed form first and leaves the rest to DeviceKind. The base goes through DeviceKind
// as well, so an indexed space cannot have another indexed space as its base. An indexed array
// that has not exactly four items ends as no space at all.
std::optional<TColourSpace> ColourSpaceOf(QPDFObjectHandle Space) {
    TColourSpace space;
    if (Space.isArray() && Space.getArrayNItems() == 4 && Space.getArrayItem(0).isName() &&
        (Space.getArrayItem(0).getName() == "/Indexed" ||
         Space.getArrayItem(0).getName() == "/I")) {
        const auto base = DeviceKind(Space.getArrayItem(1), 0);
        QPDFObjectHandle high = Space.getArrayItem(2);
        QPDFObjectHandle lookup = Space.getArrayItem(3);
        // The highest index has to fit a byte, since SampleTables stores palette indices in bytes
        // and Palette allocates HighValue + 1 entries.
        if (!base || !high.isInteger() || high.getIntValue() < 0 || high.getIntValue() > 255 ||
            !(lookup.isString() || lookup.isStream())) {
            return std::nullopt;
        }
        space.Kind = TColourSpace::TKind::Indexed;
        space.Base = *base;
        space.HighValue = static_cast<int>(high.getIntValue());
        space.Lookup = lookup;
        return space;
    }
    const auto kind = DeviceKind(Space, 0);
    if (!kind) {
        return std::nullopt;
    }
    space.Kind = *kind;
    return space;
}

// A missing key or a value of another type counts as false.
bool IsTrue(QPDFObjectHandle Value) {
    return Value.isBool() && Value.getBoolValue();
}

// The Decode array's pairs, or the default ranges when there is none or it is malformed.
std::vector<double> DecodeRanges(QPDFObjectHandle Dict, int Components, double DefaultHigh) {
    std::vector<double> ranges;
    QPDFObjectHandle decode = Dict.getKey("/Decode");
    // The length must be exactly one pair per component: 2 numbers for gray, 6 for RGB. Any other
    // length falls through to the defaults.
    if (decode.isArray() && decode.getArrayNItems() == 2 * Components) {
        for (int i = 0; i < 2 * Components; ++i) {
            QPDFObjectHandle value = decode.getArrayItem(i);
            if (!value.isNumber()) {
                // One bad entry discards the pairs read so far, so the result never mixes declared
                // and default ranges.
                ranges.clear();
                break;
            }
            ranges.push_back(value.getNumericValue());
        }
    }
    if (ranges.empty()) {
        for (int i = 0; i < Components; ++i) {
            ranges.push_back(0);
            ranges.push_back(DefaultHigh);
        }
    }
    return ranges;
}

// Looks at a single component, as masks and fax images have. [1 0] is inverted; [0 1], equal ends
// and a malformed array are not.
bool Inverted(QPDFObjectHandle Dict) {
    const std::vector<double> ranges = DecodeRanges(Dict, 1, 1);
    return ranges[0] > ranges[1];
}

// The JPEG kinds are handed out as encoded bytes with no place to apply a Decode array, so
// Describe accepts them only when this holds. The comparison is exact, and an array that spells
// out the default passes.
bool DefaultDecode(QPDFObjectHandle Dict, int Components) {
    const std::vector<double> ranges = DecodeRanges(Dict, Components, 1);
    for (int i = 0; i < Components; ++i) {
        const auto at = static_cast<std::size_t>(2 * i);
        if (ranges[at] != 0 || ranges[at + 1] != 1) {
            return false;
        }
    }
    return true;
}

// What Describe finds and the extraction relies on. The fields are complete only when Reason
// stayed empty, because Describe returns as soon as it finds an obstacle.
struct TImageDescription {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    int Bits = 0;
    bool Mask = false;
    TColourSpace Space;
    TStorage Storage = TStorage::Pixels;
};

// Reads the dictionary; an empty Reason means the image is handed out as stored.
TImageDescription Describe(QPDFObjectHandle Image, std::int32_t PageIndex, std::string& Reason) {
    TImageDescription image;
    QPDFObjectHandle dict = Image.getDict();
    QPDFObjectHandle width = dict.getKey("/Width");
    QPDFObjectHandle height = dict.getKey("/Height");
    if (!width.isInteger() || !height.isInteger() || width.getIntValue() <= 0 ||
        height.getIntValue() <= 0) {
        Reason = "its image has no size";
        return image;
    }
    // The sizes stay 64-bit until both limits have been checked; only then are they narrowed to
    // the 32-bit fields.
    const long long w = width.getIntValue();
    const long long h = height.getIntValue();
    const std::vector<std::string> filters = Filters(dict);
    image.Mask = IsTrue(dict.getKey("/ImageMask"));
    QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
    const std::string last = filters.empty() ? "" : filters.back();
    // A mask has one bit per sample whatever the dictionary says. A missing depth becomes 0, which
    // matters only for pixel images: the codecs return before the depth is checked.
    image.Bits = image.Mask ? 1 : bits.isInteger() ? static_cast<int>(bits.getIntValue()) : 0;
    std::optional<TColourSpace> space;
    if (!image.Mask) {
        space = ColourSpaceOf(dict.getKey("/ColorSpace"));
        if (!space && last == "/JPXDecode" && dict.getKey("/ColorSpace").isNull()) {
            space = TColourSpace{};  // the codestream says; the engine's decoder reads it
        }
    }
    // A space that could not be read counts as colour, so the raster limit assumes the larger four
    // bytes per pixel for it.
    const bool colour = !image.Mask && (!space || space->Kind != TColourSpace::TKind::Gray);
    // This comes before the mask and filter checks, so an oversized image raises even if it would
    // have been refused for another reason. It also keeps the product below within 64 bits.
    if (w > kMaxSide || h > kMaxSide) {
        throw EPdfError(PageName(PageIndex) + "'s image is too large: " + std::to_string(w) +
                        " x " + std::to_string(h) + " pixels (at most 32767 on a side)");
    }
    // A gray image of 32767 x 32767 makes 1,073,676,289 bytes and passes. In colour the same size
    // is four times that and raises, while 23170 x 23170 in colour makes 2,147,395,600 and just
    // passes.
    if (w * h * (colour ? 4 : 1) >= kMaxRaster) {
        throw EPdfError(PageName(PageIndex) + "'s image is too large: " + std::to_string(w) +
                        " x " + std::to_string(h) + " pixels (a raster of 2^31 bytes or more)");
    }
    image.Width = static_cast<std::int32_t>(w);
    image.Height = static_cast<std::int32_t>(h);
    if (!dict.getKey("/SMask").isNull() ||
        (dict.getKey("/SMaskInData").isInteger() && dict.getKey("/SMaskInData").getIntValue())) {
        Reason = "its image has a soft mask";
        return image;
    }
    // Either form of the entry, a stencil stream or an array of colour keys, is enough to refuse
    // the image.
    if (!dict.getKey("/Mask").isNull()) {
        Reason = "its image has a mask";
        return image;
    }
    if (!space && !image.Mask) {
        Reason = "its image's colour space is not gray, RGB, CMYK or indexed";
        return image;
    }
    if (space) {
        image.Space = *space;
    }
    // Checks each filter but the last. Writing i + 1 < size() keeps an empty list from wrapping
    // around, as size() - 1 would.
    for (std::size_t i = 0; i + 1 < filters.size(); ++i) {
        if (!Generalised(filters[i])) {
            Reason = "its image has the filters " + filters[i] + " and " + filters[i + 1];
            return image;
        }
    }
    if (last == "/DCTDecode" || last == "/JPXDecode" || last == "/CCITTFaxDecode") {
        // These kinds are handed out as the raw stream bytes, with no filter undone. An outer
        // /FlateDecode would leave compressed data where a JPEG or fax stream is expected.
        if (filters.size() > 1) {
            Reason = "its image has a chain of filters ending in " + last;
            return image;
        }
        if (last == "/CCITTFaxDecode") {
            image.Storage = TStorage::Fax;
            // A fax mask has no colour space of its own and is accepted as it is.
            if (!image.Mask && image.Space.Kind != TColourSpace::TKind::Gray) {
                Reason = "its fax image is not gray";
            }
            return image;
        }
        image.Storage = last == "/DCTDecode" ? TStorage::Jpeg : TStorage::Jpeg2000;
        if (image.Space.Kind == TColourSpace::TKind::Cmyk ||
            image.Space.Kind == TColourSpace::TKind::Indexed) {
            Reason = "its JPEG image is CMYK or indexed";
        } else if (!DefaultDecode(dict, image.Space.Components())) {
            Reason = "its JPEG image has a Decode array";
        }
        return image;
    }
    if (!last.empty() && !Generalised(last)) {
        Reason = "its image has the filter " + last;
        return image;
    }
    // These depths divide a byte evenly, which DecodePixels needs to find a sample within one
    // byte, and they keep sample values inside the 256-entry tables.
    if (image.Bits != 1 && image.Bits != 2 && image.Bits != 4 && image.Bits != 8) {
        Reason = "its image has " + std::to_string(image.Bits) + " bits per component";
    }
    return image;
}

// One output byte per sample value, per component: the Decode array applied.
std::vector<std::array<std::uint8_t, 256>> SampleTables(QPDFObjectHandle Dict,
                                                        const TImageDescription& Image) {
    const int components = Image.Space.Components();
    // The largest sample value, such as 15 for 4 bits. The default range of an indexed space runs
    // up to it, so that each sample stands for its own index.
    const int top = (1 << Image.Bits) - 1;
    const bool indexed = Image.Space.Kind == TColourSpace::TKind::Indexed;
    const std::vector<double> ranges = DecodeRanges(Dict, components, indexed ? top : 1);
    std::vector<std::array<std::uint8_t, 256>> tables(static_cast<std::size_t>(components));
    for (int c = 0; c < components; ++c) {
        const double low = ranges[static_cast<std::size_t>(2 * c)];
        const double high = ranges[static_cast<std::size_t>(2 * c + 1)];
        for (int s = 0; s <= top; ++s) {
            // Maps 0 to low and the top sample to high, linearly. A 4-bit gray sample of 5 with
            // the default range gives 5 / 15, then 85 after scaling by 255; with [1 0] it gives
            // 170.
            const double value = low + s * (high - low) / top;
            // Ranges too wide for a double (a Decode of -1e308 and 1e308) give black.
            const double scaled = !std::isfinite(value) ? 0
                                  : indexed             ? std::round(value)
                                                        : std::round(value * 255);
            // For an indexed space the clamp keeps the result inside the palette: with a HighValue
            // of 9, sample 12 becomes index 9. DecodePixels copies palette entries without another
            // check.
            const double limit = indexed ? Image.Space.HighValue : 255;
            tables[static_cast<std::size_t>(c)][static_cast<std::size_t>(s)] =
                static_cast<std::uint8_t>(std::clamp(scaled, 0.0, limit));
        }
    }
    return tables;
}

// Turns one ink plus black into a light value: no ink gives 255, full black gives 0. The product
// is formed in int and the division rounds down, so a colour of 51 with a black of 102 gives 204 *
// 153 / 255 = 122.
std::uint8_t Ink(std::uint8_t Colour, std::uint8_t Black) {
    return static_cast<std::uint8_t>((255 - Colour) * (255 - Black) / 255);
}

// The palette of an indexed space as gray or RGB entries.
std::vector<std::uint8_t> Palette(const TColourSpace& Space, int OutComponents) {
    const int base = Components(Space.Base);
    const std::size_t entries = static_cast<std::size_t>(Space.HighValue) + 1;
    std::string table;
    QPDFObjectHandle lookup = Space.Lookup;
    if (lookup.isString()) {
        table = lookup.getStringValue();
    } else {
        // Four bytes per entry is the most a base space needs. The extra 4096 leaves room for a
        // stream with some bytes beyond its table.
        table = DecodeBounded(lookup, entries * 4 + 4096, "The palette is too large").Data;
    }
    // A short table is filled up with zero bytes and a long one is cut, so the loop below can read
    // each entry in full.
    table.resize(entries * static_cast<std::size_t>(base), '\0');
    std::vector<std::uint8_t> palette(entries * static_cast<std::size_t>(OutComponents));
    for (std::size_t i = 0; i < entries; ++i) {
        const auto* in = reinterpret_cast<const std::uint8_t*>(table.data()) +
                         i * static_cast<std::size_t>(base);
        std::uint8_t* out = palette.data() + i * static_cast<std::size_t>(OutComponents);
        // The caller must ask for one output component with a gray base and for three otherwise,
        // as the RGB and CMYK branches write three bytes per entry.
        if (Space.Base == TColourSpace::TKind::Gray) {
            out[0] = in[0];
        } else if (Space.Base == TColourSpace::TKind::Rgb) {
            std::memcpy(out, in, 3);
        } else {
            out[0] = Ink(in[0], in[3]);
            out[1] = Ink(in[1], in[3]);
            out[2] = Ink(in[2], in[3]);
        }
    }
    return palette;
}

// Unpacks the stream, then goes row by row: each sample is cut out of its byte and mapped through
// its component's table, and the row is written as gray or RGB. Info must come from Describe with
// an empty Reason, which guarantees the depth, the size limits and a usable colour space.
std::optional<TPageImage> DecodePixels(QPDFObjectHandle Image, TImageDescription Info,
                                       std::int32_t PageIndex) {
    QPDFObjectHandle dict = Image.getDict();
    const int components = Info.Mask ? 1 : Info.Space.Components();
    const std::size_t width = static_cast<std::size_t>(Info.Width);
    const std::size_t height = static_cast<std::size_t>(Info.Height);
    // Each row starts on a new byte. Ten RGB pixels of 1 bit take 30 bits and so 4 bytes, the last
    // 2 bits being padding.
    const std::size_t rowBytes = (width * static_cast<std::size_t>(components * Info.Bits) + 7) / 8;
    const std::size_t needed = rowBytes * height;
    const TBoundedData data =
        DecodeBounded(Image, needed + needed / 16 + 4096,
                      PageName(PageIndex) + "'s image data expands past its declared size");
    // Too little data gives no image, not a partly filled one. Surplus bytes within the allowance
    // are ignored, since only the first `needed` are read.
    if (data.Data.size() < needed) {
        return std::nullopt;
    }
    const bool indexed = !Info.Mask && Info.Space.Kind == TColourSpace::TKind::Indexed;
    const bool gray = Info.Mask || Info.Space.Kind == TColourSpace::TKind::Gray ||
                      (indexed && Info.Space.Base == TColourSpace::TKind::Gray);
    TPageImage page;
    page.Kind = TPageImage::TKind::Pixels;
    page.Width = Info.Width;
    page.Height = Info.Height;
    // CMYK is converted while unpacking, so its output has three bytes per pixel like RGB.
    page.BytesPerPixel = gray ? 1 : 3;
    page.Stride = static_cast<std::int32_t>(width) * page.BytesPerPixel;
    page.RawPixels.resize(width * height * static_cast<std::size_t>(page.BytesPerPixel));
    // The same label is used for all pixel images, whichever byte filter they had, or none.
    page.Source = "flate";

    std::vector<std::array<std::uint8_t, 256>> tables;
    if (Info.Mask) {
        // Samples equal to the first Decode value are painted (black); the others leave the
        // white page.
        tables.assign(1, {});
        const std::uint8_t painted = Inverted(dict) ? 1 : 0;
        tables[0][0] = painted == 0 ? 0 : 255;
        tables[0][1] = painted == 1 ? 0 : 255;
    } else {
        tables = SampleTables(dict, Info);
    }
    const std::vector<std::uint8_t> palette =
        indexed ? Palette(Info.Space, page.BytesPerPixel) : std::vector<std::uint8_t>{};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.Data.data());
    const int bits = Info.Bits;
    const unsigned mask = (1u << bits) - 1;
    std::vector<std::uint8_t> samples(width * static_cast<std::size_t>(components));
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* row = bytes + y * rowBytes;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const std::size_t bit = i * static_cast<std::size_t>(bits);
            // Samples are packed from the high bit down. With 2 bits per sample, sample 5 starts
            // at bit 10: byte 1, shift 8 - 2 - 2 = 4.
            const unsigned shift =
                8u - static_cast<unsigned>(bits) - static_cast<unsigned>(bit % 8);
            const unsigned sample = (row[bit / 8] >> shift) & mask;
            // The samples of a pixel lie side by side, so the position modulo the component count
            // picks the table that holds that component's Decode range.
            samples[i] = tables[i % static_cast<std::size_t>(components)][sample];
        }
        std::uint8_t* out = page.RawPixels.data() + y * static_cast<std::size_t>(page.Stride);
        // Here the samples are palette indices, already clamped by SampleTables.
        if (indexed) {
            const std::size_t n = static_cast<std::size_t>(page.BytesPerPixel);
            for (std::size_t x = 0; x < width; ++x) {
                std::memcpy(out + x * n, palette.data() + samples[x] * n, n);
            }
        } else if (components == 4) {
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint8_t* ink = samples.data() + 4 * x;
                out[3 * x] = Ink(ink[0], ink[3]);
                out[3 * x + 1] = Ink(ink[1], ink[3]);
                out[3 * x + 2] = Ink(ink[2], ink[3]);
            }
        } else {
            // Masks, gray and RGB already have the output layout, and the sample count equals the
            // stride.
            std::memcpy(out, samples.data(), samples.size());
        }
    }
    return page;
}

TFaxParameters FaxParameters(QPDFObjectHandle Dict) {
    QPDFObjectHandle parameters = Dict.getKey("/DecodeParms");
    // Describe admits a fax image only with a single filter, so an array of parameters can match
    // it only with one entry.
    if (parameters.isArray() && parameters.getArrayNItems() == 1) {
        parameters = parameters.getArrayItem(0);
    }
    TFaxParameters fax;
    // Without a dictionary the defaults of TFaxParameters apply; within one, each missing or
    // mistyped entry falls back by itself.
    if (!parameters.isDictionary()) {
        return fax;
    }
    const auto integer = [&](const char* Key, std::int32_t Default) {
        QPDFObjectHandle value = parameters.getKey(Key);
        return value.isInteger() ? value.getIntValueAsInt() : Default;
    };
    fax.K = integer("/K", 0);
    fax.Columns = integer("/Columns", 1728);
    fax.BlackIs1 = IsTrue(parameters.getKey("/BlackIs1"));
    fax.EncodedByteAlign = IsTrue(parameters.getKey("/EncodedByteAlign"));
    fax.EndOfLine = IsTrue(parameters.getKey("/EndOfLine"));
    return fax;
}

// Copies the stream as stored, still encoded. The copy is needed because the buffer is released
// when this function returns.
std::vector<std::uint8_t> RawData(QPDFObjectHandle Image) {
    const std::shared_ptr<Buffer> raw = Image.getRawStreamData();
    const std::uint8_t* start = raw->getBuffer();
    return {start, start + raw->getSize()};
}

}  // namespace

// Runs the same Describe as ExtractImage, so the two agree on what is refused. An empty answer is
// no promise of an image: short pixel data, or fax coding that TIFF cannot express, shows only on
// extraction.
std::string UnsupportedImage(QPDFObjectHandle Image, std::int32_t PageIndex) {
    std::string reason;
    Describe(Image, PageIndex, reason);
    return reason;
}

std::optional<TPageImage> ExtractImage(QPDFObjectHandle Image, const TImagePlacement& Placement,
                                       std::int32_t PageIndex) {
    std::string reason;
    const TImageDescription info = Describe(Image, PageIndex, reason);
    if (!reason.empty()) {
        return std::nullopt;
    }
    std::optional<TPageImage> page;
    switch (info.Storage) {
        case TStorage::Pixels:
            page = DecodePixels(Image, info, PageIndex);
            break;
        case TStorage::Jpeg:
        case TStorage::Jpeg2000:
            page.emplace();
            page->EncodedBytes = RawData(Image);
            page->Source = info.Storage == TStorage::Jpeg ? "jpeg" : "jpeg2000";
            break;
        case TStorage::Fax: {
            QPDFObjectHandle dict = Image.getDict();
            const TFaxParameters fax = FaxParameters(dict);
            // The DPI of the stored image's own axes.
            const bool across = Placement.TurnClockwise == 90 || Placement.TurnClockwise == 270;
            // With a quarter turn the upright x axis runs along the stored y axis, so the two
            // resolutions change places: 300 by 200 upright means 200 by 300 for the stored rows
            // and columns.
            const double dpiX = across ? Placement.DpiY : Placement.DpiX;
            const double dpiY = across ? Placement.DpiX : Placement.DpiY;
            auto tiff = WrapFaxAsTiff(RawData(Image), fax, static_cast<std::uint32_t>(info.Width),
                                      static_cast<std::uint32_t>(info.Height),
                                      fax.BlackIs1 != Inverted(dict), dpiX, dpiY);
            if (!tiff) {
                return std::nullopt;
            }
            page.emplace();
            page->EncodedBytes = std::move(*tiff);
            page->Source = "ccitt";
            break;
        }
    }
    // Only the pixel path can arrive here empty, when its data was too short.
    if (!page) {
        return std::nullopt;
    }
    // Width and Height are those of the stored image, which is not turned here. The turn is
    // recorded beside them, with the upright size and the map from upright pixels to the page.
    page->Width = info.Width;
    page->Height = info.Height;
    page->TurnClockwise = Placement.TurnClockwise;
    page->UprightWidth = Placement.UprightWidth;
    page->UprightHeight = Placement.UprightHeight;
    page->ImageToPage = Placement.UprightToPage;
    // Taken from the upright x axis, rounded and kept within 1 to 65535, so 0.3 becomes 1 and not
    // 0. The bounds are long because lround returns long and clamp needs a single type.
    page->DPI = static_cast<std::int32_t>(std::clamp(std::lround(Placement.DpiX), 1L, 65535L));
    return page;
}

}  // namespace vantor::pdf
