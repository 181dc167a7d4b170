#include "Platform/Foundation/Date.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace Platform {

using namespace std::chrono;

namespace {

bool digits(std::string_view s, std::size_t pos, std::size_t count, int& out) {
    if (pos + count > s.size())
        return false;
    int v = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

// Parses "yyyy-MM-dd[(T| )HH:mm[:ss[.f+]]]" and returns the position after it.
std::optional<std::pair<Date, std::size_t>> parseLocal(std::string_view s, bool requireTime) {
    int y, mo, d, h = 0, mi = 0, sec = 0;
    if (!digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
        !digits(s, 8, 2, d))
        return std::nullopt;
    year_month_day ymd{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
    if (!ymd.ok())
        return std::nullopt;
    std::size_t pos = 10;
    microseconds fraction{0};
    if (pos < s.size() && (s[pos] == 'T' || s[pos] == ' ')) {
        ++pos;
        if (!digits(s, pos, 2, h) || pos + 2 >= s.size() || s[pos + 2] != ':' || !digits(s, pos + 3, 2, mi))
            return std::nullopt;
        pos += 5;
        if (pos < s.size() && s[pos] == ':') {
            if (!digits(s, pos + 1, 2, sec))
                return std::nullopt;
            pos += 3;
            if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
                ++pos;
                long long value = 0, scale = 1000000;
                std::size_t start = pos;
                while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
                    if (scale > 1) {
                        scale /= 10;
                        value += (s[pos] - '0') * scale;
                    }
                    ++pos;
                }
                if (pos == start)
                    return std::nullopt;
                fraction = microseconds{value};
            }
        }
        if (h > 23 || mi > 59 || sec > 60)
            return std::nullopt;
    } else if (requireTime) {
        return std::nullopt;
    }
    auto tp = sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec} + fraction;
    return std::make_pair(Date{tp}, pos);
}

} // namespace

Date referenceDate() {
    return Date{seconds{978307200}};
}

TimeInterval timeIntervalSince1970(Date date) {
    return duration<double>(date.time_since_epoch()).count();
}

namespace {

// origin + seconds, saturated at the ends of Date; NaN is Date::max().
Date offsetDate(Date origin, TimeInterval seconds) {
    if (std::isnan(seconds))
        return Date::max();
    const double us = std::nearbyint(seconds * 1e6);
    if (!(us < 0x1p63))
        return Date::max();
    if (!(us >= -0x1p63))
        return Date::min();
    Date::rep sum;
    if (__builtin_add_overflow(origin.time_since_epoch().count(), static_cast<Date::rep>(us), &sum))
        return us > 0 ? Date::max() : Date::min();
    return Date{Date::duration{sum}};
}

// Fields of `dayCount` days after 1970-01-01 plus `rest` into the day, in
// 64-bit arithmetic so that every Date has its true year.
LocalDateTime fieldsOf(std::int64_t dayCount, std::int64_t nanosOfDay) {
    const std::int64_t z = dayCount + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    LocalDateTime fields;
    fields.year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
    fields.month = int(month);
    fields.day = int(doy - (153 * mp + 2) / 5 + 1);
    const std::int64_t secondOfDay = nanosOfDay / 1000000000;
    fields.hour = int(secondOfDay / 3600);
    fields.minute = int(secondOfDay / 60 % 60);
    fields.second = int(secondOfDay % 60);
    fields.nanosecond = long(nanosOfDay % 1000000000);
    return fields;
}

// Splits a count of `perDay` units into whole days (floored) and the rest,
// without overflow at the ends of the range.
std::pair<std::int64_t, std::int64_t> splitDays(std::int64_t count, std::int64_t perDay) {
    std::int64_t dayCount = count / perDay, rest = count % perDay;
    if (rest < 0) {
        rest += perDay;
        --dayCount;
    }
    return {dayCount, rest};
}

} // namespace

Date dateWithTimeIntervalSince1970(TimeInterval s) {
    return offsetDate(Date{}, s);
}

TimeInterval timeIntervalSinceReferenceDate(Date date) {
    return duration<double>(date - referenceDate()).count();
}

Date dateWithTimeIntervalSinceReferenceDate(TimeInterval s) {
    return offsetDate(referenceDate(), s);
}

LocalDateTime utcDateTime(Date date) {
    auto [dayCount, rest] = splitDays(date.time_since_epoch().count(), 86400LL * 1000000);
    return fieldsOf(dayCount, rest * 1000);
}

namespace {

// To the nearest millisecond (ties to even, as std::chrono::round).
LocalDateTime millisecondFields(Date date) {
    const std::int64_t us = date.time_since_epoch().count();
    std::int64_t ms = us / 1000, below = us % 1000;
    if (below < 0) {
        below += 1000;
        --ms;
    }
    if (below > 500 || (below == 500 && ms % 2 != 0))
        ++ms;
    auto [dayCount, rest] = splitDays(ms, 86400LL * 1000);
    return fieldsOf(dayCount, rest * 1000000);
}

} // namespace

std::string databaseDateString(Date date) {
    auto p = millisecondFields(date);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour,
                  p.minute, p.second, int(p.nanosecond / 1000000));
    return buf;
}

std::optional<Date> dateFromDatabaseString(std::string_view text) {
    auto parsed = parseLocal(text, false);
    if (!parsed)
        return std::nullopt;
    auto [date, pos] = *parsed;
    if (pos < text.size() && text[pos] == 'Z')
        ++pos;
    if (pos != text.size())
        return std::nullopt;
    return date;
}

std::string iso8601String(Date date, bool withFractionalSeconds) {
    auto p = millisecondFields(date);
    char buf[40];
    if (withFractionalSeconds)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", p.year, p.month, p.day, p.hour,
                      p.minute, p.second, int(p.nanosecond / 1000000));
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", p.year, p.month, p.day, p.hour,
                      p.minute, p.second);
    return buf;
}

std::optional<Date> dateFromISO8601(std::string_view text) {
    auto parsed = parseLocal(text, true);
    if (!parsed)
        return std::nullopt;
    auto [date, pos] = *parsed;
    if (pos == text.size())
        return std::nullopt;
    if (text[pos] == 'Z')
        return pos + 1 == text.size() ? std::optional<Date>(date) : std::nullopt;
    if (text[pos] != '+' && text[pos] != '-')
        return std::nullopt;
    int sign = text[pos] == '+' ? 1 : -1, oh, om = 0;
    if (!digits(text, pos + 1, 2, oh))
        return std::nullopt;
    std::size_t next = pos + 3;
    if (next < text.size() && text[next] == ':')
        ++next;
    if (next < text.size()) {
        if (!digits(text, next, 2, om))
            return std::nullopt;
        next += 2;
    }
    if (next != text.size() || oh > 23 || om > 59)
        return std::nullopt;
    return date - sign * (hours{oh} + minutes{om});
}

} // namespace Platform
