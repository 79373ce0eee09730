// SPDX-License-Identifier: Apache-2.0
#include "tests/support/json_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vantor::test {

namespace {

// Parses text by recursive descent: Document reads one value with white space around it and
// demands the end of the text. Value looks at one byte to choose a reader, and Object and Array
// call Value again, one level deeper, for what they hold. The readers share one position, FAt,
// which stands at the next unread byte; a fault leaves by exception with that offset in its
// message. Find serves both the users of the finished tree and the parser while an object is being
// filled.
constexpr std::size_t kMaxDepth = 512;

class TJsonParser final {
  public:
    explicit TJsonParser(std::string_view Text) : FText(Text) {}

    TJsonValue Document() {
        SkipSpace();
        TJsonValue value = Value(0);
        SkipSpace();
        if (FAt != FText.size()) {
            Fail("more after the value");
        }
        return value;
    }

  private:
    [[noreturn]] void Fail(const std::string& What) const {
        throw EJsonError("JSON offset " + std::to_string(FAt) + ": " + What);
    }

    bool AtEnd() const { return FAt >= FText.size(); }
    // Gives 0 at the end of the text, which matches no token or digit, so callers can compare
    // without testing for the end first. A real zero byte looks the same, which is why String asks
    // AtEnd before it peeks.
    unsigned char Peek() const { return AtEnd() ? 0 : static_cast<unsigned char>(FText[FAt]); }

    void Expect(char C) {
        if (AtEnd() || FText[FAt] != C) {
            Fail(std::string("expected '") + C + "'");
        }
        ++FAt;
    }

