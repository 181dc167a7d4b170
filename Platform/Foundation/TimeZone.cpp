#include "Platform/Foundation/TimeZone.h"

#include "Platform/Foundation/TimeZoneICU.h"

#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace Platform {
namespace {

std::mutex& overrideMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& overrideID() {
    static std::string id;
    return id;
}

// Whole microseconds are exact in a double, so milliseconds never round down.
UDate toUDate(Date date) {
    using namespace std::chrono;
    return double(duration_cast<microseconds>(date.time_since_epoch()).count()) / 1000.0;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::unique_ptr<icu::TimeZone> zoneNamed(const std::string& id) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
    icu::UnicodeString got;
    if (!zone || zone->getID(got) == icu::UnicodeString("Etc/Unknown"))
        return nullptr;
    return zone;
}

std::shared_ptr<const TimeZone::Implementation> wrap(std::unique_ptr<icu::TimeZone> zone) {
    return std::make_shared<const TimeZone::Implementation>(TimeZone::Implementation{std::move(zone)});
}

std::string gmtOffsetID(int seconds) {
    int magnitude = std::abs(seconds);
    char text[16];
    std::snprintf(text, sizeof text, "GMT%c%02d%02d", seconds < 0 ? '-' : '+', magnitude / 3600,
                  (magnitude / 60) % 60);
    return text;
}

} // namespace

TimeZone TimeZone::current() {
    std::string id;
    {
        std::lock_guard lock(overrideMutex());
        id = overrideID();
    }
    if (!id.empty())
        if (auto zone = zoneNamed(id))
            return TimeZone(wrap(std::move(zone)));
    // Detecting the host's zone may search the zone files, so the answer is
    // kept until $TZ changes.
    static std::mutex mutex;
    static std::optional<std::string> detectedFor;
    static std::shared_ptr<const Implementation> detected;
    const char* tz = std::getenv("TZ");
    std::optional<std::string> key = tz ? std::optional<std::string>(tz) : std::nullopt;
    std::lock_guard lock(mutex);
    if (!detected || key != detectedFor) {
        std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
        icu::UnicodeString got;
        if (!host || host->getID(got) == icu::UnicodeString("Etc/Unknown"))
            host.reset(icu::TimeZone::createTimeZone("UTC"));
        detected = wrap(std::move(host));
        detectedFor = key;
    }
    return TimeZone(detected);
}

TimeZone TimeZone::utc() {
    static const auto zone = wrap(std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone("UTC")));
    return TimeZone(zone);
}

TimeZone TimeZone::gmtOffset(int seconds) {
    return TimeZone(wrap(std::make_unique<icu::SimpleTimeZone>(
        seconds * 1000, icu::UnicodeString::fromUTF8(gmtOffsetID(seconds)))));
}

std::optional<TimeZone> TimeZone::named(const std::string& identifier) {
    if (auto zone = zoneNamed(identifier))
        return TimeZone(wrap(std::move(zone)));
    return std::nullopt;
}

std::string TimeZone::identifier() const {
    icu::UnicodeString id;
    zone_->zone->getID(id);
    return utf8(id);
}

int TimeZone::secondsFromGMT(Date at) const {
    std::int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone_->zone->getOffset(toUDate(at), false, raw, dst, status);
    return U_FAILURE(status) ? 0 : (raw + dst) / 1000;
}

int TimeZone::secondsFromGMTAtWallClock(Date wallClock) const {
    auto first = secondsFromGMT(wallClock);
    return secondsFromGMT(wallClock - std::chrono::seconds(first));
}

bool TimeZone::isDaylightSavingTime(Date at) const {
    std::int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone_->zone->getOffset(toUDate(at), false, raw, dst, status);
    return U_SUCCESS(status) && dst != 0;
}

std::string TimeZone::shortName(Date at, const std::string& locale) const {
    icu::UnicodeString name;
    zone_->zone->getDisplayName(isDaylightSavingTime(at), icu::TimeZone::SHORT,
                                locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str()),
                                name);
    return utf8(name);
}

void TimeZone::setCurrentForTesting(const std::string& identifier) {
    std::lock_guard lock(overrideMutex());
    overrideID() = identifier;
}

LocalDateTime localDateTime(Date date, const TimeZone& zone) {
    return utcDateTime(date + std::chrono::seconds(zone.secondsFromGMT(date)));
}

Date dateFromLocalDateTime(const LocalDateTime& fields, const TimeZone& zone) {
    using namespace std::chrono;
    // Out-of-range days and times carry over, as timegm does.
    auto day = sys_days{year{fields.year} / month{unsigned(fields.month)} / 1} + days{fields.day - 1};
    // Nanoseconds since 1970 end in 2262, so the fraction is cut to microseconds first.
    Date wallClock = day + hours{fields.hour} + minutes{fields.minute} + seconds{fields.second} +
                     floor<microseconds>(nanoseconds{fields.nanosecond});
    return wallClock - seconds(zone.secondsFromGMTAtWallClock(wallClock));
}

} // namespace Platform
