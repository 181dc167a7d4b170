#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/TimeZone.h"

namespace CatalogKit {

// A parser of one fixed date pattern ("yyyy-MM-dd'T'HH:mm:ss", "SSS"
// fractions, "Z"/"ZZZZZ" offsets) in one zone, locale "en_US_POSIX".
// The whole text must match; field values are checked against the calendar.
class FixedDateFormatter {
public:
    FixedDateFormatter(std::string format, Platform::TimeZone zone);
    const std::string& dateFormat() const { return format_; }
    std::optional<Platform::Date> date(const std::string& from) const;

private:
    std::string format_;
    Platform::TimeZone zone_;
};

// A new parser in UTC.
FixedDateFormatter makeUTCDateFormatter(const std::string& format);
// "yyyy-MM-dd'T'HH:mm:ss", "yyyy-MM-dd'T'HH:mm", "yyyy-MM-dd" in UTC.
const std::vector<FixedDateFormatter>& isoDateFormatters();
// "yyyy:MM:dd HH:mm:ss" in UTC.
const FixedDateFormatter& exifDateFormatter();
// "yyyyMMdd'T'HHmmssZ" in the machine's zone at first use.
const FixedDateFormatter& iptcDateTimeFormatter();

// The fraction of a second of an EXIF sub-second text: its first three
// digits as milliseconds; 0 for anything that is not all digits.
double subSecondInterval(const std::optional<std::string>& from);
// "+hh:mm", "-hhmm" as seconds east of UTC.
std::optional<std::int64_t> offsetSeconds(const std::optional<std::string>& from);
// An XMP date text in the process's fixed region.
std::optional<Platform::Date> xmpDate(const std::string& from);
// "+01:00", "-04:30": sign, whole hours and minutes of an offset.
std::string offsetText(std::int64_t seconds);

// A local date L and an optional zone Z: the instant L is in the machine's
// zone, moved to Z's wall clock, with Z's offset.
std::pair<Platform::Date, std::optional<std::int64_t>>
convertLocalDate(Platform::Date local, const std::optional<Platform::TimeZone>& to);

} // namespace CatalogKit
