// SPDX-License-Identifier: Apache-2.0
#include "pdf/pdf_date.h"

#include <cstdio>
#include <cstdlib>

namespace vantor::pdf {

namespace {

// Reads `Digits` digits at `At` into `Value`; false when they are not all there.
bool ReadNumber(std::string_view Text, std::size_t& At, int Digits, std::int32_t& Value) {
    // Keeps the reads below inside Text. Callers ask for 2 or 4 digits, so Value cannot overflow.
    // After a failure At may have moved and Value may be partial; Parse gives up then.
    if (At + static_cast<std::size_t>(Digits) > Text.size()) {
        return false;
    }
    Value = 0;
    for (int i = 0; i < Digits; ++i, ++At) {
        const char c = Text[At];
        if (c < '0' || c > '9') {
            return false;
        }
        Value = Value * 10 + (c - '0');
    }
    return true;
}

// The calendar test knows month lengths and leap years: 29 February passes for 2024 and fails for
// 2023, and month or day 0 fails. The time needs only upper bounds because ReadNumber yields no
// negative numbers.
bool Exists(const TPdfDate& Date) {
    const std::chrono::year_month_day day{std::chrono::year(Date.Year),
                                          std::chrono::month(static_cast<unsigned>(Date.Month)),
                                          std::chrono::day(static_cast<unsigned>(Date.Day))};
    // A leap second (60) is a time a date may name.
    return day.ok() && Date.Hour <= 23 && Date.Minute <= 59 && Date.Second <= 60;
}

std::string Offset(const TPdfDate& Date, bool Pdf) {
    if (!Date.OffsetMinutes) {
        return "";
    }
    if (*Date.OffsetMinutes == 0) {
        return "Z";
    }
    // The sign is written from the whole offset and the digits from its absolute value: -330 gives
    // -05'30' or -05:30. Dividing the signed value would lose the sign of -30, whose hour is 0.
    const int minutes = std::abs(*Date.OffsetMinutes);
    char text[16];
    std::snprintf(text, sizeof text, Pdf ? "%c%02d'%02d'" : "%c%02d:%02d",
                  *Date.OffsetMinutes < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return text;
}

}  // namespace

TPdfDate TPdfDate::FromTime(std::chrono::system_clock::time_point Time) {
    // Rounds down, not towards zero, so times before 1970 come out right: one second before the
    // epoch falls on day -1 and gives 1969-12-31 23:59:59.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(Time);
    const auto days = std::chrono::floor<std::chrono::days>(seconds);
    const std::chrono::year_month_day day{days};
    const std::chrono::hh_mm_ss time{seconds - days};
    TPdfDate date;
    date.Year = static_cast<int>(day.year());
    date.Month = static_cast<std::int32_t>(static_cast<unsigned>(day.month()));
    date.Day = static_cast<std::int32_t>(static_cast<unsigned>(day.day()));
    date.Hour = static_cast<std::int32_t>(time.hours().count());
    date.Minute = static_cast<std::int32_t>(time.minutes().count());
    date.Second = static_cast<std::int32_t>(time.seconds().count());
    date.OffsetMinutes = 0;
    return date;
}

// Moves one position, `at`, through the text from left to right: year, optional fields, zone.
// Whatever is left unread at the end makes the text invalid.
std::optional<TPdfDate> TPdfDate::Parse(std::string_view Text) {
    std::size_t at = Text.starts_with("D:") ? 2 : 0;
    TPdfDate date;
    if (!ReadNumber(Text, at, 4, date.Year)) {
        return std::nullopt;
    }
    // Month, day, hour, minute, second: each present only when the one before it is.
    std::int32_t* const fields[] = {&date.Month, &date.Day, &date.Hour, &date.Minute, &date.Second};
    for (std::int32_t* field : fields) {
        // Anything but a digit ends the fields and is left for the zone below. Fields not reached
        // keep their defaults, so "D:2024" is 1 January 2024, 00:00:00, with no offset.
        if (at == Text.size() || Text[at] < '0' || Text[at] > '9') {
            break;
        }
        // A field once begun needs both digits: "20241" is refused, not read as January.
        if (!ReadNumber(Text, at, 2, *field)) {
            return std::nullopt;
        }
    }
    if (at < Text.size()) {
        const char sign = Text[at++];
        if (sign == 'Z') {
            date.OffsetMinutes = 0;
        } else if (sign == '+' || sign == '-') {
            std::int32_t hours = 0;
            std::int32_t minutes = 0;
            if (!ReadNumber(Text, at, 2, hours)) {
                return std::nullopt;
            }
            // With the apostrophes and the minutes optional, +01'00', +0100 and +01 all give 60.
            if (at < Text.size() && Text[at] == '\'') {
                ++at;
            }
            if (at < Text.size() && !ReadNumber(Text, at, 2, minutes)) {
                return std::nullopt;
            }
            if (at < Text.size() && Text[at] == '\'') {
                ++at;
            }
            if (hours > 23 || minutes > 59) {
                return std::nullopt;
            }
            // The sign applies to hours and minutes together: -05'30' gives -(5 * 60 + 30) = -330.
            date.OffsetMinutes = (sign == '-' ? -1 : 1) * (hours * 60 + minutes);
        } else {
            return std::nullopt;
        }
        // Z may be followed by a redundant 00'00'.
        if (sign == 'Z' && Text.substr(at) != "" && Text.substr(at) != "00'00'" &&
            Text.substr(at) != "00'00") {
            return std::nullopt;
        }
        if (sign != 'Z' && at != Text.size()) {
            return std::nullopt;
        }
    }
    // ReadNumber checks only digits, so values such as month 13 are caught here, once all fields
    // are known.
    if (!Exists(date)) {
        return std::nullopt;
    }
    return date;
}

// Writes the fields as they stand, without checking them. A four-digit year takes 16 characters of
// the buffer before the offset is appended.
std::string TPdfDate::PdfText() const {
    char text[32];
    std::snprintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02d", Year, Month, Day, Hour, Minute,
                  Second);
    return text + Offset(*this, true);
}

// The offset is only appended, never added to the time: 09:30 with an offset of 60 is written as
// 09:30:00+01:00.
std::string TPdfDate::XmpText() const {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", Year, Month, Day, Hour,
                  Minute, Second);
    return text + Offset(*this, false);
}

}  // namespace vantor::pdf
