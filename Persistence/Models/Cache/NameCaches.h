#pragma once

// Names that search joins to the cache rows: faces and keywords on a
// representation (views "face", "keyword", "userKeyword") and its place
// (view "geocodeCache").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "CorePersistence/Database/Row.h"
#include "CorePersistence/Records/Record.h"
#include "Platform/Foundation/JSON.h"

namespace Persistence {

struct FaceCache {
    std::string faceName;
    std::optional<std::int64_t> representationItemCacheId;

    static constexpr const char* databaseTableName = "face";
    struct Columns {
        static constexpr const char* faceName = "faceName";
        static constexpr const char* representationItemCacheId = "representationItemCacheId";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        return std::tuple{column(Columns::faceName, &FaceCache::faceName),
                          column(Columns::representationItemCacheId, &FaceCache::representationItemCacheId)};
    }
    // The item-cache row: representationItemCacheId refers to its id.
    static constexpr const char* itemCacheForeignKey = "representationItemCacheId";
    friend bool operator==(const FaceCache&, const FaceCache&) = default;
    std::size_t hash() const;
    // Catalog faces and the user's identified faces, each pair once.
    static const char* createViewSQL();
};

struct KeywordCache {
    std::string keywordName;
    std::optional<std::int64_t> representationItemCacheId;

    static constexpr const char* databaseTableName = "keyword";
    struct Columns {
        static constexpr const char* keywordName = "keywordName";
        static constexpr const char* representationItemCacheId = "representationItemCacheId";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        return std::tuple{
            column(Columns::keywordName, &KeywordCache::keywordName),
            column(Columns::representationItemCacheId, &KeywordCache::representationItemCacheId)};
    }
    static constexpr const char* itemCacheForeignKey = "representationItemCacheId";
    friend bool operator==(const KeywordCache&, const KeywordCache&) = default;
    std::size_t hash() const;
    // Catalog keywords and the user's including matches.
    static const char* createViewSQL();
    // The user's including matches under their custom name when it is not empty.
    static const char* createUserKeywordViewSQL();
};

// The place of one representation. The table name is asked of the value's
// class, so a VirtualGeoCodeCache reads and writes its own table.
class GeoCodeCache {
public:
    std::optional<std::int64_t> representationId;
    std::optional<std::int64_t> geoCodeId;
    std::optional<std::string> name;
    std::optional<std::string> adminName;
    std::optional<std::string> countryName;

    GeoCodeCache() = default;
    GeoCodeCache(std::optional<std::int64_t> representationId, std::optional<std::int64_t> geoCodeId,
                 std::optional<std::string> name, std::optional<std::string> adminName,
                 std::optional<std::string> countryName)
        : representationId(representationId), geoCodeId(geoCodeId), name(std::move(name)),
          adminName(std::move(adminName)), countryName(std::move(countryName)) {}
    virtual ~GeoCodeCache() = default;

    virtual std::string databaseTableName() const { return "geoCodeCache"; }

    struct Columns {
        static constexpr const char* representationId = "representationId";
        static constexpr const char* geoCodeId = "geoCodeId";
        static constexpr const char* name = "name";
        static constexpr const char* adminName = "adminName";
        static constexpr const char* countryName = "countryName";
    };
    // The present values by column, absent ones as NULL.
    std::vector<std::pair<std::string, CorePersistence::DatabaseValue>> encoded() const;
    // Reads the five columns when present.
    static void decode(const CorePersistence::Row& row, GeoCodeCache& into);

    // Places of the EXIF rows found in the attached geocoding database "geocity".
    static const char* createViewSQL();
};

class VirtualGeoCodeCache : public GeoCodeCache {
public:
    using GeoCodeCache::GeoCodeCache;
    std::string databaseTableName() const override { return "virtualGeoCodeCache"; }
};

void to_json(Platform::JSON& j, const GeoCodeCache& place);
void from_json(const Platform::JSON& j, GeoCodeCache& place);

} // namespace Persistence

template <> struct std::hash<Persistence::FaceCache> {
    std::size_t operator()(const Persistence::FaceCache& f) const noexcept { return f.hash(); }
};
template <> struct std::hash<Persistence::KeywordCache> {
    std::size_t operator()(const Persistence::KeywordCache& k) const noexcept { return k.hash(); }
};
