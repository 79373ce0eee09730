// SPDX-License-Identifier: Apache-2.0
#include "native/utf8.h"

#include "vantor/ocr/errors.h"

namespace vantor::native {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at the start of `S`, or 0 when it is ill-formed.
// On 0, `Subpart` is the length of the maximal ill-formed subpart (at least 1), which is
// replaced by one U+FFFD.
std::size_t WellFormedLength(std::string_view S, std::size_t& Subpart) noexcept {
    const auto byte = [&](std::size_t I) { return static_cast<unsigned char>(S[I]); };
    const unsigned char b0 = byte(0);
    Subpart = 1;
    if (b0 < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) {
            low = 0xA0;  // no overlong forms
        } else if (b0 == 0xED) {
            high = 0x9F;  // no surrogates
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) {
            low = 0x90;
        } else if (b0 == 0xF4) {
            high = 0x8F;  // nothing above U+10FFFF
        }
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= S.size()) {
            return 0;
        }
        const unsigned char b = byte(i);
        const bool ok = (i == 1) ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        if (!ok) {
            return 0;
        }
        Subpart = i + 1;
    }
    return length;
}

}  // namespace

std::string SanitizeUtf8(std::string_view Bytes) {
    std::string out;
    out.reserve(Bytes.size());
    std::size_t i = 0;
    while (i < Bytes.size()) {
        // Runs of ASCII are the common case and are copied without decoding.
        std::size_t ascii = i;
        while (ascii < Bytes.size() && static_cast<unsigned char>(Bytes[ascii]) < 0x80) {
            ++ascii;
        }
        out.append(Bytes.substr(i, ascii - i));
        i = ascii;
        if (i == Bytes.size()) {
            break;
        }
        std::size_t subpart = 1;
        const std::size_t length = WellFormedLength(Bytes.substr(i), subpart);
        if (length == 0) {
            out.append(kReplacement);
            i += subpart;
        } else {
            out.append(Bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::vector<char> StringToBytesZ(std::string_view Text) {
    if (Text.find('\0') != std::string_view::npos) {
        throw ocr::EArgumentException("A native string cannot contain a null character");
    }
    std::vector<char> bytes(Text.begin(), Text.end());
    bytes.push_back('\0');
    return bytes;
}

std::vector<char> StringToUtf8Z(std::string_view Text) {
    // Repairing malformed sequences never makes a zero byte, so the check may come after it.
    return StringToBytesZ(SanitizeUtf8(Text));
}

std::string Utf8ZToString(const char* P) {
    if (P == nullptr) {
        return {};
    }
    return SanitizeUtf8(std::string_view(P));
}

std::string_view Trim(std::string_view Text) noexcept {
    const auto isBlank = [](char C) { return static_cast<unsigned char>(C) <= 0x20; };
    while (!Text.empty() && isBlank(Text.front())) {
        Text.remove_prefix(1);
    }
    while (!Text.empty() && isBlank(Text.back())) {
        Text.remove_suffix(1);
    }
    return Text;
}

}  // namespace vantor::native
