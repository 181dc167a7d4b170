/*
 * Turns dates into text and back by walking a format pattern. tokenize() splits the pattern into
 * letter runs and literals; string() writes a field for each token, and date() consumes the text
 * token by token in the same order. The zone is resolved to a platform zone at the time of use, so
 * a formatter for the current zone stores no offset. Formatting covers more letters than parsing:
 * V, z and unknown letters can be written but make parsing fail.
 */
#include "Core/Dates/DateFormatter.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Platform/Foundation/TimeZone.h"

namespace Core {
namespace {

struct Token {
    char letter = 0; // 0 for a literal
    int count = 0;
    std::string literal;
};

// Groups equal letters into one token with their count and makes everything else a literal.
// "yyyy-MM" gives y with 4, the literal "-" and M with 2.
std::vector<Token> tokenize(const std::string& f) {
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < f.size();) {
        char c = f[i];
        // Quoted text is taken as it is, so its letters aren't read as fields. A doubled quote
        // inside stands for one apostrophe, and a missing closing quote lets the literal run to
        // the end of the pattern.
        if (c == '\'') {
            std::string lit;
            ++i;
            while (i < f.size()) {
                if (f[i] == '\'') {
                    if (i + 1 < f.size() && f[i + 1] == '\'') {
                        lit += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                lit += f[i++];
            }
            // An empty pair of quotes means a single apostrophe.
            tokens.push_back({0, 0, lit.empty() ? "'" : lit});
        } else if (std::isalpha(static_cast<unsigned char>(c))) {
            int n = 0;
            while (i < f.size() && f[i] == c) {
                ++n;
                ++i;
            }
            tokens.push_back({c, n, {}});
        } else {
            tokens.push_back({0, 0, std::string(1, c)});
            ++i;
        }
    }
    return tokens;
}

// Maps the stored kind to a platform zone; offsetSeconds counts only for fixedOffset.
Platform::TimeZone resolved(const TimeZone& zone) {
    switch (zone.kind) {
    case TimeZone::Kind::utc:
        return Platform::TimeZone::utc();
    case TimeZone::Kind::fixedOffset:
        return Platform::TimeZone::gmtOffset(zone.offsetSeconds);
    case TimeZone::Kind::current:
        break;
    }
    return Platform::TimeZone::current();
}

// Writes hours and minutes and drops leftover seconds. 19800 gives "+05:30" with a colon and
// "+0530" without.
std::string offsetText(int seconds, bool colon, bool zForZero) {
    if (zForZero && seconds == 0)
        return "Z";
    char sign = seconds < 0 ? '-' : '+';
    // The sign is taken off first, so that division and remainder work on a positive number: -5400
    // gives 1 and 30, hence "-01:30".
    int a = std::abs(seconds);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, colon ? "%c%02d:%02d" : "%c%02d%02d", sign, a / 3600, (a / 60) % 60);
    return buffer;
}

} // namespace

std::string TimeZone::identifier() const {
    if (kind == Kind::utc)
        return "UTC";
    // An offset of 7200 gives "GMT+0200"; a fixed offset of zero gives "GMT+0000", not "UTC".
    if (kind == Kind::fixedOffset)
        return "GMT" + offsetText(offsetSeconds, false, false);
    return Platform::TimeZone::current().identifier();
}

// Takes a date because the offset of the current zone can change with daylight saving time.
int TimeZone::secondsFromGMT(Platform::Date at) const {
    return resolved(*this).secondsFromGMT(at);
}

std::string TimeZone::abbreviation(Platform::Date at) const {
    if (kind == Kind::utc)
        return "UTC";
    if (kind == Kind::fixedOffset)
        return "GMT" + offsetText(offsetSeconds, false, false);
    return Platform::TimeZone::current().shortName(at);
}

std::string DateFormatter::string(Platform::Date date) const {
    const auto zone = resolved(zone_);
    // Offset and local fields come from the same resolved zone and date, so the printed offset
    // fits the printed time.
    const int offset = zone.secondsFromGMT(date);
    const auto local = Platform::localDateTime(date, zone);
    std::string out;
    char buffer[32];
    for (const auto& t : tokenize(format_)) {
        switch (t.letter) {
        case 0:
            out += t.literal;
            break;
        case 'y':
            // Two letters keep the last two digits, so 2024 becomes "24"; other counts pad to four
            // digits.
            std::snprintf(buffer, sizeof buffer, t.count == 2 ? "%02d" : "%04d",
                          t.count == 2 ? local.year % 100 : local.year);
            out += buffer;
            break;
        case 'M':
            // The letter count is the minimum width: month 5 is "05" for MM and "5" for M.
            std::snprintf(buffer, sizeof buffer, "%0*d", t.count, local.month);
            out += buffer;
            break;
        case 'd':
            std::snprintf(buffer, sizeof buffer, "%0*d", t.count, local.day);
            out += buffer;
            break;
        case 'H':
            std::snprintf(buffer, sizeof buffer, "%0*d", t.count, local.hour);
            out += buffer;
            break;
        case 'h':
            std::snprintf(buffer, sizeof buffer, "%0*d", t.count,
                          local.hour % 12 == 0 ? 12 : local.hour % 12);
            out += buffer;
            break;
        case 'm':
            std::snprintf(buffer, sizeof buffer, "%0*d", t.count, local.minute);
            out += buffer;
            break;
        case 's':
            std::snprintf(buffer, sizeof buffer, "%0*d", t.count, local.second);
            out += buffer;
            break;
        case 'S': {
            // Pads to nine digits and then cuts, so fractions are truncated, not rounded:
            // 123987654 nanoseconds with SSS gives "123". The cap of nine is the full nanosecond
            // precision.
            std::snprintf(buffer, sizeof buffer, "%09ld", local.nanosecond);
            out += std::string(buffer).substr(0, std::size_t(std::min(t.count, 9)));
            break;
        }
        case 'a':
            out += local.hour < 12 ? "AM" : "PM";
            break;
        case 'Z':
            // Five letters give "+02:00", or "Z" at zero; fewer give "+0200", and "+0000" at zero.
            out += t.count >= 5 ? offsetText(offset, true, true) : offsetText(offset, false, false);
            break;
        case 'X':
            // Zero is "Z" for any count; the count only decides on the colon.
            out += offsetText(offset, t.count >= 3, true);
            break;
        case 'V':
            // For the current zone, the name comes from the zone resolved above, the one the time
            // fields were computed with.
            out += zone_.kind == TimeZone::Kind::current ? zone.identifier() : zone_.identifier();
            break;
        case 'z':
            out += zone_.kind == TimeZone::Kind::current ? zone.shortName(date) : zone_.abbreviation(date);
            break;
        default:
            // Letters without a case are copied to the output unchanged.
            out += std::string(std::size_t(t.count), t.letter);
        }
    }
    return out;
}

// Walks pattern and text together with i as the position in the text. The first mismatch ends the
// parse with nullopt, so a partly read date never gets out.
std::optional<Platform::Date> DateFormatter::date(const std::string& text) const {
    Platform::LocalDateTime local;
    std::optional<int> offset;
    std::optional<bool> pm;
    std::size_t i = 0;
    // Reads as many digits as it can up to maxCount and fails below minCount. The upper limit is
    // what lets "yyyyMMdd" split "20240501" into 2024, 05 and 01 with no separators.
    auto digits = [&](int minCount, int maxCount) -> std::optional<long> {
        std::size_t start = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) &&
               int(i - start) < maxCount)
            ++i;
        if (int(i - start) < minCount)
            return std::nullopt;
        // Base 10 is given explicitly, so "08" isn't taken for octal.
        return std::strtol(text.substr(start, i - start).c_str(), nullptr, 10);
    };
    for (const auto& t : tokenize(format_)) {
        if (t.letter == 0) {
            // i never passes the end of the text, so compare() can't throw; text that is too short
            // simply doesn't match.
            if (text.compare(i, t.literal.size(), t.literal) != 0)
                return std::nullopt;
            i += t.literal.size();
            continue;
        }
        std::optional<long> v;
        switch (t.letter) {
        case 'y':
            v = digits(t.count == 2 ? 2 : 4, t.count == 2 ? 2 : 4);
            if (!v)
                return std::nullopt;
            local.year = int(*v);
            break;
        case 'M':
            // "M" accepts one or two digits, "MM" exactly two. The other two-digit fields work the
            // same way.
            v = digits(t.count, 2);
            if (!v || *v < 1 || *v > 12)
                return std::nullopt;
            local.month = int(*v);
            break;
        case 'd':
            v = digits(t.count, 2);
            if (!v || *v < 1 || *v > 31)
                return std::nullopt;
            local.day = int(*v);
            break;
        case 'H':
            v = digits(t.count, 2);
            if (!v || *v > 23)
                return std::nullopt;
            local.hour = int(*v);
            break;
        case 'h':
            v = digits(t.count, 2);
            if (!v || *v < 1 || *v > 12)
                return std::nullopt;
            local.hour = int(*v) % 12;
            // Brings 12 down to 0, so that adding 12 for PM after the loop turns 12 PM into 12 and
            // leaves 12 AM at 0.
            break;
        case 'm':
            v = digits(t.count, 2);
            if (!v || *v > 59)
                return std::nullopt;
            local.minute = int(*v);
            break;
        case 's':
            v = digits(t.count, 2);
            // 60 is let through for leap seconds.
            if (!v || *v > 60)
                return std::nullopt;
            local.second = int(*v);
            break;
        case 'S': {
            std::size_t start = i;
            v = digits(t.count, t.count);
            if (!v)
                return std::nullopt;
            std::string frac = text.substr(start, i - start);
            // Pads on the right to get nanoseconds: "123" becomes "123000000", whereas reading it
            // directly would give 123.
            frac.resize(9, '0');
            local.nanosecond = std::strtol(frac.c_str(), nullptr, 10);
            break;
        }
        case 'a':
            // Only upper-case markers match. The choice is kept until after the loop, since the
            // hour may come later in the pattern.
            if (text.compare(i, 2, "AM") == 0)
                pm = false;
            else if (text.compare(i, 2, "PM") == 0)
                pm = true;
            else
                return std::nullopt;
            i += 2;
            break;
        case 'Z':
        // Both letters accept the same forms, whatever their count: "Z", "+0530" and "+05:30".
        case 'X': {
            if (i < text.size() && text[i] == 'Z') {
                offset = 0;
                ++i;
                break;
            }
            if (i >= text.size() || (text[i] != '+' && text[i] != '-'))
                return std::nullopt;
            int sign = text[i] == '-' ? -1 : 1;
            ++i;
            auto hh = digits(2, 2);
            if (!hh)
                return std::nullopt;
            if (i < text.size() && text[i] == ':')
                ++i;
            auto mm = digits(2, 2);
            if (!mm)
                return std::nullopt;
            // The sign covers hours and minutes together: "-01:30" gives -5400.
            offset = sign * int(*hh * 3600 + *mm * 60);
            break;
        }
        default:
            return std::nullopt;
        }
    }
    // Text left over after the last token means no match; DataUtilities::date() relies on this to
    // tell its formats apart.
    if (i != text.size())
        return std::nullopt;
    if (pm && *pm)
        local.hour += 12;
    // The fields are read as UTC and the offset is taken off: 10:00 with +02:00 is 08:00 UTC. A
    // parsed "Z" sets the offset to 0, which still counts as given and overrides the formatter's
    // zone.
    if (offset)
        return Platform::dateFromLocalDateTime(local, Platform::TimeZone::utc()) -
               std::chrono::seconds(*offset);
    return Platform::dateFromLocalDateTime(local, resolved(zone_));
}

} // namespace Core
