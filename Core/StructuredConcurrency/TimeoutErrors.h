#pragma once

#include <cstdint>
#include <optional>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Foundation/QuilloError.h"

namespace Core {

// A relative time limit passed before the work finished.
class DurationTimeoutError : public Platform::QuilloError {
public:
    DurationTimeoutError(std::uint64_t duration, std::uint64_t tolerance)
        : QuilloError("The operation timed out."), duration(duration), tolerance(tolerance) {}
    std::uint64_t duration;  // nanoseconds, as the caller gave them
    std::uint64_t tolerance; // extra nanoseconds slept; always 1000
};

// A deadline on a clock passed before the work finished.
class TimeoutError : public Platform::QuilloError {
public:
    TimeoutError(Platform::Clock::TimePoint deadline, std::optional<Platform::Clock::Duration> tolerance)
        : QuilloError("The operation timed out."), deadline(deadline), tolerance(tolerance) {}
    Platform::Clock::TimePoint deadline;
    std::optional<Platform::Clock::Duration> tolerance;
};

} // namespace Core
