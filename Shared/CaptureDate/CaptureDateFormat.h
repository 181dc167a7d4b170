#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Foundation/Date.h"

namespace Shared {

// Capture dates are wall clocks: the local time of the capture held as a
// date whose UTC fields equal that local time. They are always formatted in
// UTC, never in the viewer's zone.
struct CaptureDateFormat {
    enum class Style { none, shortStyle, medium, longStyle, full };

    // The offset (seconds east of UTC) of a zone at an instant; none for an
    // identifier that names no zone.
    static std::optional<std::int32_t> zoneOffset(const std::string& zoneID, Platform::Date instant);
    // The offset a zone gives a wall clock, in two passes.
    static std::optional<std::int32_t> zoneOffsetAtWallClock(const std::string& zoneID,
                                                             Platform::Date wallClock);

    static std::string string(Platform::Date wallClock, Style date, Style time,
                              const std::string& locale = {});
    static std::string string(Platform::Date wallClock, std::optional<std::int32_t> offset,
                              const std::optional<std::string>& zoneID, Style date, Style time,
                              const std::string& locale = {});
    static std::optional<std::string> zoneLabel(Platform::Date wallClock, std::optional<std::int32_t> offset,
                                                const std::optional<std::string>& zoneID,
                                                const std::string& locale = {});
    // "UTC", "UTC+2", "UTC-3:30".
    static std::string offsetLabel(std::int64_t seconds);

    // Between absolute dates and wall clocks of the machine's zone.
    static Platform::Date wallClock(Platform::Date absolute);
    static Platform::Date absolute(Platform::Date wallClock);

    // The machine's zone; tests may set another (empty restores it).
    static void setCurrentTimeZoneForTesting(const std::string& zoneID);
    static std::string currentTimeZoneID();
};

} // namespace Shared
