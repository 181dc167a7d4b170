/*
 * Builds the shared date formatters and the ISO and XMP conversions on top of them. Each shared
 * object is a function-local static, created on first use and kept until the program ends.
 * Formatters without a zone argument follow the current zone, so the same date can give different
 * text on another machine.
 */
#include "Core/Dates/DataUtilities.h"

#include <clocale>
#include <cstdlib>

namespace Core {

// The pattern has no zone field, so the "Z" is added by hand; it is right only because the
// formatter works in UTC.
std::string CountOnDate::debugDescription() const {
    static const DateFormatter gmt("yyyy-MM-dd'T'HH:mm:ss.SSS", TimeZone::utc());
    return "Count: " + std::to_string(count) + " onDate: " + gmt.string(date) + "Z";
}

const DateFormatter& DataUtilities::meridiemUTCFormatter() {
    static const DateFormatter f("yyyy-MM-dd' @ 'hh:mm:ss a", TimeZone::gmtOffset(0));
    return f;
}
const DateFormatter& DataUtilities::exifFormatter() {
    static const DateFormatter f("yyyy:MM:dd HH:mm:ss");
    return f;
}
const DateFormatter& DataUtilities::exifMillisecondsUTCFormatter() {
    static const DateFormatter f("yyyy:MM:dd HH:mm:ss.SSS", TimeZone::utc());
    return f;
}
const DateFormatter& DataUtilities::exifZonedFormatter() {
    static const DateFormatter f("yyyy:MM:dd HH:mm:ss.SSSXXX");
    return f;
}
const DateFormatter& DataUtilities::compactZonedFormatter() {
    static const DateFormatter f("yyyyMMdd'T'HHmmssZ");
    return f;
}
const DateFormatter& DataUtilities::xmpFormatter() {
    static const DateFormatter f("yyyy-MM-dd'T'HH:mm:ss");
    return f;
}
const DateFormatter& DataUtilities::isoZonedFormatter() {
    static const DateFormatter f("yyyy-MM-dd'T'HH:mm:ssZZZZZ");
    return f;
}
const DateFormatter& DataUtilities::isoLocalFormatter() {
    static const DateFormatter f("yyyy-MM-dd'T'HH:mm:ss");
    return f;
}

const Platform::DispatchQueue& DataUtilities::xmpStringQueue() {
    static const Platform::DispatchQueue queue("xmpStringQueue");
    return queue;
}

const DateRegion& DataUtilities::currentRegion() {
    static const DateRegion region = [] {
        const char* locale = std::getenv("LC_ALL");
        // An empty variable counts as unset. LC_ALL goes before LANG, and the result is kept for
        // later calls.
        if (!locale || !*locale)
            locale = std::getenv("LANG");
        return DateRegion{TimeZone::current(), locale && *locale ? locale : "en_US_POSIX"};
    }();
    return region;
}

// Fractions must have exactly four digits to match here.
const std::vector<std::string>& DataUtilities::isoParseFormats() {
    static const std::vector<std::string> formats{"yyyy-MM-dd'T'HH:mm:ss", "yyyy-MM-dd'T'HH:mm:ss.SSSS",
                                                  "yyyy-MM-dd'T'HH:mm:ssZZZZZ",
                                                  "yyyy-MM-dd'T'HH:mm:ss.SSSSZZZZZ"};
    return formats;
}

// Tries the formats in order; the first that matches the whole text wins. "2024-05-01T10:00:00Z"
// fails the first two and matches the third. Text without an offset is read in the current zone.
std::optional<Platform::Date> DataUtilities::date(const std::string& text) {
    for (const auto& format : isoParseFormats())
        if (auto d = DateFormatter(format, currentRegion().timeZone).date(text))
            return d;
    return std::nullopt;
}

std::string DataUtilities::xmpString(Platform::Date from) {
    const auto& queue = xmpStringQueue();
    // Called from the queue itself, the formatting simply runs here.
    if (queue.isCurrent())
        return xmpFormatter().string(from);
    return queue.sync([&] { return xmpFormatter().string(from); });
}

// For output only: DateFormatter::date() has no case for VV or zz and returns nullopt.
DateFormatter DataUtilities::meridiemFormatter(std::optional<TimeZone> timeZone, bool useZoneIdentifier) {
    return DateFormatter(useZoneIdentifier ? "yyyy-MM-dd'T'hh:mm:ss a VV" : "yyyy-MM-dd'T'hh:mm:ss a zz",
                         timeZone.value_or(TimeZone::current()));
}

} // namespace Core
