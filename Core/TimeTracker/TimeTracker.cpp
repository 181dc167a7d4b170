#include "Core/TimeTracker/TimeTracker.h"

#include <fmt/format.h>

#include "Core/TavikCore/TavikCoreModule.h"

namespace Core {

TimeTracker::TimeTracker(std::string label, std::shared_ptr<Platform::Clock> clock)
    : label(std::move(label)), clock_(clock ? std::move(clock) : Platform::Clock::standard()) {}

void TimeTracker::start() {
    startTime = clock_->now();
}

void TimeTracker::stop() {
    endTime = clock_->now();
}

std::optional<double> TimeTracker::duration(std::optional<TimePoint> until) const {
    if (!startTime)
        return std::nullopt;
    const auto end = until ? until : endTime;
    if (!end || *end < *startTime)
        return std::nullopt;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*end - *startTime).count();
    return static_cast<double>(static_cast<std::uint64_t>(ns)) / 1000000000.0;
}

std::string TimeTracker::formatSeconds(double seconds) {
    std::string text = fmt::format("{}", seconds);
    if (text.find_first_of(".eni") == std::string::npos)
        text += ".0";
    return text;
}

void TimeTracker::logDuration(Platform::LogLevel level, std::optional<TimePoint> until) {
    const auto end = until ? until : endTime;
    const auto seconds = duration(end);
    if (!seconds)
        return;
    coreLogger()->logLazy(level, [&] { return label + " | elapsed time " + formatSeconds(*seconds) + "s"; });
}

void TimeTracker::logElapsed() {
    logDuration(Platform::LogLevel::debug, clock_->now());
}

void TimeTracker::logDuration() {
    logDuration(Platform::LogLevel::debug, std::nullopt);
}

} // namespace Core
