#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace CoreMediaIO {

// A rational media time: value / timescale seconds.
struct CMTime {
    enum Flags : std::uint32_t { valid = 1, hasBeenRounded = 2, positiveInfinity = 4, negativeInfinity = 8, indefinite = 16 };

    std::int64_t value = 0;
    std::int32_t timescale = 0;
    std::uint32_t flags = 0;
    std::int64_t epoch = 0;

    static CMTime make(std::int64_t value, std::int32_t timescale) { return {value, timescale, valid, 0}; }
    static CMTime zero() { return make(0, 1); }
    static CMTime invalid() { return {}; }
    static CMTime makeWithSeconds(double seconds, std::int32_t timescale) {
        return make(static_cast<std::int64_t>(std::llround(seconds * timescale)), timescale);
    }

    bool isValid() const { return (flags & valid) != 0 && timescale > 0; }
    bool isIndefinite() const { return (flags & indefinite) != 0; }
    double seconds() const { return isValid() ? double(value) / double(timescale) : NAN; }
    bool operator==(const CMTime&) const = default;
    // "{value/timescale = seconds}"
    std::string description() const;

    // The time moved to the nearest whole frame of `frameDuration`.
    CMTime snapped(const CMTime& toFrameDuration) const;
};

} // namespace CoreMediaIO
