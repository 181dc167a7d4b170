#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/Date.h"

namespace Core {

// A time zone: the user's current one, UTC, or a fixed offset from GMT.
struct TimeZone {
    enum class Kind { current, utc, fixedOffset };
    Kind kind = Kind::current;
    int offsetSeconds = 0;
    static TimeZone current() { return {}; }
    static TimeZone utc() { return {Kind::utc, 0}; }
    static TimeZone gmtOffset(int seconds) { return {Kind::fixedOffset, seconds}; }
    // The zone's identifier ("Europe/Paris", "UTC", "GMT+0200").
    std::string identifier() const;
    int secondsFromGMT(Platform::Date at) const;
    std::string abbreviation(Platform::Date at) const;
};

// Formats and parses dates with a fixed pattern in the "en_US_POSIX" manner:
// yyyy MM dd HH hh mm ss S… a Z ZZZZZ XXX VV zz and 'quoted' literals.
class DateFormatter {
public:
    DateFormatter(std::string format, TimeZone timeZone = TimeZone::current())
        : format_(std::move(format)), zone_(timeZone) {}
    const std::string& dateFormat() const { return format_; }
    const TimeZone& timeZone() const { return zone_; }
    std::string string(Platform::Date from) const;
    // The whole text must match the pattern; an offset in the text wins over the formatter's zone.
    std::optional<Platform::Date> date(const std::string& from) const;

private:
    std::string format_;
    TimeZone zone_;
};

} // namespace Core
