#pragma once

// The one-time rewrite of capture dates stored as absolute UTC moments into
// wall clocks (the local clock of the capture place held as UTC). In the
// catalog database it is a step of its schema migration, which the
// migrator runs once after the database has been backed up; the aesthetics
// database records it in its own table.

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "CorePersistence/Database/Database.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/TimeZone.h"

namespace Persistence::CaptureDateWallClockConversion {

inline constexpr const char* functionName = "quilloCaptureWallClock";
inline constexpr const char* conversionsTable = "quilloConversions";
inline constexpr const char* pendingConversionsTable = "quilloPendingConversions";
inline constexpr const char* aestheticsConversionName = "captureDatesWallClock";
inline constexpr const char* searchCacheConversionName = "captureDatesWallClockSearchCache";

// (table, column) of a date column to rewrite.
using Target = std::pair<std::string, std::string>;
// Seconds east of UTC of the zone at a date.
using ZoneOffset = std::function<int(Platform::Date)>;

ZoneOffset offsetOf(const Platform::TimeZone& zone);
Platform::Date wallClock(Platform::Date date, const Platform::TimeZone& zone);

// One UPDATE per existing table with at least one existing target column;
// `extraAssignments` adds one SET text per table. The SQL function exists
// only while this runs. Names come from constant lists and are not quoted.
void convert(CorePersistence::Database& db, const std::vector<Target>& targets, const ZoneOffset& zone,
             const std::map<std::string, std::string>& extraAssignments);
void convert(CorePersistence::Database& db, const std::vector<Target>& targets, const Platform::TimeZone& zone,
             const std::map<std::string, std::string>& extraAssignments);

const std::vector<Target>& aestheticsTargets();

enum class AestheticsConversion { alreadyDone, nothingToConvert, converted };
std::string name(AestheticsConversion outcome);
// Changes data only the first time; the caller runs it inside one write
// transaction so that a failure leaves no half-converted table.
AestheticsConversion runIfNeeded(CorePersistence::Database& aestheticsDb, const Platform::TimeZone& zone);

bool isSearchCacheConversionPending(CorePersistence::Database& catalogDb);
void clearSearchCacheConversionPending(CorePersistence::Database& catalogDb);
void markSearchCacheConversionPending(CorePersistence::Database& catalogDb);

} // namespace Persistence::CaptureDateWallClockConversion
