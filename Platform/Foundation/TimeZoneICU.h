#pragma once

// For the Foundation sources that hand a TimeZone to ICU; not for modules.

#include <unicode/timezone.h>

#include <memory>

#include "Platform/Foundation/TimeZone.h"

namespace Platform {

struct TimeZone::Implementation {
    std::unique_ptr<const icu::TimeZone> zone;
};

inline const icu::TimeZone& icuZone(const TimeZone& zone) {
    return *zone.implementation().zone;
}

} // namespace Platform
