/*
 * Works out new capture times when a user shifts dates, sets a date or picks another time zone.
 * Each calculation starts from a Moment and asks CaptureDateFormat which offset a zone has at that
 * wall clock; the gap to the stored offset says how far the clock would move. moment() handles one
 * item, apply() a whole batch, while offsetChange() and offsetChanges() report the gaps without
 * changing anything. The city table serves both displayName() and nearestCity(). Apart from that
 * constant table no state is kept, so calls may come in any order.
 */
#include "Shared/CaptureDate/CaptureDateEditing.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <limits>

#include "Shared/CaptureDate/CaptureDateFormat.h"

namespace Shared {

namespace {
Platform::Date plus(Platform::Date d, std::int64_t s) {
    return d + std::chrono::seconds(s);
}
} // namespace

// Built once on the first call and then shared, so references and pointers into the list stay
// valid. Rows give zone, name, country code, longitude, latitude, with longitude before latitude.
// The list must not be empty, because nearestCity() dereferences its best match.
const std::vector<CaptureDateEditing::City>& CaptureDateEditing::cities() {
    static const std::vector<City> list = {
        {"Europe/Paris", "Paris", "FR", 2.35, 48.85},
        {"Europe/London", "London", "GB", -0.13, 51.5},
        {"Europe/Lisbon", "Lisbon", "PT", -9.1, 38.7},
        {"Atlantic/Reykjavik", "Reykjavik", "IS", -21.9, 64.1},
        {"Africa/Dakar", "Dakar", "SN", -17.4, 14.7},
        {"Africa/Cairo", "Cairo", "EG", 31.2, 30.0},
        {"Asia/Dubai", "Dubai", "AE", 55.3, 25.2},
        {"Indian/Reunion", "Saint-Denis", "RE", 55.5, -21.1},
        {"Asia/Kolkata", "New Delhi", "IN", 77.2, 28.6},
        {"Asia/Bangkok", "Bangkok", "TH", 100.5, 13.7},
        {"Asia/Tokyo", "Tokyo", "JP", 139.7, 35.7},
        {"Australia/Sydney", "Sydney", "AU", 151.2, -33.9},
        {"Pacific/Auckland", "Auckland", "NZ", 174.8, -36.8},
        {"America/New_York", "New York", "US", -74.0, 40.7},
        {"America/Mexico_City", "Mexico", "MX", -99.1, 19.4},
        {"America/Los_Angeles", "Los Angeles", "US", -118.2, 34.0},
        {"America/Sao_Paulo", "S\u00e3o Paulo", "BR", -46.6, -23.5},
    };
    return list;
}

std::optional<std::int32_t> CaptureDateEditing::offset(const std::string& zoneID, Platform::Date wallClock) {
    return CaptureDateFormat::zoneOffsetAtWallClock(zoneID, wallClock);
}

// None means that there is nothing to compare: the item has no offset or the zone is unknown. Zero
// means that the zone agrees with the item. A stored 3600 against a zone at 7200 gives 3600.
std::optional<std::int64_t> CaptureDateEditing::offsetChange(const Moment& m, const std::string& zoneID) {
    if (!m.offset)
        return std::nullopt;
    auto o = offset(zoneID, m.wallClock);
    if (!o)
        return std::nullopt;
    return static_cast<std::int64_t>(*o) - *m.offset;
}

// With shiftClock the instant is kept and the clock moves: 12:00 at offset 0 becomes 14:00 in a
// zone at 7200. Otherwise the clock reading stays and only offset and zone are replaced. An
// unknown zone leaves the clock alone and yields no offset, but its identifier is still stored.
CaptureDateEditing::Moment CaptureDateEditing::moment(const Moment& m, const std::string& zoneID,
                                                      bool shiftClock) {
    auto w = m.wallClock;
    if (shiftClock && m.offset)
        if (auto o = offset(zoneID, m.wallClock))
            w = plus(m.wallClock, static_cast<std::int64_t>(*o) - *m.offset);
    // The offset is asked again at the moved clock, which may lie on the other side of a
    // daylight-saving change.
    return Moment{w, offset(zoneID, w), zoneID};
}

std::vector<std::optional<CaptureDateEditing::Moment>>
CaptureDateEditing::apply(const BatchDate& batch, const std::vector<std::optional<Moment>>& moments,
                          const std::optional<std::string>& zoneID, bool shiftClock) {
    std::vector<std::optional<Moment>> out;
    for (const auto& old : moments) {
        Moment next;
        if (batch.kind == BatchDate::Kind::set) {
            // Setting a date also works for an item that had none; it then starts without offset
            // or zone.
            next =
                Moment{batch.wallClock, old ? old->offset : std::nullopt, old ? old->zoneID : std::nullopt};
        } else {
            // A shift needs a clock to start from, so an undated item stays as it is. The
            // placeholder keeps outputs aligned with inputs.
            if (!old) {
                out.push_back(std::nullopt);
                continue;
            }
            next = *old;
            next.wallClock = plus(old->wallClock, batch.seconds);
        }
        if (!zoneID) {
            // A newly set date can fall in another season, so the item's own zone is asked again:
            // Paris goes from 3600 in January to 7200 in July. If that zone is unknown the old
            // offset stays. A plain shift keeps its offset.
            if (batch.kind == BatchDate::Kind::set && next.zoneID)
                if (auto o = offset(*next.zoneID, next.wallClock))
                    next.offset = o;
        } else {
            std::int64_t h = 0;
            // The zone correction is measured at the clock before the batch shift, then added to
            // it. 10:00 at offset 0, shifted by 3600 and moved to Asia/Tokyo (32400), ends at
            // 20:00. A set date is taken literally, so shiftClock has no effect on it.
            if (batch.kind == BatchDate::Kind::shift && shiftClock && old && old->offset)
                if (auto o = offset(*zoneID, old->wallClock))
                    h = static_cast<std::int64_t>(*o) - *old->offset;
            next.wallClock = plus(next.wallClock, h);
            next.offset = offset(*zoneID, next.wallClock);
            next.zoneID = zoneID;
        }
        // An unchanged result is reported as none, so callers see only real edits.
        if (old && *old == next)
            out.push_back(std::nullopt);
        else
            out.push_back(next);
    }
    return out;
}

std::set<std::int64_t> CaptureDateEditing::offsetChanges(const std::vector<std::optional<Moment>>& moments,
                                                         const std::string& zoneID) {
    std::set<std::int64_t> changes;
    // Only tests whether the identifier names a zone; the offset at the present time is not used.
    if (!CaptureDateFormat::zoneOffset(zoneID, Platform::now()))
        return changes;
    for (const auto& m : moments) {
        if (!m || !m->offset)
            continue;
        if (auto o = offset(zoneID, m->wallClock)) {
            auto d = static_cast<std::int64_t>(*o) - *m->offset;
            // Items already at the zone's offset add nothing, and the set merges equal gaps and
            // sorts them. More than one entry means that the items would move by different
            // amounts.
            if (d != 0)
                changes.insert(d);
        }
    }
    return changes;
}

// Splits the amount into days, hours and minutes and leaves out zero parts. 90060 gives 1 day,
// then 1501 - 1440 = 61 minutes of the day, hence "+1 j 1 h 1 min". Leftover seconds are dropped.
std::string CaptureDateEditing::shiftText(std::int64_t k) {
    std::string sign = "+";
    if (k < 0) {
        sign = "\u2212";
        k = -k;
    }
    std::vector<std::string> parts;
    auto days = k / 86400;
    if (k >= 86400)
        parts.push_back(std::to_string(days) + " j");
    auto minutesOfDay = k / 60 - days * 1440;
    if (minutesOfDay >= 60)
        parts.push_back(std::to_string(minutesOfDay / 60) + " h");
    auto minutesOfHour = k / 60 - (k / 3600) * 60;
    // Keeps the text from being a bare sign: 0 or 30 seconds give "+0 min".
    if (minutesOfHour > 0 || parts.empty())
        parts.push_back(std::to_string(minutesOfHour) + " min");
    std::string text = sign;
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i ? " " : "") + parts[i];
    return text;
}

