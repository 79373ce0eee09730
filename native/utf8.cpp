// SPDX-License-Identifier: Apache-2.0
#include "utf8.h"

#include "vantor/ocr/errors.h"

namespace vantor::native {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0 when it is ill-formed.
// On 0, `subpart` is the length of the maximal ill-formed subpart (at least 1), which is
// replaced by one U+FFFD.
std::size_t WellFormedLength(std::string_view s, std::size_t& subpart) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(0);
    subpart = 1;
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
        if (i >= s.size()) {
            return 0;
        }
        const unsigned char b = byte(i);
        const bool ok = (i == 1) ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        if (!ok) {
            return 0;
        }
        subpart = i + 1;
    }
    return length;
}

}  // namespace

std::string SanitizeUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Runs of ASCII are the common case and are copied without decoding.
        std::size_t ascii = i;
        while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) {
            ++ascii;
        }
        out.append(bytes.substr(i, ascii - i));
        i = ascii;
        if (i == bytes.size()) {
            break;
        }
        std::size_t subpart = 1;
        const std::size_t length = WellFormedLength(bytes.substr(i), subpart);
        if (length == 0) {
            out.append(kReplacement);
            i += subpart;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::vector<char> StringToBytesZ(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) {
        throw ocr::EArgumentException("A native string cannot contain a null character");
    }
    std::vector<char> bytes(text.begin(), text.end());
    bytes.push_back('\0');
    return bytes;
}

std::vector<char> StringToUtf8Z(std::string_view text) {
    // Repairing malformed sequences never makes a zero byte, so the check may come after it.
    return StringToBytesZ(SanitizeUtf8(text));
}

std::string Utf8ZToString(const char* p) {
    if (p == nullptr) {
        return {};
    }
    return SanitizeUtf8(std::string_view(p));
}

std::string_view Trim(std::string_view text) noexcept {
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace vantor::native
