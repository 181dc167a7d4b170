/*
 * Converts sync modes, delays, schedules and whole settings to and from their stored text and
 * JSON. Enumerations are written as the names toString gives, and reading searches for the case
 * with that name, so both directions share one table. The string parsers answer none for an
 * unknown name, whereas the JSON readers throw a DecodingError. Reading whole settings runs
 * through the readers of the mode, the delay and each schedule, so one bad element fails the whole
 * read.
 */
#include "Shared/SourceConfiguration/SourceSyncSettings.h"

namespace Shared {
namespace {

[[noreturn]] void invalidRaw(const char* type, const std::string& raw) {
    throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted,
                                  std::string("Cannot initialize ") + type + " from invalid String value " +
                                      raw);
}

} // namespace

// These names are the stored form: changing one makes documents already written with it
// unreadable.
std::string toString(SourceSyncMode mode) {
    switch (mode) {
    case SourceSyncMode::manual:
        return "manual";
    case SourceSyncMode::auto_:
        return "auto";
    case SourceSyncMode::planned:
        return "planned";
    case SourceSyncMode::realtime:
        return "realtime";
    }
    return {};
}

std::optional<SourceSyncMode> sourceSyncModeFromString(std::string_view raw) {
    // The match is exact and case-sensitive: "auto" gives auto_, while "Auto" and "auto_" give
    // none. A new mode must also join kAllSourceSyncModes, or its own text will not be read back.
    for (auto mode : kAllSourceSyncModes)
        if (toString(mode) == raw)
            return mode;
    return std::nullopt;
}

std::string toString(SourceSyncAutoDelay delay) {
    switch (delay) {
    case SourceSyncAutoDelay::sec30:
        return "sec30";
    case SourceSyncAutoDelay::min1:
        return "min1";
    case SourceSyncAutoDelay::min5:
        return "min5";
    case SourceSyncAutoDelay::min30:
        return "min30";
    }
    return {};
}

std::optional<SourceSyncAutoDelay> sourceSyncAutoDelayFromString(std::string_view raw) {
    for (auto delay : kAllSourceSyncAutoDelays)
        if (toString(delay) == raw)
            return delay;
    return std::nullopt;
}

double seconds(SourceSyncAutoDelay delay) {
    switch (delay) {
    case SourceSyncAutoDelay::sec30:
        return 30;
    case SourceSyncAutoDelay::min1:
        return 60;
    case SourceSyncAutoDelay::min5:
        return 300;
    case SourceSyncAutoDelay::min30:
        return 1800;
    }
    return 0;
}

void to_json(Platform::JSON& j, SourceSyncMode mode) {
    j = toString(mode);
}
void from_json(const Platform::JSON& j, SourceSyncMode& mode) {
    // get throws by itself when the value is not a string; invalidRaw covers strings that name no
    // mode.
    auto raw = j.get<std::string>();
    auto parsed = sourceSyncModeFromString(raw);
    if (!parsed)
        invalidRaw("SourceSyncMode", raw);
    mode = *parsed;
}
void to_json(Platform::JSON& j, SourceSyncAutoDelay delay) {
    j = toString(delay);
}
void from_json(const Platform::JSON& j, SourceSyncAutoDelay& delay) {
    auto raw = j.get<std::string>();
    auto parsed = sourceSyncAutoDelayFromString(raw);
    if (!parsed)
        invalidRaw("SourceSyncAutoDelay", raw);
    delay = *parsed;
}

void to_json(Platform::JSON& j, const SyncSchedule& schedule) {
    j = {{"hours", schedule.hours}, {"weekdays", schedule.weekdays}, {"minute", schedule.minute}};
}

void from_json(const Platform::JSON& j, SyncSchedule& schedule) {
    if (!j.is_object())
        throw Platform::DecodingError(Platform::DecodingError::Code::typeMismatch, "SyncSchedule");
    // Reads one list of integers. An absent key gives an empty list, but a present null is not an
    // array and fails; so does an element such as 5.5 or true. The error carries the key, which
    // tells hours from weekdays.
    auto integers = [&](const char* key) {
        std::vector<std::int64_t> list;
        if (auto it = j.find(key); it != j.end()) {
            if (!it->is_array())
                throw Platform::DecodingError(Platform::DecodingError::Code::typeMismatch, key);
            for (const auto& v : *it) {
                if (!v.is_number_integer() && !v.is_number_unsigned())
                    throw Platform::DecodingError(Platform::DecodingError::Code::typeMismatch, key);
                list.push_back(v.get<std::int64_t>());
            }
        }
        return list;
    };
    schedule.hours = integers("hours");
    schedule.weekdays = integers("weekdays");
    // Reset first, so that a reused schedule does not keep its old minute when the key is absent.
    schedule.minute = 0;
    if (auto it = j.find("minute"); it != j.end()) {
        if (!it->is_number_integer() && !it->is_number_unsigned())
            throw Platform::DecodingError(Platform::DecodingError::Code::typeMismatch, "minute");
        schedule.minute = it->get<std::int64_t>();
    }
}

const SourceSyncSettings& SourceSyncSettings::defaultSettings() {
    static const SourceSyncSettings settings{};
    return settings;
}

void to_json(Platform::JSON& j, const SourceSyncSettings& s) {
    j = {{"mode", s.mode},
         {"checkOnForeground", s.checkOnForeground},
         {"checkOnLaunch", s.checkOnLaunch},
         {"autoDelay", s.autoDelay},
         {"schedules", s.schedules}};
}

void from_json(const Platform::JSON& j, SourceSyncSettings& s) {
    // at throws on a missing key, unlike the lenient schedule reader. Fields are assigned one by
    // one, so a failure at "schedules" leaves the four earlier ones already overwritten in s.
    s.mode = j.at("mode").get<SourceSyncMode>();
    s.checkOnForeground = j.at("checkOnForeground").get<bool>();
    s.checkOnLaunch = j.at("checkOnLaunch").get<bool>();
    s.autoDelay = j.at("autoDelay").get<SourceSyncAutoDelay>();
    s.schedules = j.at("schedules").get<std::vector<SyncSchedule>>();
}

} // namespace Shared
