#pragma once

// Last-edit snapshots that change detection compares: a master's (and its
// versions') edit dates and change tag as stored, against the catalog's.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "CorePersistence/Records/Record.h"
#include "Platform/Foundation/Date.h"
#include "Persistence/Models/App/Master/PathLocation.h"

namespace Persistence {

// Both absent, or both present and in the same whole second once each is
// taken to the milliseconds a stored date keeps.
bool sameEditDate(const std::optional<Platform::Date>& a, const std::optional<Platform::Date>& b);

struct LastRepresentationEdit {
    std::optional<std::int64_t> id;
    std::string externalId;
    std::optional<Platform::Date> lastEditedDate;
    std::optional<Platform::Date> lastMetadataSyncDate;
    std::optional<std::int64_t> changeTag;
    std::string masterExternalId;

    friend bool operator==(const LastRepresentationEdit& a, const LastRepresentationEdit& b);
};

void to_json(Platform::JSON& j, const LastRepresentationEdit& e);
void from_json(const Platform::JSON& j, LastRepresentationEdit& e);

struct LastMasterEdit {
    std::optional<std::int64_t> id;
    std::string externalId;
    std::optional<Platform::Date> lastEditedDate;
    std::optional<Platform::Date> lastMetadataSyncDate;
    std::optional<std::int64_t> changeTag;
    std::optional<std::int64_t> locationId;
    std::optional<std::string> masterPath;
    std::optional<std::string> fullPath;
    std::map<std::string, LastRepresentationEdit> lastRepresentationsEdits;

    // Positions of the selected master columns in a fetched row.
    struct IndexesColumns {
        static constexpr std::size_t id = 0, externalId = 1, lastEditedDate = 2, lastMetadataSyncDate = 3,
                                     changeTag = 4, locationId = 5, masterPath = 6;
    };
    static constexpr const char* databaseTableName = "master";
    static auto databaseColumns() {
        using CorePersistence::column;
        using L = LastMasterEdit;
        return std::tuple{column("id", &L::id),
                          column("externalId", &L::externalId),
                          column("lastEditedDate", &L::lastEditedDate),
                          column("lastMetadataSyncDate", &L::lastMetadataSyncDate),
                          column("changeTag", &L::changeTag),
                          column("locationId", &L::locationId),
                          column("masterPath", &L::masterPath)};
    }
    static std::string databaseSelection();
    // By position; fullPath absent and no version snapshots.
    static LastMasterEdit decode(const CorePersistence::Row& row);

    bool fullPathDiffers(const LastMasterEdit& other) const { return fullPath != other.fullPath; }
    // The master's absolute path in that location, or masterPath when the
    // location has no volume.
    void updateFullPath(const PathLocationInfo& location) { fullPath = location.fullPath(masterPath); }
    // Identifier, both edit dates to the whole second and change tag; nothing else.
    friend bool operator==(const LastMasterEdit& a, const LastMasterEdit& b);
};

void to_json(Platform::JSON& j, const LastMasterEdit& e);
void from_json(const Platform::JSON& j, LastMasterEdit& e);

} // namespace Persistence
