#include "CatalogKit/Utils/MetadataDates.h"

#include <cctype>

#include "CatalogKit/Utils/MetadataValues.h"

namespace CatalogKit {

namespace {

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

// Reads exactly `count` digits at `at`.
bool digits(const std::string& text, std::size_t& at, std::size_t count, long& value) {
    if (at + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    at += count;
    return true;
}

// "+hh:mm", "+hhmm" or "Z" at `at`; `colon` is the ZZZZZ form.
bool zone(const std::string& text, std::size_t& at, bool colon, int& seconds) {
    if (at < text.size() && text[at] == 'Z') {
        ++at;
        seconds = 0;
        return true;
    }
    if (at >= text.size() || (text[at] != '+' && text[at] != '-'))
        return false;
    const int sign = text[at] == '-' ? -1 : 1;
    ++at;
    long hours = 0, minutes = 0;
    if (!digits(text, at, 2, hours))
        return false;
    if (colon) {
        if (at >= text.size() || text[at] != ':')
            return false;
        ++at;
    }
    if (!digits(text, at, 2, minutes) || hours > 23 || minutes > 59)
        return false;
    seconds = sign * static_cast<int>(hours * 3600 + minutes * 60);
    return true;
}

} // namespace

FixedDateFormatter::FixedDateFormatter(std::string format, Platform::TimeZone zone)
    : format_(std::move(format)), zone_(std::move(zone)) {}

std::optional<Platform::Date> FixedDateFormatter::date(const std::string& text) const {
    Platform::LocalDateTime fields;
    std::optional<int> offset;
    std::size_t at = 0;
    const auto& f = format_;
    for (std::size_t i = 0; i < f.size();) {
        const char c = f[i];
        if (c == '\'') {
            const auto end = f.find('\'', i + 1);
            const auto literal = f.substr(i + 1, end - i - 1);
            if (text.compare(at, literal.size(), literal) != 0)
                return std::nullopt;
            at += literal.size();
            i = end + 1;
            continue;
        }
        std::size_t run = 1;
        while (i + run < f.size() && f[i + run] == c)
            ++run;
        if (std::isalpha(static_cast<unsigned char>(c))) {
            long value = 0;
            switch (c) {
            case 'y':
                if (!digits(text, at, run == 2 ? 2 : 4, value))
                    return std::nullopt;
                fields.year = static_cast<int>(value);
                break;
            case 'M': if (!digits(text, at, 2, value)) return std::nullopt; fields.month = static_cast<int>(value); break;
            case 'd': if (!digits(text, at, 2, value)) return std::nullopt; fields.day = static_cast<int>(value); break;
            case 'H': if (!digits(text, at, 2, value)) return std::nullopt; fields.hour = static_cast<int>(value); break;
            case 'm': if (!digits(text, at, 2, value)) return std::nullopt; fields.minute = static_cast<int>(value); break;
            case 's': if (!digits(text, at, 2, value)) return std::nullopt; fields.second = static_cast<int>(value); break;
            case 'S': {
                if (!digits(text, at, run, value))
                    return std::nullopt;
                long nanos = value;
                for (std::size_t k = run; k < 9; ++k)
                    nanos *= 10;
                fields.nanosecond = nanos;
                break;
            }
            case 'Z': {
                int seconds = 0;
                if (!zone(text, at, run == 5, seconds))
                    return std::nullopt;
                offset = seconds;
                break;
            }
            default: return std::nullopt;
            }
            i += run;
            continue;
        }
        if (text.compare(at, run, f, i, run) != 0)
            return std::nullopt;
        at += run;
        i += run;
    }
    if (at != text.size())
        return std::nullopt;
    if (fields.month < 1 || fields.month > 12 || fields.day < 1 || fields.day > daysInMonth(fields.year, fields.month) ||
        fields.hour > 23 || fields.minute > 59 || fields.second > 59)
        return std::nullopt;
    if (offset) {
        const auto wall = Platform::dateFromLocalDateTime(fields, Platform::TimeZone::utc());
        return wall - std::chrono::seconds(*offset);
    }
    return Platform::dateFromLocalDateTime(fields, zone_);
}

FixedDateFormatter makeUTCDateFormatter(const std::string& format) {
    return FixedDateFormatter(format, Platform::TimeZone::utc());
}

const std::vector<FixedDateFormatter>& isoDateFormatters() {
    static const std::vector<FixedDateFormatter> parsers{
        makeUTCDateFormatter("yyyy-MM-dd'T'HH:mm:ss"),
        makeUTCDateFormatter("yyyy-MM-dd'T'HH:mm"),
        makeUTCDateFormatter("yyyy-MM-dd"),
    };
    return parsers;
}

const FixedDateFormatter& exifDateFormatter() {
    static const FixedDateFormatter parser = makeUTCDateFormatter("yyyy:MM:dd HH:mm:ss");
    return parser;
}

const FixedDateFormatter& iptcDateTimeFormatter() {
    static const FixedDateFormatter parser("yyyyMMdd'T'HHmmssZ", Platform::TimeZone::current());
    return parser;
}

double subSecondInterval(const std::optional<std::string>& from) {
    if (!from)
        return 0;
    const auto text = trimmedWhitespace(*from);
    if (text.empty())
        return 0;
    for (unsigned char c : text)
        if (c >= 0x80 || c < '0' || c > '9')
            return 0;
    std::string three = text.substr(0, 3);
    while (three.size() < 3)
        three += '0';
    return std::stoi(three) / 1000.0;
}

std::optional<std::int64_t> offsetSeconds(const std::optional<std::string>& from) {
    if (!from)
        return std::nullopt;
    const auto text = trimmedWhitespace(*from);
    if (text.empty() || (text[0] != '+' && text[0] != '-'))
        return std::nullopt;
    std::string rest;
    for (std::size_t i = 1; i < text.size(); ++i)
        if (text[i] != ':')
            rest += text[i];
    if (rest.size() != 4)
        return std::nullopt;
    for (char c : rest)
        if (c < '0' || c > '9')
            return std::nullopt;
    const int hours = std::stoi(rest.substr(0, 2)), minutes = std::stoi(rest.substr(2));
    if (hours > 14 || minutes > 59)
        return std::nullopt;
    return (text[0] == '-' ? -1 : 1) * static_cast<std::int64_t>(hours * 3600 + minutes * 60);
}

std::optional<Platform::Date> xmpDate(const std::string& from) {
    static const Platform::TimeZone region = Platform::TimeZone::current();
    static const std::vector<FixedDateFormatter> parsers{
        FixedDateFormatter("yyyy-MM-dd'T'HH:mm:ss", region),
        FixedDateFormatter("yyyy-MM-dd'T'HH:mm:ss.SSSS", region),
        FixedDateFormatter("yyyy-MM-dd'T'HH:mm:ssZZZZZ", region),
        FixedDateFormatter("yyyy-MM-dd'T'HH:mm:ss.SSSSZZZZZ", region),
    };
    for (const auto& parser : parsers)
        if (auto date = parser.date(from))
            return date;
    return std::nullopt;
}

std::string offsetText(std::int64_t seconds) {
    const std::int64_t magnitude = seconds < 0 ? -seconds : seconds;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s%02d:%02d", seconds < 0 ? "-" : "+", static_cast<int>(magnitude / 3600),
                  static_cast<int>((magnitude % 3600) / 60));
    return buffer;
}

std::pair<Platform::Date, std::optional<std::int64_t>>
convertLocalDate(Platform::Date local, const std::optional<Platform::TimeZone>& to) {
    if (!to)
        return {local, std::nullopt};
    const auto current = Platform::TimeZone::current();
    const int g = current.secondsFromGMT(local);
    const int h = current.secondsFromGMT(local - std::chrono::seconds(g));
    const auto instant = local - std::chrono::seconds(h);
    const int z = to->secondsFromGMT(instant);
    return {instant + std::chrono::seconds(z), z};
}

} // namespace CatalogKit
