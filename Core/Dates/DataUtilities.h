/*
 * Declares the shared date helpers and two small value types for them. The formatter accessors
 * return references to shared constant objects, while meridiemFormatter() builds a new one for
 * each call because its pattern and zone depend on the arguments.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Core/Dates/DateFormatter.h"
#include "Platform/Dispatch/DispatchQueue.h"

namespace Core {

// A day and a number of items; ordered by count alone.
struct CountOnDate {
    Platform::Date date;
    std::int64_t count = 0;
    // Compares the date as well as the count, unlike the ordering operators. Two different days
    // with a count of 3 are unequal, neither is less, and both <= and >= hold.
    friend bool operator==(const CountOnDate&, const CountOnDate&) = default;
    friend bool operator<(const CountOnDate& a, const CountOnDate& b) { return a.count < b.count; }
    friend bool operator>(const CountOnDate& a, const CountOnDate& b) { return a.count > b.count; }
    friend bool operator<=(const CountOnDate& a, const CountOnDate& b) { return a.count <= b.count; }
    friend bool operator>=(const CountOnDate& a, const CountOnDate& b) { return a.count >= b.count; }
    std::string debugDescription() const;
};

// The calendar, zone and locale dates are read in.
struct DateRegion {
    TimeZone timeZone;
    // Taken from the environment as it stands, or "en_US_POSIX" if none is set.
    std::string localeIdentifier;
};

// Shared date formatters in the text forms other applications store.
struct DataUtilities {
    static const DateFormatter& meridiemUTCFormatter();
    static const DateFormatter& exifFormatter();
    static const DateFormatter& exifMillisecondsUTCFormatter();
    static const DateFormatter& exifZonedFormatter();
    static const DateFormatter& compactZonedFormatter();
    static const DateFormatter& xmpFormatter();
    static const DateFormatter& isoZonedFormatter();
    static const DateFormatter& isoLocalFormatter();
    static const Platform::DispatchQueue& xmpStringQueue();
    static const DateRegion& currentRegion();
    static const std::vector<std::string>& isoParseFormats();

    // Returns nullopt when none of isoParseFormats() matches the whole text.
    static std::optional<Platform::Date> date(const std::string& fromISOText);
    static std::string xmpString(Platform::Date from);
    static DateFormatter meridiemFormatter(std::optional<TimeZone> timeZone, bool useZoneIdentifier);
    // Multiplies before dividing; 180 gives pi.
    static double degreesToRadians(double x) { return x * 3.141592653589793 / 180; }
    static double radiansToDegrees(double x) { return x * 180 / 3.141592653589793; }
};

} // namespace Core