std::string CaptureDateEditing::displayName(const std::string& zoneID, const std::string& locale) {
    for (const auto& c : cities()) {
        if (c.zoneID != zoneID)
            continue;
        icu::Locale display = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
        icu::UnicodeString country;
        // A locale holding just a region lets ICU translate the country name. If ICU has no name,
        // the code itself is shown.
        icu::Locale(("und_" + c.countryCode).c_str()).getDisplayCountry(display, country);
        std::string region;
        country.toUTF8String(region);
        if (region.empty() || region == c.countryCode)
            region = c.countryCode;
        return c.name + " \u2014 " + region;
    }
    // Zones outside the table use their last non-empty path piece, with underscores as spaces:
    // "America/Argentina/Buenos_Aires" gives "Buenos Aires".
    std::vector<std::string> pieces;
    std::string current;
    for (char ch : zoneID) {
        if (ch == '/') {
            if (!current.empty())
                pieces.push_back(current);
            current.clear();
        } else {
            current += ch;
        }
    }
    if (!current.empty())
        pieces.push_back(current);
    if (pieces.empty())
        return zoneID;
    auto last = pieces.back();
    for (auto& ch : last)
        if (ch == '_')
            ch = ' ';
    return last;
}

// x is longitude and y latitude, in degrees. Squared distances suffice because only their order
// matters: for (2, 48) Paris scores 0.845 and London about 16.8. On a tie the earlier row wins.
CaptureDateEditing::City CaptureDateEditing::nearestCity(double x, double y) {
    const City* best = nullptr;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const auto& c : cities()) {
        double d = (c.longitude - x) * (c.longitude - x) + (c.latitude - y) * (c.latitude - y);
        if (d < bestDistance) {
            bestDistance = d;
            best = &c;
        }
    }
    return *best;
}

} // namespace Shared
