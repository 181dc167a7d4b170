#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/TimeZone.h"

namespace Platform {

enum class DateStyle { none, shortStyle, medium, longStyle, full };

// Date text through ICU: patterns in the Unicode (LDML) syntax, and the
// locale's own styles. The default locale "en_US_POSIX" gives fixed,
// machine-readable text; an empty locale is the user's.
namespace DateText {

std::string format(Date date, const std::string& pattern, const TimeZone& zone,
                   const std::string& locale = "en_US_POSIX");
std::string format(Date date, DateStyle dateStyle, DateStyle timeStyle, const TimeZone& zone,
                   const std::string& locale = {});
// The whole text must match the pattern; none otherwise.
std::optional<Date> parse(const std::string& text, const std::string& pattern, const TimeZone& zone,
                          const std::string& locale = "en_US_POSIX");

// Whether the locale shows hours on a 24-hour clock; an empty locale is the user's.
bool uses24HourClock(const std::string& locale);

} // namespace DateText

} // namespace Platform
