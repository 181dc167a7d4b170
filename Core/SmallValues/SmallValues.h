#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Core/Collections/CollectionUtilities.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Log/Logger.h"

namespace Core::SmallValues {

inline std::string yesNoText(bool v) {
    return v ? "yes" : "no";
}
inline std::string onOffText(bool v) {
    return v ? "On" : "Off";
}
inline std::string trueFalseText(bool v) {
    return v ? "true" : "false";
}

int decimalDigitCount(std::int64_t value);
int dividingDigitCount(std::int64_t value);
std::optional<std::int32_t> exactInt32(std::int64_t v);
std::optional<std::uint64_t> exactUInt64(std::int64_t v);
std::optional<std::uint32_t> exactUInt32(std::uint64_t v);
std::optional<std::int32_t> exactInt32(std::uint64_t v);

double clamped(double value, double lower, double upper);
double proportion(double a, double b, double c);
double mapped(double e, std::pair<double, double> from, std::pair<double, double> to);
bool isEqual(double a, double b, int decimals);
bool isAlmostEqual(double a, double b, double tolerance);
std::string text(double value, int fractionDigits);

Platform::Date shiftedFromLocalToUTC(Platform::Date date);
Platform::Date shiftedFromUTCToLocal(Platform::Date date);
Platform::Date truncatedToMilliseconds(Platform::Date date);
Platform::Date truncatedToSeconds(Platform::Date date);
// Whether times are shown on a 24-hour clock in the run's locale (read once),
// or in the given locale ("en_US", "de_DE").
bool uses24HourClock();
bool uses24HourClock(const std::string& localeIdentifier);

// (count text, unit text) of a byte count, e.g. ("1.5", "MB").
std::pair<std::string, std::string> countAndUnit(std::int64_t fromByteCount);

template <typename T> std::vector<T> unique(const std::vector<T>& values) {
    return Collections::removingDuplicates(values);
}

// The framed block of lines written by prettyLog.
std::string prettyLogText(const std::string& title, const std::vector<std::string>& content);
void prettyLog(Platform::Logger& logger, Platform::LogLevel level, const std::string& title,
               const std::vector<std::string>& content);

} // namespace Core::SmallValues
