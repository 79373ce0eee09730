// SPDX-License-Identifier: Apache-2.0
// What the fuzz targets share: a failed invariant prints what broke and aborts, which
// libFuzzer reports as a crash and saves the input for.
#pragma once

#include <sanitizer/common_interface_defs.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace vantor::fuzz {

// The input as printable text: bytes outside ASCII 32..126 as \xHH.
inline std::string Escaped(std::string_view Bytes) {
    std::string text;
    for (const char c : Bytes) {
        const auto code = static_cast<unsigned char>(c);
        if (code >= 0x20 && code < 0x7F && c != '\\') {
            text += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", code);
            text += hex;
        }
    }
    return text;
}

// Printed through the sanitizers' report channel, which stays open when libFuzzer's
// -close_fd_mask closes standard error.
[[noreturn]] inline void Fail(const std::string& What) {
    __sanitizer_report_error_summary(("fuzz invariant broken: " + What).c_str());
    std::abort();
}

inline void Check(bool Condition, const std::string& What) {
    if (!Condition) {
        Fail(What);
    }
}

// A little-endian int32 from the next four bytes of the input (missing bytes are zero).
inline std::int32_t TakeInt32(const std::uint8_t*& Data, std::size_t& Size) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint32_t byte = 0;
        if (Size > 0) {
            byte = *Data++;
            --Size;
        }
        value |= byte << (8 * i);
    }
    std::int32_t result;
    std::memcpy(&result, &value, sizeof result);
    return result;
}

}  // namespace vantor::fuzz
