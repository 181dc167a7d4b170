#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

using Date = std::chrono::system_clock::time_point;
using TimeInterval = double; // seconds

// 2001-01-01 00:00:00 UTC, the reference date of stored time intervals.
Date referenceDate();
// Seconds between 1970-01-01 and the reference date.
inline constexpr TimeInterval kTimeIntervalBetween1970AndReferenceDate = 978307200.0;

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

// The proleptic Gregorian fields of a date in UTC.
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
