#include "Persistence/Models/App/CaptureDate/CaptureDateWallClockConversion.h"

#include <algorithm>
#include <chrono>

#include "CorePersistence/Helpers/RecordHelpers.h"

namespace Persistence::CaptureDateWallClockConversion {

using CorePersistence::Database;
using CorePersistence::DatabaseValue;

namespace {

std::string createMarkerTable(const char* table) {
    return std::string("CREATE TABLE IF NOT EXISTS ") + table +
           " (name TEXT NOT NULL PRIMARY KEY, date DATETIME NOT NULL)";
}

std::optional<Platform::Date> dateArgument(const DatabaseValue& v) {
    if (!v.text() && !v.integer() && !v.real())
        return std::nullopt;
    try {
        return CorePersistence::fromDatabaseValue<Platform::Date>(v);
    } catch (const CorePersistence::RowDecodingError&) {
        return std::nullopt;
    }
}

} // namespace

ZoneOffset offsetOf(const Platform::TimeZone& zone) {
    return [zone](Platform::Date date) { return zone.secondsFromGMT(date); };
}

Platform::Date wallClock(Platform::Date date, const Platform::TimeZone& zone) {
    return date + std::chrono::seconds(zone.secondsFromGMT(date));
}

void convert(Database& db, const std::vector<Target>& targets, const ZoneOffset& zone,
             const std::map<std::string, std::string>& extraAssignments) {
    db.createFunction(functionName, 1, true, [zone](const std::vector<DatabaseValue>& args) -> DatabaseValue {
        const DatabaseValue& v = args.at(0);
        auto date = dateArgument(v);
        if (!date)
            return v;
        return CorePersistence::toDatabaseValue(*date + std::chrono::seconds(zone(*date)));
    });
    try {
        std::vector<std::string> tables;
        for (const auto& [table, column] : targets)
            if (std::find(tables.begin(), tables.end(), table) == tables.end())
                tables.push_back(table);
        for (const auto& table : tables) {
            if (!db.tableExists(table))
                continue;
            std::vector<std::string> names;
            for (const auto& c : db.columns(table))
                names.push_back(c.name);
            std::vector<std::string> kept;
            for (const auto& [t, column] : targets)
                if (t == table && std::find(names.begin(), names.end(), column) != names.end())
                    kept.push_back(column);
            if (kept.empty())
                continue;
            std::string set, where;
            for (const auto& c : kept) {
                set += (set.empty() ? "" : ", ") + c + " = " + functionName + "(" + c + ")";
                where += (where.empty() ? "" : " OR ") + c + " IS NOT NULL";
            }
            if (auto extra = extraAssignments.find(table); extra != extraAssignments.end())
                set += ", " + extra->second;
            db.execute("UPDATE " + table + " SET " + set + "\nWHERE " + where);
        }
    } catch (...) {
        db.removeFunction(functionName, 1);
        throw;
    }
    db.removeFunction(functionName, 1);
}

void convert(Database& db, const std::vector<Target>& targets, const Platform::TimeZone& zone,
             const std::map<std::string, std::string>& extraAssignments) {
    convert(db, targets, offsetOf(zone), extraAssignments);
}

const std::vector<Target>& aestheticsTargets() {
    static const std::vector<Target> targets{{"images", "image_date"}, {"videos", "video_date"}};
    return targets;
}

std::string name(AestheticsConversion outcome) {
    switch (outcome) {
    case AestheticsConversion::alreadyDone:
        return "alreadyDone";
    case AestheticsConversion::nothingToConvert:
        return "nothingToConvert";
    case AestheticsConversion::converted:
        return "converted";
    }
    return "alreadyDone";
}

AestheticsConversion runIfNeeded(Database& db, const Platform::TimeZone& zone) {
    db.execute(createMarkerTable(conversionsTable));
    if (db.fetchOne(std::string("SELECT 1 FROM ") + conversionsTable + " WHERE name = ?",
                    CorePersistence::arguments(aestheticsConversionName)))
        return AestheticsConversion::alreadyDone;
    bool hasData = false;
    for (const auto& [table, column] : aestheticsTargets()) {
        if (db.tableExists(table) && db.fetchOne("SELECT 1 FROM " + table + " LIMIT 1")) {
            hasData = true;
            break;
        }
    }
    auto outcome = AestheticsConversion::nothingToConvert;
    if (hasData) {
        convert(db, aestheticsTargets(), zone, {});
        outcome = AestheticsConversion::converted;
    }
    db.execute(std::string("INSERT INTO ") + conversionsTable + " (name, date) VALUES (?, ?)",
               CorePersistence::arguments(aestheticsConversionName, Platform::now()));
    return outcome;
}

bool isSearchCacheConversionPending(Database& db) {
    if (!db.tableExists(pendingConversionsTable))
        return false;
    return db
        .fetchOne(std::string("SELECT 1 FROM ") + pendingConversionsTable + " WHERE name = ?",
                  CorePersistence::arguments(searchCacheConversionName))
        .has_value();
}

void clearSearchCacheConversionPending(Database& db) {
    if (!db.tableExists(pendingConversionsTable))
        return;
    db.execute(std::string("DELETE FROM ") + pendingConversionsTable + " WHERE name = ?",
               CorePersistence::arguments(searchCacheConversionName));
}

void markSearchCacheConversionPending(Database& db) {
    db.execute(createMarkerTable(pendingConversionsTable));
    db.execute(std::string("INSERT OR REPLACE INTO ") + pendingConversionsTable + " (name, date) VALUES (?, ?)",
               CorePersistence::arguments(searchCacheConversionName, Platform::now()));
}

} // namespace Persistence::CaptureDateWallClockConversion
