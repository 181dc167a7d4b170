#include "Platform/Foundation/Date.h"

#include <cmath>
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
    nanoseconds fraction{0};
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
                long long value = 0, scale = 1000000000;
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
                fraction = nanoseconds{value};
            }
        }
        if (h > 23 || mi > 59 || sec > 60)
            return std::nullopt;
    } else if (requireTime) {
        return std::nullopt;
    }
    auto tp = sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec} + fraction;
    return std::make_pair(time_point_cast<system_clock::duration>(tp), pos);
}

} // namespace

Date referenceDate() {
    return Date{seconds{978307200}};
}

TimeInterval timeIntervalSince1970(Date date) {
    return duration<double>(date.time_since_epoch()).count();
}

Date dateWithTimeIntervalSince1970(TimeInterval s) {
    return Date{round<system_clock::duration>(duration<double>(s))};
}

TimeInterval timeIntervalSinceReferenceDate(Date date) {
    return duration<double>(date - referenceDate()).count();
}

Date dateWithTimeIntervalSinceReferenceDate(TimeInterval s) {
    return referenceDate() + round<system_clock::duration>(duration<double>(s));
}

LocalDateTime utcDateTime(Date date) {
    auto dayPoint = floor<days>(date);
    year_month_day ymd{dayPoint};
    auto rest = duration_cast<nanoseconds>(date - dayPoint);
    LocalDateTime fields;
    fields.year = int(ymd.year());
    fields.month = int(unsigned(ymd.month()));
    fields.day = int(unsigned(ymd.day()));
    fields.hour = int(duration_cast<hours>(rest).count());
    fields.minute = int(duration_cast<minutes>(rest).count() % 60);
    fields.second = int(duration_cast<seconds>(rest).count() % 60);
    fields.nanosecond = long(rest.count() % 1000000000);
    return fields;
}

namespace {

// To the nearest millisecond; floor by days keeps dates before 1970 right.
LocalDateTime millisecondFields(Date date) {
    return utcDateTime(Date(duration_cast<Date::duration>(round<milliseconds>(date.time_since_epoch()))));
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
