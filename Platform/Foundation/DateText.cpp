#include "Platform/Foundation/DateText.h"

#include <cmath>

#include "Platform/Foundation/TimeZoneICU.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace Platform {
namespace {

// Whole microseconds are exact in a double, so milliseconds never round down.
UDate toUDate(Date date) {
    using namespace std::chrono;
    return double(duration_cast<microseconds>(date.time_since_epoch()).count()) / 1000.0;
}

icu::Locale localeNamed(const std::string& name) {
    return name.empty() ? icu::Locale::getDefault() : icu::Locale(name.c_str());
}

icu::DateFormat::EStyle icuStyle(DateStyle style) {
    switch (style) {
    case DateStyle::none:
        return icu::DateFormat::kNone;
    case DateStyle::shortStyle:
        return icu::DateFormat::kShort;
    case DateStyle::medium:
        return icu::DateFormat::kMedium;
    case DateStyle::longStyle:
        return icu::DateFormat::kLong;
    case DateStyle::full:
        return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

std::unique_ptr<icu::SimpleDateFormat> patternFormat(const std::string& pattern, const TimeZone& zone,
                                                     const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                          localeNamed(locale), status);
    if (U_FAILURE(status))
        return nullptr;
    format->setTimeZone(icuZone(zone));
    return format;
}

std::string text(const icu::DateFormat& format, Date date) {
    icu::UnicodeString out;
    format.format(toUDate(date), out);
    std::string result;
    out.toUTF8String(result);
    return result;
}

} // namespace

namespace DateText {

std::string format(Date date, const std::string& pattern, const TimeZone& zone, const std::string& locale) {
    auto format = patternFormat(pattern, zone, locale);
    return format ? text(*format, date) : std::string();
}

std::string format(Date date, DateStyle dateStyle, DateStyle timeStyle, const TimeZone& zone,
                   const std::string& locale) {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icuStyle(dateStyle), icuStyle(timeStyle), localeNamed(locale)));
    if (!format)
        return {};
    format->setTimeZone(icuZone(zone));
    return text(*format, date);
}

std::optional<Date> parse(const std::string& textToParse, const std::string& pattern, const TimeZone& zone,
                          const std::string& locale) {
    auto format = patternFormat(pattern, zone, locale);
    if (!format)
        return std::nullopt;
    format->setLenient(false);
    auto input = icu::UnicodeString::fromUTF8(textToParse);
    icu::ParsePosition position(0);
    UDate millis = format->parse(input, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length())
        return std::nullopt;
    // Whole milliseconds, saturated like every interval that a Date cannot hold.
    return dateWithTimeIntervalSince1970(std::nearbyint(millis) / 1000.0);
}

bool uses24HourClock(const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(localeNamed(locale), status));
    if (U_FAILURE(status) || !generator)
        return true;
    // "j" asks for the locale's own hour: H or k on a 24-hour clock.
    auto pattern = generator->getBestPattern(icu::UnicodeString(u"j"), status);
    if (U_FAILURE(status))
        return true;
    return pattern.indexOf(u'H') >= 0 || pattern.indexOf(u'k') >= 0;
}

} // namespace DateText

} // namespace Platform
