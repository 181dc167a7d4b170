/*
 * Turns wall clocks into text and converts between them and absolute dates. Zone identifiers are
 * resolved through Platform::TimeZone, and an unknown one gives none instead of an error. The
 * longer string() formats the clock first and then appends what zoneLabel() finds, which is a zone
 * abbreviation if it fits the offset and offsetLabel()'s numeric form otherwise. The sole state
 * involved is the machine's current zone, held by the platform layer.
 */
#include "Shared/CaptureDate/CaptureDateFormat.h"

#include <cstdio>

#include "Platform/Foundation/DateText.h"
#include "Platform/Foundation/TimeZone.h"

namespace Shared {
namespace {

Platform::DateStyle platformStyle(CaptureDateFormat::Style s) {
    switch (s) {
    case CaptureDateFormat::Style::none:
        return Platform::DateStyle::none;
    case CaptureDateFormat::Style::shortStyle:
        return Platform::DateStyle::shortStyle;
    case CaptureDateFormat::Style::medium:
        return Platform::DateStyle::medium;
    case CaptureDateFormat::Style::longStyle:
        return Platform::DateStyle::longStyle;
    case CaptureDateFormat::Style::full:
        return Platform::DateStyle::full;
    }
    // Reached only by a value outside the enumerators.
    return Platform::DateStyle::none;
}

Platform::Date addSeconds(Platform::Date d, std::int64_t s) {
    return d + std::chrono::seconds(s);
}

} // namespace

std::optional<std::int32_t> CaptureDateFormat::zoneOffset(const std::string& zoneID, Platform::Date instant) {
    auto zone = Platform::TimeZone::named(zoneID);
    if (!zone)
        return std::nullopt;
    return zone->secondsFromGMT(instant);
}

// Takes a local reading, not an instant. Near a daylight-saving change the two can give different
// offsets, so this must not be swapped with zoneOffset().
std::optional<std::int32_t> CaptureDateFormat::zoneOffsetAtWallClock(const std::string& zoneID,
                                                                     Platform::Date w) {
    auto zone = Platform::TimeZone::named(zoneID);
    if (!zone)
        return std::nullopt;
    return zone->secondsFromGMTAtWallClock(w);
}

std::string CaptureDateFormat::offsetLabel(std::int64_t k) {
    if (k == 0)
        return "UTC";
    std::string sign = k > 0 ? "+" : "-";
    if (k < 0)
        k = -k;
    auto h = k / 3600;
    // Whole hours need no minutes: 7200 gives "UTC+2". For -12600 the hours are 3 and 210 - 180
    // leaves 30, hence "UTC-3:30". Seconds below a minute are ignored.
    if (k / 60 == h * 60)
        return "UTC" + sign + std::to_string(h);
    char buf[96];
    std::snprintf(buf, sizeof buf, "UTC%s%lld:%02lld", sign.c_str(), static_cast<long long>(h),
                  static_cast<long long>(k / 60 - h * 60));
    return buf;
}

// None only if there is neither an offset nor a known zone. A given offset takes precedence over
// the zone's own.
std::optional<std::string> CaptureDateFormat::zoneLabel(Platform::Date w, std::optional<std::int32_t> o,
                                                        const std::optional<std::string>& zoneID,
                                                        const std::string& locale) {
    auto zone = zoneID ? Platform::TimeZone::named(*zoneID) : std::nullopt;
    if (!o) {
        if (!zone)
            return std::nullopt;
        o = zone->secondsFromGMTAtWallClock(w);
    }
    if (zone) {
        // Local time minus the offset east of UTC gives the instant, which decides between winter
        // and summer abbreviations.
        auto instant = addSeconds(w, -*o);
        auto text = zone->shortName(instant, locale);
        // The abbreviation must match the offset shown. A Paris summer clock stored with 3600 gets
        // "UTC+1", since the zone itself says 7200 then. Names starting with GMT or UTC also go to
        // offsetLabel(), so that offsets are written in one style.
        if (!text.empty() && text.rfind("GMT", 0) != 0 && text.rfind("UTC", 0) != 0 &&
            zone->secondsFromGMT(instant) == *o)
            return text;
    }
    return offsetLabel(*o);
}

std::string CaptureDateFormat::string(Platform::Date wallClock, Style date, Style time,
                                      const std::string& locale) {
    return Platform::DateText::format(wallClock, platformStyle(date), platformStyle(time),
                                      Platform::TimeZone::utc(), locale);
}

std::string CaptureDateFormat::string(Platform::Date wallClock, std::optional<std::int32_t> offset,
                                      const std::optional<std::string>& zoneID, Style date, Style time,
                                      const std::string& locale) {
    auto text = string(wallClock, date, time, locale);
    // Without a label the text ends after the date, with no empty parentheses.
    if (auto label = zoneLabel(wallClock, offset, zoneID, locale))
        text += " (" + *label + ")";
    return text;
}

// At an offset of 7200, 10:00 UTC becomes a clock reading 12:00.
Platform::Date CaptureDateFormat::wallClock(Platform::Date absolute) {
    return addSeconds(absolute, Platform::TimeZone::current().secondsFromGMT(absolute));
}

// The instant is not known yet, so the offset is looked up by wall clock. In an autumn hour that
// occurs twice, two instants share one reading and only one of them can come back.
Platform::Date CaptureDateFormat::absolute(Platform::Date w) {
    return addSeconds(w, -Platform::TimeZone::current().secondsFromGMTAtWallClock(w));
}

void CaptureDateFormat::setCurrentTimeZoneForTesting(const std::string& zoneID) {
    Platform::TimeZone::setCurrentForTesting(zoneID);
}

std::string CaptureDateFormat::currentTimeZoneID() {
    return Platform::TimeZone::current().identifier();
}

} // namespace Shared
