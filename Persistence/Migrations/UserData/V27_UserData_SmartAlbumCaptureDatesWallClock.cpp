#include "Persistence/Migrations/UserData/UserDataMigrations.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include <set>

#include "CorePersistence/Helpers/RecordHelpers.h"
#include "Persistence/Migrations/MigrationServices.h"
#include "Persistence/Migrations/MigrationSupport.h"
#include "Persistence/PersistenceModuleConfig.h"
#include "Platform/Foundation/UUID.h"

namespace Persistence {

namespace {
// "yyyy-MM-dd HH:mm:ss Z" with a "+HHMM" offset, strictly.
std::optional<Platform::Date> parseBound(const std::string& s) {
    if (s.size() != 25 || s[19] != ' ' || (s[20] != '+' && s[20] != '-'))
        return std::nullopt;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 21, 22, 23, 24})
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return std::nullopt;
    if (s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':')
        return std::nullopt;
    auto date = Platform::dateFromDatabaseString(s.substr(0, 19));
    if (!date)
        return std::nullopt;
    if (Platform::databaseDateString(*date).substr(0, 19) != s.substr(0, 19))
        return std::nullopt; // no lenient roll-over
    int offset =
        (std::stoi(s.substr(21, 2)) * 3600 + std::stoi(s.substr(23, 2)) * 60) * (s[20] == '-' ? -1 : 1);
    return *date - std::chrono::seconds(offset);
}

std::string formatBound(Platform::Date date) {
    return Platform::databaseDateString(date).substr(0, 19) + " +0000";
}
} // namespace

std::optional<std::string>
V27_UserData_SmartAlbumCaptureDatesWallClock::transform(const std::string& query) const {
    Platform::JSON root = Platform::JSON::parse(query, nullptr, false);
    if (root.is_discarded() || !root.is_object() || !root.contains("criteria") ||
        !root["criteria"].is_array())
        return std::nullopt;
    for (const auto& c : root["criteria"])
        if (!c.is_object())
            return std::nullopt;
    static const std::set<std::string> fields{"DateDate", "DateDateAndTime", "EXIFCaptureDate",
                                              "EXIFOriginalDate", "EXIFDigitizedDate"};
    bool changed = false;
    for (auto& criterion : root["criteria"]) {
        if (!criterion.contains("criteria") || !criterion["criteria"].is_string() ||
            !fields.count(criterion["criteria"].get<std::string>()))
            continue;
        for (const char* member : {"firstValue", "secondValue"}) {
            if (!criterion.contains(member) || !criterion[member].is_string())
                continue;
            auto text = criterion[member].get<std::string>();
            auto date = parseBound(text);
            if (!date)
                continue;
            auto converted = formatBound(*date + std::chrono::seconds(timeZone_(*date)));
            if (converted != text) {
                criterion[member] = converted;
                changed = true;
            }
        }
    }
    if (!changed)
        return std::nullopt;
    return root.dump();
}

void V27_UserData_SmartAlbumCaptureDatesWallClock::migrate(Database& db) {
    if (!db.tableExists("album") || !CorePersistence::hasColumn(db, "smartQuery", "album"))
        return;
    for (const auto& row : db.fetchAll("SELECT id, smartQuery FROM album WHERE smartQuery IS NOT NULL")) {
        auto id = row.get<std::int64_t>("id");
        const auto& value = row.value("smartQuery");
        if (const auto* text = value.text()) {
            if (auto converted = transform(*text))
                db.execute("UPDATE album SET smartQuery = ? WHERE id = ?",
                           CorePersistence::arguments(*converted, id));
        } else if (const auto* blob = value.blob()) {
            if (auto converted = transform(Platform::stringFromData(*blob)))
                db.execute("UPDATE album SET smartQuery = ? WHERE id = ?",
                           CorePersistence::arguments(Platform::dataFromString(*converted), id));
        }
    }
}

} // namespace Persistence
