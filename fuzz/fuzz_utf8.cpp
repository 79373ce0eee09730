// SPDX-License-Identifier: Apache-2.0
// Fuzzes the text conversions at the C boundary against a UTF-8 model written apart from
// them: every output is well-formed, well-formed input comes back unchanged, each maximal
// ill-formed subpart becomes one U+FFFD, StringToUtf8Z refuses exactly the texts holding a
// zero byte and otherwise ends in exactly one zero, and Utf8ZToString stops at the first zero.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "native/utf8.h"
#include "vantor/ocr/errors.h"

namespace {

using vantor::fuzz::Check;
using vantor::fuzz::Escaped;
using vantor::fuzz::Fail;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

unsigned Byte(std::string_view s, std::size_t i) {
    return static_cast<unsigned char>(s[i]);
}

// Decodes the code point at `i` by value and tells whether its encoding is the one shortest
// form of a scalar value (no surrogates, nothing above U+10FFFF); `length` is the sequence's
// length as its lead byte declares it.
bool DecodesWellFormed(std::string_view s, std::size_t i, std::size_t& length) {
    const unsigned lead = Byte(s, i);
    unsigned code = 0;
    if (lead < 0x80) {
        length = 1;
        return true;
    }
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
        length = 1;
        return false;
    }
    if (i + length > s.size()) {
        return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned b = Byte(s, i + k);
        if ((b & 0xC0) != 0x80) {
            return false;
        }
        code = (code << 6) | (b & 0x3F);
    }
    const unsigned shortest = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    return shortest == length && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
}

bool IsWellFormed(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t length = 0;
        if (!DecodesWellFormed(s, i, length)) {
            return false;
        }
        i += length;
    }
    return true;
}

// The replacement model: at an ill-formed position, the maximal subpart is the longest prefix
// that some well-formed sequence starts with (at least one byte). A prefix qualifies when
// completing it with continuation bytes can give a well-formed sequence, which is tried by
// brute force over the bytes still to come.
bool CanStartWellFormed(std::string_view prefix, std::size_t length) {
    std::string trial(prefix);
    const std::size_t missing = length - prefix.size();
    // The lowest and highest continuation bytes cover every lead's range limits.
    for (unsigned fill : {0x80u, 0x8Fu, 0x90u, 0x9Fu, 0xA0u, 0xBFu}) {
        trial.resize(prefix.size());
        trial.append(missing, static_cast<char>(fill));
        std::size_t declared = 0;
        if (DecodesWellFormed(trial, 0, declared) && declared == length) {
            return true;
        }
    }
    return false;
}

std::string ModelSanitize(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t length = 0;
        if (DecodesWellFormed(s, i, length)) {
            out.append(s.substr(i, length));
            i += length;
            continue;
        }
        std::size_t subpart = 1;
        for (std::size_t k = 2; k <= length && i + k <= s.size(); ++k) {
            if (!CanStartWellFormed(s.substr(i, k), length)) {
                break;
            }
            subpart = k;
        }
        out.append(kReplacement);
        i += subpart;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string_view input(reinterpret_cast<const char*>(Data), Size);
    const std::string where = " for input \"" + Escaped(input) + "\"";

    const std::string sanitized = vantor::native::SanitizeUtf8(input);
    Check(IsWellFormed(sanitized), "SanitizeUtf8 gave ill-formed UTF-8" + where);
    if (IsWellFormed(input)) {
        Check(sanitized == input, "SanitizeUtf8 changed well-formed UTF-8" + where);
    }
    const std::string model = ModelSanitize(input);
    Check(sanitized == model, "SanitizeUtf8 gave \"" + Escaped(sanitized) + "\", the model \"" +
                                  Escaped(model) + "\"" + where);

    const bool hasZero = input.find('\0') != std::string_view::npos;
    try {
        const std::vector<char> z = vantor::native::StringToUtf8Z(input);
        Check(!hasZero, "StringToUtf8Z accepted a zero byte" + where);
        Check(!z.empty() && z.back() == '\0', "StringToUtf8Z gave no trailing zero" + where);
        const std::string_view body(z.data(), z.size() - 1);
        Check(body.find('\0') == std::string_view::npos,
              "StringToUtf8Z gave more than one zero" + where);
        Check(body == sanitized, "StringToUtf8Z differs from SanitizeUtf8" + where);
        Check(vantor::native::Utf8ZToString(z.data()) == sanitized,
              "Utf8ZToString did not read back StringToUtf8Z" + where);
    } catch (const vantor::ocr::Exception& error) {
        Check(hasZero, "StringToUtf8Z refused text without a zero byte" + where);
        Check(typeid(error) == typeid(vantor::ocr::EArgumentException) &&
                  error.Message() == "A native string cannot contain a null character",
              "StringToUtf8Z raised " + std::string(typeid(error).name()) + " \"" +
                  error.Message() + "\"" + where);
    }

    // The C side's view: the input as a zero-terminated string ends at its first zero.
    std::string terminated(input);
    const std::string_view untilZero = input.substr(0, input.find('\0'));
    Check(vantor::native::Utf8ZToString(terminated.c_str()) ==
              vantor::native::SanitizeUtf8(untilZero),
          "Utf8ZToString did not stop at the first zero" + where);
    if (!vantor::native::Utf8ZToString(nullptr).empty()) {
        Fail("Utf8ZToString(nullptr) is not empty");
    }
    return 0;
}
