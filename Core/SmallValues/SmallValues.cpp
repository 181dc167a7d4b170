/*
 * Stateless helpers for numbers, dates and short texts, apart from the clock style, which is read
 * once and kept. Input outside a helper's range is answered with an empty optional, an empty text
 * or the unchanged value instead of an error.
 */
#include "Core/SmallValues/SmallValues.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Platform/Foundation/DateText.h"
#include "Platform/Foundation/TimeZone.h"

namespace Core::SmallValues {

int decimalDigitCount(std::int64_t v) {
    int n = 1;
    // Testing both signs avoids negating the value, which would overflow for the smallest integer.
    // The sign is not counted: -999 gives 3, and 0 gives 1.
    while (v <= -10 || v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

// Counts the digits that divide the number, repeats included: 1012 gives 3, for 2, 1 and 1, as
// zeros are skipped. The magnitude is unsigned so that the smallest integer fits.
int dividingDigitCount(std::int64_t value) {
    int count = 0;
    std::uint64_t magnitude = value < 0 ? std::uint64_t(0) - std::uint64_t(value) : std::uint64_t(value);
    for (std::uint64_t rest = magnitude; rest > 0; rest /= 10) {
        std::uint64_t digit = rest % 10;
        if (digit != 0 && magnitude % digit == 0)
            ++count;
    }
    return count;
}

std::optional<std::int32_t> exactInt32(std::int64_t v) {
    if (v < INT32_MIN || v > INT32_MAX)
        return std::nullopt;
    return std::int32_t(v);
}
std::optional<std::uint64_t> exactUInt64(std::int64_t v) {
    if (v < 0)
        return std::nullopt;
    return std::uint64_t(v);
}
std::optional<std::uint32_t> exactUInt32(std::uint64_t v) {
    if (v > UINT32_MAX)
        return std::nullopt;
    return std::uint32_t(v);
}
std::optional<std::int32_t> exactInt32(std::uint64_t v) {
    if (v > std::uint64_t(INT32_MAX))
        return std::nullopt;
    return std::int32_t(v);
}

double clamped(double value, double lower, double upper) {
    // Bounds that are equal, reversed or NaN leave the value unclamped.
    if (!(lower < upper))
        return value;
    return std::min(std::max(value, lower), upper);
}

// Solves a : b = c : x, so (4, 10, 2) gives 5; a zero a returns c instead of dividing by it.
double proportion(double a, double b, double c) {
    return a == 0 ? c : c * b / a;
}

// Linear and not clamped: from 0..10 to 0..100, 5 becomes 50 and 15 becomes 150. An empty source
// range returns e as it is.
double mapped(double e, std::pair<double, double> from, std::pair<double, double> to) {
    double span = from.second - from.first;
    if (span == 0)
        return e;
    return to.first + (to.second - to.first) * (e - from.first) / span;
}

// Compares rounded values, not the distance: with one decimal 0.06 equals 0.14 (both 0.1), but
// 0.14 differs from 0.16.
bool isEqual(double a, double b, int decimals) {
    double scale = std::pow(10.0, decimals);
    return std::round(a * scale) / scale == std::round(b * scale) / scale;
}

bool isAlmostEqual(double a, double b, double tolerance) {
    // The small constant absorbs rounding noise, so 0.1 + 0.2 matches 0.3 even with a tolerance of
    // 0.
    return std::fabs(a - b) <= std::fabs(tolerance) + 4.440892098500626e-16;
}

std::string text(double value, int fractionDigits) {
    if (!std::isfinite(value) || fractionDigits < 0 || fractionDigits > 20)
        return "";
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%.*f", fractionDigits, value);
    return buffer;
}

// The offset is looked up for the given date, so summer and winter time can differ.
static long utcOffsetSeconds(Platform::Date date) {
    return Platform::TimeZone::current().secondsFromGMT(date);
}

Platform::Date shiftedFromLocalToUTC(Platform::Date date) {
    return date - std::chrono::seconds(utcOffsetSeconds(date));
}
Platform::Date shiftedFromUTCToLocal(Platform::Date date) {
    return date + std::chrono::seconds(utcOffsetSeconds(date));
}

Platform::Date truncatedToMilliseconds(Platform::Date date) {
    // duration_cast truncates toward zero, as the seconds-since-1970 rule asks
    auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch());
    return Platform::Date(std::chrono::duration_cast<Platform::Date::duration>(whole));
}

// Dates before 1970 move forward: -1.5 s becomes -1 s, whereas a floor would give -2 s.
Platform::Date truncatedToSeconds(Platform::Date date) {
    auto since = date.time_since_epoch();
    auto whole = std::chrono::duration_cast<std::chrono::seconds>(since); // truncates toward zero
    return Platform::Date(std::chrono::duration_cast<Platform::Date::duration>(whole));
}

bool uses24HourClock(const std::string& localeIdentifier) {
    return Platform::DateText::uses24HourClock(localeIdentifier);
}

bool uses24HourClock() {
    // Read once: the locale of a run does not change, and asking the C library
    // again would mean setting the process-wide locale from any thread.
    static const bool value = Platform::DateText::uses24HourClock({});
    return value;
}

std::pair<std::string, std::string> countAndUnit(std::int64_t bytes) {
    static const char* units[] = {"bytes", "KB", "MB", "GB", "TB", "PB"};
    if (std::llabs(bytes) < 1000)
        return {std::to_string(bytes), bytes == 1 ? "byte" : "bytes"};
    double value = double(bytes);
    int unit = 0;
    // Steps are decimal: 1,500,000 goes to 1500, then 1.5, and reads "1.5" "MB". The unit limit
    // keeps larger counts in PB.
    while (std::fabs(value) >= 1000 && unit < 5) {
        value /= 1000;
        ++unit;
    }
    char buffer[64];
    // Decimals start at MB; KB counts are rounded to whole numbers.
    std::snprintf(buffer, sizeof buffer, unit >= 2 ? "%.1f" : "%.0f", value);
    return {buffer, units[unit]};
}

std::string prettyLogText(const std::string& title, const std::vector<std::string>& content) {
    // The leading line break puts the frame on a line of its own, below whatever the logger prints
    // first.
    std::string out = "\n" + std::string(41, '=') + "\n" + title + "\n" + std::string(41, '-');
    for (const auto& line : content)
        out += "\n" + line;
    return out + "\n" + std::string(41, '=');
}

void prettyLog(Platform::Logger& logger, Platform::LogLevel level, const std::string& title,
               const std::vector<std::string>& content) {
    logger.logMessage(level, prettyLogText(title, content));
}

} // namespace Core::SmallValues
