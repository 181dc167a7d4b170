#include "Shared/CaptureDate/CaptureDateFormat.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <memory>
#include <mutex>

namespace Shared {
namespace {

std::mutex& zoneMutex() {
    static std::mutex m;
    return m;
}
std::string& zoneOverride() {
    static std::string id;
    return id;
}

UDate toUDate(Platform::Date d) {
    return Platform::timeIntervalSince1970(d) * 1000.0;
}

std::unique_ptr<icu::TimeZone> zoneNamed(const std::string& id) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
    icu::UnicodeString unknown("Etc/Unknown");
    icu::UnicodeString got;
    if (!zone || zone->getID(got) == unknown)
        return nullptr;
    return zone;
}

std::optional<std::int32_t> offsetAt(const icu::TimeZone& zone, Platform::Date instant) {
    std::int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone.getOffset(toUDate(instant), false, raw, dst, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return (raw + dst) / 1000;
}

std::unique_ptr<icu::TimeZone> currentZone() {
    std::string id;
    {
        std::lock_guard lock(zoneMutex());
        id = zoneOverride();
    }
    if (!id.empty())
        if (auto z = zoneNamed(id))
            return z;
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
}

icu::Locale localeFor(const std::string& name) {
    return name.empty() ? icu::Locale::getDefault() : icu::Locale(name.c_str());
}

icu::DateFormat::EStyle icuStyle(CaptureDateFormat::Style s) {
    switch (s) {
    case CaptureDateFormat::Style::none:
        return icu::DateFormat::kNone;
    case CaptureDateFormat::Style::shortStyle:
        return icu::DateFormat::kShort;
    case CaptureDateFormat::Style::medium:
        return icu::DateFormat::kMedium;
    case CaptureDateFormat::Style::longStyle:
        return icu::DateFormat::kLong;
    case CaptureDateFormat::Style::full:
        return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

Platform::Date addSeconds(Platform::Date d, std::int64_t s) {
    return d + std::chrono::seconds(s);
}

} // namespace

std::optional<std::int32_t> CaptureDateFormat::zoneOffset(const std::string& zoneID, Platform::Date instant) {
    auto zone = zoneNamed(zoneID);
    if (!zone)
        return std::nullopt;
    return offsetAt(*zone, instant);
}

std::optional<std::int32_t> CaptureDateFormat::zoneOffsetAtWallClock(const std::string& zoneID,
                                                                     Platform::Date w) {
    auto zone = zoneNamed(zoneID);
    if (!zone)
        return std::nullopt;
    auto d = offsetAt(*zone, w);
    if (!d)
        return std::nullopt;
    return offsetAt(*zone, addSeconds(w, -*d));
}

std::string CaptureDateFormat::offsetLabel(std::int64_t k) {
    if (k == 0)
        return "UTC";
    std::string sign = k > 0 ? "+" : "-";
    if (k < 0)
        k = -k;
    auto h = k / 3600;
    if (k / 60 == h * 60)
        return "UTC" + sign + std::to_string(h);
    char buf[96];
    std::snprintf(buf, sizeof buf, "UTC%s%lld:%02lld", sign.c_str(), static_cast<long long>(h),
                  static_cast<long long>(k / 60 - h * 60));
    return buf;
}

std::optional<std::string> CaptureDateFormat::zoneLabel(Platform::Date w, std::optional<std::int32_t> o,
                                                        const std::optional<std::string>& zoneID,
                                                        const std::string& locale) {
    std::unique_ptr<icu::TimeZone> zone = zoneID ? zoneNamed(*zoneID) : nullptr;
    if (!o) {
        if (!zone)
            return std::nullopt;
        auto d = offsetAt(*zone, w);
        if (!d)
            return std::nullopt;
        o = offsetAt(*zone, addSeconds(w, -*d));
        if (!o)
            return std::nullopt;
    }
    if (zone) {
        auto instant = addSeconds(w, -*o);
        UErrorCode status = U_ZERO_ERROR;
        bool dst = zone->inDaylightTime(toUDate(instant), status);
        icu::UnicodeString name;
        zone->getDisplayName(dst, icu::TimeZone::SHORT, localeFor(locale), name);
        std::string text;
        name.toUTF8String(text);
        if (U_SUCCESS(status) && !text.empty() && text.rfind("GMT", 0) != 0 && text.rfind("UTC", 0) != 0 &&
            offsetAt(*zone, instant) == o)
            return text;
    }
    return offsetLabel(*o);
}

std::string CaptureDateFormat::string(Platform::Date wallClock, Style date, Style time,
                                      const std::string& locale) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icuStyle(date), icuStyle(time), localeFor(locale)));
    if (!format)
        return {};
    format->adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
    icu::UnicodeString out;
    format->format(toUDate(wallClock), out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

std::string CaptureDateFormat::string(Platform::Date wallClock, std::optional<std::int32_t> offset,
                                      const std::optional<std::string>& zoneID, Style date, Style time,
                                      const std::string& locale) {
    auto text = string(wallClock, date, time, locale);
    if (auto label = zoneLabel(wallClock, offset, zoneID, locale))
        text += " (" + *label + ")";
    return text;
}

Platform::Date CaptureDateFormat::wallClock(Platform::Date absolute) {
    auto zone = currentZone();
    return addSeconds(absolute, offsetAt(*zone, absolute).value_or(0));
}

Platform::Date CaptureDateFormat::absolute(Platform::Date w) {
    auto zone = currentZone();
    auto b = offsetAt(*zone, w).value_or(0);
    auto c = offsetAt(*zone, addSeconds(w, -b)).value_or(0);
    return addSeconds(w, -c);
}

void CaptureDateFormat::setCurrentTimeZoneForTesting(const std::string& zoneID) {
    std::lock_guard lock(zoneMutex());
    zoneOverride() = zoneID;
}

std::string CaptureDateFormat::currentTimeZoneID() {
    auto zone = currentZone();
    icu::UnicodeString id;
    zone->getID(id);
    std::string text;
    id.toUTF8String(text);
    return text;
}

} // namespace Shared
