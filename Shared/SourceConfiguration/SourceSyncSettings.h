#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/JSON.h"

namespace Shared {

// How a source follows the changes of its catalog.
enum class SourceSyncMode { manual, auto_, planned, realtime };
// Raw values "manual", "auto", "planned", "realtime" (`auto` is a C++ keyword).
std::string toString(SourceSyncMode mode);
std::optional<SourceSyncMode> sourceSyncModeFromString(std::string_view raw);
inline constexpr SourceSyncMode kAllSourceSyncModes[] = {SourceSyncMode::manual, SourceSyncMode::auto_,
                                                         SourceSyncMode::planned, SourceSyncMode::realtime};

enum class SourceSyncAutoDelay { sec30, min1, min5, min30 };
std::string toString(SourceSyncAutoDelay delay);
std::optional<SourceSyncAutoDelay> sourceSyncAutoDelayFromString(std::string_view raw);
// 30, 60, 300, 1800.
double seconds(SourceSyncAutoDelay delay);
inline constexpr SourceSyncAutoDelay kAllSourceSyncAutoDelays[] = {
    SourceSyncAutoDelay::sec30, SourceSyncAutoDelay::min1, SourceSyncAutoDelay::min5,
    SourceSyncAutoDelay::min30};

void to_json(Platform::JSON& j, SourceSyncMode mode);
void from_json(const Platform::JSON& j, SourceSyncMode& mode);
void to_json(Platform::JSON& j, SourceSyncAutoDelay delay);
void from_json(const Platform::JSON& j, SourceSyncAutoDelay& delay);

// One planned window: at `minute` past each of `hours` on each of
// `weekdays` (1 is Sunday, 7 Saturday).
struct SyncSchedule {
    std::vector<std::int64_t> hours;
    std::vector<std::int64_t> weekdays;
    std::int64_t minute = 0;
    friend bool operator==(const SyncSchedule&, const SyncSchedule&) = default;
};
// All three keys written; missing keys read as empty/0, wrong kinds fail.
void to_json(Platform::JSON& j, const SyncSchedule& schedule);
void from_json(const Platform::JSON& j, SyncSchedule& schedule);

struct SourceSyncSettings {
    SourceSyncMode mode = SourceSyncMode::auto_;
    bool checkOnForeground = true;
    bool checkOnLaunch = true;
    SourceSyncAutoDelay autoDelay = SourceSyncAutoDelay::min5;
    std::vector<SyncSchedule> schedules;

    // auto, both checks on, min5, no schedules.
    static const SourceSyncSettings& defaultSettings();
    // checkOnLaunch counts only in the auto mode.
    bool checksAtLaunch() const { return mode == SourceSyncMode::auto_ && checkOnLaunch; }

    friend bool operator==(const SourceSyncSettings&, const SourceSyncSettings&) = default;
};
// All five keys, all required when reading.
void to_json(Platform::JSON& j, const SourceSyncSettings& settings);
void from_json(const Platform::JSON& j, SourceSyncSettings& settings);

} // namespace Shared
