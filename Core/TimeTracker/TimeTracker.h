#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Log/LogLevel.h"

namespace Core {

// Times a named step on the monotonic clock and logs
// "<label> | elapsed time <seconds>s" through the Core logger.
class TimeTracker {
public:
    using TimePoint = Platform::Clock::TimePoint;

    explicit TimeTracker(std::string label, std::shared_ptr<Platform::Clock> clock = nullptr);
    virtual ~TimeTracker() = default;

    virtual void start();
    virtual void stop();
    // Seconds from the start until `until` (or the end); none when either is missing
    // or `until` lies before the start.
    virtual std::optional<double> duration(std::optional<TimePoint> until) const;
    std::optional<double> duration() const { return duration(std::nullopt); }
    virtual void logDuration(Platform::LogLevel level, std::optional<TimePoint> until);
    // Debug level, measured until now; endTime is left alone.
    virtual void logElapsed();
    // Debug level, measured until endTime.
    virtual void logDuration();

    // The seconds as the log line writes them: shortest round-trip digits, at least one decimal.
    static std::string formatSeconds(double seconds);

    std::string label;
    std::optional<TimePoint> startTime;
    std::optional<TimePoint> endTime;

private:
    std::shared_ptr<Platform::Clock> clock_;
};

} // namespace Core
