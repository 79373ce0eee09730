// SPDX-License-Identifier: Apache-2.0
// A document's dates as the PDF's information dictionary writes them (D:20240131093000+01'00')
// and as its XMP metadata does (2024-01-31T09:30:00+01:00): one instant, with the offset it
// was written with, in both forms. (C++17: included by sources that include qpdf's headers.)
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantor::pdf {

struct TPdfDate {
    std::int32_t Year = 1970;
    std::int32_t Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0;
    // The offset from UTC in minutes (east positive); none when the date gives no zone.
    std::optional<std::int32_t> OffsetMinutes;

    // The UTC date of `Time`, with the offset 0 (written Z).
    static TPdfDate FromTime(std::chrono::system_clock::time_point Time);
    // A PDF date: "D:" (optional) and the year, then each later field optional (month, day,
    // hour, minute, second, and Z or +HH'mm' or -HH'mm', the apostrophes optional). None for
    // text that is not one or names a day or time that does not exist.
    static std::optional<TPdfDate> Parse(std::string_view Text);

    // Every field written: D:YYYYMMDDHHmmSS and Z, +HH'mm' or nothing.
    std::string PdfText() const;
    // The same instant as XMP writes it: YYYY-MM-DDThh:mm:ss and Z, +hh:mm or nothing.
    std::string XmpText() const;
};

}  // namespace vantor::pdf