    void SkipSpace() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
            ++FAt;
        }
    }

    TJsonValue Value(std::size_t Depth) {
        // The outermost value has depth 0, so depths 0 to 511 pass: 512 nested arrays are read if
        // the innermost is empty, while a number inside it would have depth 512 and fails. This
        // also bounds the recursion.
        if (Depth >= kMaxDepth) {
            Fail("nested too deeply");
        }
        TJsonValue value;
        switch (Peek()) {
            case '{':
                value.Kind = TJsonValue::TKind::Object;
                Object(value, Depth);
                break;
            case '[':
                value.Kind = TJsonValue::TKind::Array;
                Array(value, Depth);
                break;
            case '"':
                value.Kind = TJsonValue::TKind::String;
                value.Text = String();
                break;
            case 't':
                Literal("true");
                value.Kind = TJsonValue::TKind::Bool;
                value.Bool = true;
                break;
            case 'f':
                Literal("false");
                value.Kind = TJsonValue::TKind::Bool;
                break;
            case 'n':
                Literal("null");
                break;
            // Stray bytes and the end of the text land here too; Number refuses them as not a
            // value.
            default:
                value.Kind = TJsonValue::TKind::Number;
                value.Text = Number();
        }
        return value;
    }

    void Literal(std::string_view Word) {
        // Near the end substr gives a shorter piece, which then differs from the word. What
        // follows the word is left to the caller: in "truex" the x is refused there.
        if (FText.substr(FAt, Word.size()) != Word) {
            Fail("not a value");
        }
        FAt += Word.size();
    }

    void Object(TJsonValue& Into, std::size_t Depth) {
        Expect('{');
        SkipSpace();
        if (Peek() == '}') {
            ++FAt;
            return;
        }
        while (true) {
            SkipSpace();
            if (Peek() != '"') {
                Fail("expected a key");
            }
            std::string key = String();
            if (Into.Find(key) != nullptr) {
                Fail("the key \"" + key + "\" twice");
            }
            SkipSpace();
            Expect(':');
            SkipSpace();
            TJsonValue value = Value(Depth + 1);
            Into.Members.push_back(TJsonMember{std::move(key), std::move(value)});
            SkipSpace();
            if (Peek() == '}') {
                ++FAt;
                return;
            }
            // After a comma the loop insists on another key, so a trailing comma fails at the
            // closing brace.
            Expect(',');
        }
    }

    void Array(TJsonValue& Into, std::size_t Depth) {
        Expect('[');
        SkipSpace();
        if (Peek() == ']') {
            ++FAt;
            return;
        }
        while (true) {
            SkipSpace();
            // A closing bracket right after a comma reaches Value, which refuses it; that is how a
            // trailing comma fails here.
            Into.Items.push_back(Value(Depth + 1));
            SkipSpace();
            if (Peek() == ']') {
                ++FAt;
                return;
            }
            Expect(',');
        }
    }

    std::size_t Digits() {
        const std::size_t from = FAt;
        while (Peek() >= '0' && Peek() <= '9') {
            ++FAt;
        }
        return FAt - from;
    }

    std::string Number() {
        const std::size_t from = FAt;
        if (Peek() == '-') {
            ++FAt;
        }
        // Nothing more of the integer part is read after a leading 0: "01" gives the number 0, and
        // the 1 left over is refused by the caller.
        if (Peek() == '0') {
            ++FAt;
        } else if (Digits() == 0) {
            Fail("not a value");
        }
        if (Peek() == '.') {
            ++FAt;
            if (Digits() == 0) {
                Fail("no digit after the decimal point");
            }
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++FAt;
            if (Peek() == '+' || Peek() == '-') {
                ++FAt;
            }
            if (Digits() == 0) {
                Fail("no digit in the exponent");
            }
        }
        // The number is kept as written, so no precision or range is lost to a conversion.
        return std::string(FText.substr(from, FAt - from));
    }

    unsigned Hex4() {
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const unsigned char c = Peek();
            unsigned digit = 0;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            } else {
                Fail("a \\u escape needs four hexadecimal digits");
            }
            // Each digit shifts the earlier ones up by four bits: "00e9" ends as 14 * 16 + 9 =
            // 233, which is U+00E9.
            code = code * 16 + digit;
            ++FAt;
        }
        return code;
    }

    // Encodes a code point in the fewest UTF-8 bytes, six bits to each continuation byte: U+20AC
    // becomes E2 82 AC. It does not check for surrogates; Escaped has refused or joined them by
    // then.
    static void Append(std::string& Out, unsigned Code) {
        const auto put = [&Out](unsigned Byte) { Out += static_cast<char>(Byte); };
        if (Code < 0x80) {
            put(Code);
        } else if (Code < 0x800) {
            put(0xC0 | (Code >> 6));
            put(0x80 | (Code & 0x3F));
        } else if (Code < 0x10000) {
            put(0xE0 | (Code >> 12));
            put(0x80 | ((Code >> 6) & 0x3F));
            put(0x80 | (Code & 0x3F));
        } else {
            put(0xF0 | (Code >> 18));
            put(0x80 | ((Code >> 12) & 0x3F));
            put(0x80 | ((Code >> 6) & 0x3F));
            put(0x80 | (Code & 0x3F));
        }
    }

    // The code point of a \u escape (the backslash and 'u' read), a surrogate pair as one.
    unsigned Escaped() {
        const unsigned code = Hex4();
        if (code >= 0xDC00 && code <= 0xDFFF) {
            Fail("a low surrogate escape without a high one before it");
        }
        if (code < 0xD800 || code > 0xDBFF) {
            return code;
        }
        if (FText.substr(FAt, 2) != "\\u") {
            Fail("a high surrogate escape without a low one after it");
        }
        FAt += 2;
        const unsigned low = Hex4();
        if (low < 0xDC00 || low > 0xDFFF) {
            Fail("a high surrogate escape without a low one after it");
        }
        // Each half carries ten bits above its base: D83D and DE00 give 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600.
        return 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }

    // One well-formed UTF-8 sequence at FAt, decoded by value: its length comes from the lead
    // byte, and the code point must need exactly that length, be no surrogate and lie within
    // Unicode.
    void Utf8Sequence(std::string& Out) {
        const unsigned char lead = Peek();
        std::size_t length = 0;
        unsigned code = 0;
        // The masks test the length bits of the lead byte. A continuation byte (10xxxxxx) standing
        // first matches none of them and is refused.
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
        } else {
            Fail("ill-formed UTF-8");
        }
        // Must come before the loop, which indexes the text without checking its end.
        if (FAt + length > FText.size()) {
            Fail("ill-formed UTF-8");
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(FText[FAt + k]);
            if ((next & 0xC0) != 0x80) {
                Fail("ill-formed UTF-8");
            }
            code = (code << 6) | (next & 0x3F);
        }
        // Catches overlong forms: C0 AF decodes to 0x2F, which needs one byte and not two, so it
        // is refused.
        const std::size_t shortest = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        if (shortest != length || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            Fail("ill-formed UTF-8");
        }
        Out.append(FText.substr(FAt, length));
        FAt += length;
    }

    // Starts at the opening quote and leaves FAt just past the closing one. Keys and string values
    // both come through here.
    std::string String() {
        Expect('"');
        std::string out;
        while (true) {
            if (AtEnd()) {
                Fail("a string without its closing quote");
            }
            const unsigned char c = Peek();
            if (c == '"') {
                ++FAt;
                return out;
            }
            if (c < 0x20) {
                Fail("a control character in a string");
            }
            if (c >= 0x80) {
                Utf8Sequence(out);
                continue;
            }
            ++FAt;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            // If the backslash is the last byte, Peek gives 0 and the default case refuses it.
            const unsigned char e = Peek();
            ++FAt;
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += static_cast<char>(e);
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u':
                    Append(out, Escaped());
                    break;
                default:
                    // Steps back so that the offset in the message is that of the character after
                    // the backslash.
                    --FAt;
                    Fail("an unknown escape");
            }
        }
    }

    std::string_view FText;
    std::size_t FAt = 0;
};

}  // namespace

const TJsonValue* TJsonValue::Find(std::string_view Key) const {
    // On a value that is not an object Members is empty, so the search finds nothing. The pointer
    // returned points into Members and holds only while that vector is unchanged.
    const auto found = std::find_if(Members.begin(), Members.end(),
                                    [Key](const TJsonMember& M) { return M.Key == Key; });
    return found == Members.end() ? nullptr : &found->Value;
}

std::vector<std::string> TJsonValue::Keys() const {
    std::vector<std::string> keys;
    for (const TJsonMember& member : Members) {
        keys.push_back(member.Key);
    }
    return keys;
}

// The tree owns copies of its strings, so `Text` need only live for the call.
TJsonValue ParseJson(std::string_view Text) {
    return TJsonParser(Text).Document();
}

}  // namespace vantor::test
