#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

// Microseconds since 1970 in UTC: about 292,000 years either side, so every
// calendar date a catalog can hold (years 1 to 10000 and beyond) is exact.
// system_clock's own nanoseconds would end in 2262.
using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;
using TimeInterval = double; // seconds

// The current time, to the microsecond.
inline Date now() {
    return std::chrono::floor<Date::duration>(std::chrono::system_clock::now());
}

// 2001-01-01 00:00:00 UTC, the reference date of stored time intervals.
Date referenceDate();
// Seconds between 1970-01-01 and the reference date.
inline constexpr TimeInterval kTimeIntervalBetween1970AndReferenceDate = 978307200.0;

// The intervals are rounded to the microsecond. One beyond what a Date holds
// answers Date::max() (or Date::min() when negative); NaN answers Date::max(),
// which the year rule of catalog dates keeps as absent.
TimeInterval timeIntervalSinceReferenceDate(Date date);
Date dateWithTimeIntervalSinceReferenceDate(TimeInterval seconds);
TimeInterval timeIntervalSince1970(Date date);
Date dateWithTimeIntervalSince1970(TimeInterval seconds);

// The calendar fields of a date in some zone (see TimeZone.h).
struct LocalDateTime {
    int year = 1970;
    int month = 1; // 1...12
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    long nanosecond = 0;
    friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// The proleptic Gregorian fields of a date in UTC, right over the whole range
// of Date (year 0 is 1 BC, and so on).
LocalDateTime utcDateTime(Date date);

// "yyyy-MM-dd HH:mm:ss.SSS" in UTC: the text form of dates in the databases.
std::string databaseDateString(Date date);
// Parses "yyyy-MM-dd HH:mm:ss[.fraction]", also with 'T' between date and
// time and a trailing 'Z', and "yyyy-MM-dd" alone; always UTC.
std::optional<Date> dateFromDatabaseString(std::string_view text);

// "yyyy-MM-ddTHH:mm:ssZ" (with ".SSS" when withFractionalSeconds) in UTC.
std::string iso8601String(Date date, bool withFractionalSeconds = false);
// Parses ISO 8601 date-times with 'Z' or a "+HH:MM"/"-HHMM" offset.
std::optional<Date> dateFromISO8601(std::string_view text);

} // namespace Platform
