#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Date.h"

namespace Platform {

// A time zone of the tz database (through ICU), UTC or a fixed offset. Copies
// share one immutable zone.
class TimeZone {
public:
    // The machine's zone as it is now ($TZ, else /etc/localtime), or the one a
    // test set.
    static TimeZone current();
    static TimeZone utc();
    // A fixed offset east of GMT; its identifier is "GMT+0200".
    static TimeZone gmtOffset(int seconds);
    // None for an identifier that names no zone.
    static std::optional<TimeZone> named(const std::string& identifier);

    // "Europe/Paris", "UTC", "GMT+0200".
    std::string identifier() const;
    int secondsFromGMT(Date at) const;
    // The offset the zone gives a wall clock (a local time held as a date whose
    // UTC fields are that local time), found in two passes.
    int secondsFromGMTAtWallClock(Date wallClock) const;
    bool isDaylightSavingTime(Date at) const;
    // The zone's short name in a locale ("CEST" in en_GB, "GMT+2" in en_US).
    std::string shortName(Date at, const std::string& locale = "en_US_POSIX") const;

    // Makes current() answer this zone (an empty identifier restores the
    // machine's); for tests.
    static void setCurrentForTesting(const std::string& identifier);

    struct Implementation; // the ICU zone, see TimeZoneICU.h
    const Implementation& implementation() const { return *zone_; }

private:
    explicit TimeZone(std::shared_ptr<const Implementation> zone) : zone_(std::move(zone)) {}
    std::shared_ptr<const Implementation> zone_;
};


LocalDateTime localDateTime(Date date, const TimeZone& zone);
// The date of local calendar fields in a zone, through the zone's offset at
// that wall clock: a time skipped by a daylight change moves forward.
Date dateFromLocalDateTime(const LocalDateTime& fields, const TimeZone& zone);

} // namespace Platform
