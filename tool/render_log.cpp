// SPDX-License-Identifier: Apache-2.0
#include "tool/render_log.h"

#include <cstdint>
#include <cstdio>

namespace vantor::tool {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The length of the valid UTF-8 sequence at `Text[At]`, or 0.
std::size_t SequenceLength(std::string_view Text, std::size_t At) {
    // Does not check the range: `At` must be inside the text, and byte(1) is read only after
    // continuation(1) has found it there.
    const auto byte = [&](std::size_t I) { return static_cast<std::uint8_t>(Text[At + I]); };
    const auto continuation = [&](std::size_t I) {
        return At + I < Text.size() && (byte(I) & 0xC0) == 0x80;
    };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    // 0xC0 and 0xC1 are left out because they could only begin a longer spelling of an ASCII
    // character.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return continuation(1) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) {
            return 0;
        }
        const std::uint8_t second = byte(1);
        // After 0xE0, a second byte below 0xA0 would spell a character under U+0800, which fits in
        // two bytes; after 0xED, one from 0xA0 up would give a surrogate, U+D800 to U+DFFF.
        const bool overlong = lead == 0xE0 && second < 0xA0;
        const bool surrogate = lead == 0xED && second >= 0xA0;
        return overlong || surrogate ? 0 : 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) {
            return 0;
        }
        const std::uint8_t second = byte(1);
        // Likewise 0xF0 needs 0x90 or more to reach U+10000, and 0xF4 less than 0x90 to stay
        // within U+10FFFF.
        const bool overlong = lead == 0xF0 && second < 0x90;
        const bool beyond = lead == 0xF4 && second >= 0x90;
        return overlong || beyond ? 0 : 4;
    }
    return 0;
}

}  // namespace

std::string JsonString(std::string_view Text) {
    std::string json = "\"";
    for (std::size_t i = 0; i < Text.size();) {
        const char c = Text[i];
        const std::size_t length = SequenceLength(Text, i);
        if (length == 0) {
            json += kReplacement;
            // Steps over one byte only, so valid text right after a bad byte is kept: "a", 0xFF,
            // "b" becomes "a", U+FFFD, "b".
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            json += escaped;
        } else {
            json.append(Text.substr(i, length));
        }
        i += length;
    }
    return json + "\"";
}

std::string LogLine(std::string_view File, TLoggedStatus Status, std::int32_t Pages, double Seconds,
                    std::string_view Error,
                    const std::vector<std::pair<std::int32_t, std::int32_t>>& Turned) {
    // Pages are counted from 0 here and from 1 in the log: (0, 90) and (2, 180) give
    // ,"turned":[[1,90],[3,180]]. With no pages turned the key is left out.
    std::string turned;
    for (const auto& [page, degrees] : Turned) {
        turned += std::string(turned.empty() ? ",\"turned\":[" : ",") + "[" +
                  std::to_string(page + 1) + "," + std::to_string(degrees) + "]";
    }
    if (!turned.empty()) {
        turned += "]";
    }
    // Indexed by the status's number, so the order must follow TLoggedStatus.
    static constexpr const char* kStatus[] = {"ok", "failed", "skipped"};
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", Seconds);
    return "{\"file\":" + JsonString(File) + ",\"status\":\"" + kStatus[static_cast<int>(Status)] +
           "\",\"pages\":" + std::to_string(Pages) + ",\"seconds\":" + seconds +
           ",\"error\":" + (Error.empty() ? std::string("null") : JsonString(Error)) + turned +
           "}\n";
}

}  // namespace vantor::tool
