#include "Persistence/Models/Cache/NameCaches.h"

namespace Persistence {

namespace {
// The name, then 0 for no id or 1 and the id.
std::size_t nameAndIdHash(const std::string& name, const std::optional<std::int64_t>& id) {
    std::size_t seed = std::hash<std::string>()(name);
    auto combine = [&](std::size_t v) { seed ^= v + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); };
    if (!id) {
        combine(0);
    } else {
        combine(1);
        combine(std::hash<std::int64_t>()(*id));
    }
    return seed;
}
} // namespace

std::size_t FaceCache::hash() const {
    return nameAndIdHash(faceName, representationItemCacheId);
}

std::size_t KeywordCache::hash() const {
    return nameAndIdHash(keywordName, representationItemCacheId);
}

const char* FaceCache::createViewSQL() {
    return "CREATE OR REPLACE VIEW face AS\n"
           "SELECT DISTINCT representationItemCacheId, faceName FROM (\n"
           "    SELECT CAST(rf.representationId AS BIGINT) AS representationItemCacheId, f.fullName AS faceName\n"
           "    FROM Quillo.representationFace rf JOIN Quillo.face f ON f.id = rf.faceid\n"
           "    UNION\n"
           "    SELECT w.id AS representationItemCacheId, fi.name AS faceName\n"
           "    FROM QuilloUserData.faceMatch fm\n"
           "    JOIN Ql_RepresentationItemCacheWide w ON fm.representationInternalUuid = w.internalUuid\n"
           "    JOIN QuilloUserData.faceIdentification fi ON fi.id = fm.identificationId\n"
           ")";
}

const char* KeywordCache::createViewSQL() {
    return "CREATE OR REPLACE VIEW keyword AS\n"
           "SELECT DISTINCT representationItemCacheId, keywordName FROM (\n"
           "    SELECT CAST(rk.representationId AS BIGINT) AS representationItemCacheId, k.name AS keywordName\n"
           "    FROM Quillo.representationKeyword rk JOIN Quillo.keyword k ON k.id = rk.keywordId\n"
           "    UNION\n"
           "    SELECT w.id AS representationItemCacheId, uk.name AS keywordName\n"
           "    FROM QuilloUserData.keywordMatch km\n"
           "    JOIN Ql_RepresentationItemCacheWide w ON km.representationInternalUuid = w.internalUuid\n"
           "    JOIN QuilloUserData.keyword uk ON uk.internalUuid = km.keywordUuid\n"
           "    WHERE CAST(km.status AS TEXT) = '0'\n"
           ")";
}

const char* KeywordCache::createUserKeywordViewSQL() {
    return "CREATE OR REPLACE VIEW userKeyword AS\n"
           "SELECT DISTINCT w.id AS representationItemCacheId,\n"
           "    CASE WHEN uk.customName IS NOT NULL AND uk.customName <> '' THEN uk.customName ELSE uk.name END\n"
           "        AS keywordName\n"
           "FROM QuilloUserData.keywordMatch km\n"
           "JOIN Ql_RepresentationItemCacheWide w ON km.representationInternalUuid = w.internalUuid\n"
           "JOIN QuilloUserData.keyword uk ON uk.internalUuid = km.keywordUuid\n"
           "WHERE CAST(km.status AS TEXT) = '0'";
}

const char* GeoCodeCache::createViewSQL() {
    return "CREATE OR REPLACE VIEW geocodeCache AS\n"
           "SELECT e.id AS representationId, e.geoCodeId AS geoCodeId, g.name AS cityName,\n"
           "    g.admin1_name AS adminName, g.country_name AS countryName\n"
           "FROM Ql_EXIF e JOIN geocity.everything g ON CAST(g.id AS BIGINT) = e.geoCodeId";
}

std::vector<std::pair<std::string, CorePersistence::DatabaseValue>> GeoCodeCache::encoded() const {
    using CorePersistence::toDatabaseValue;
    return {{Columns::representationId, toDatabaseValue(representationId)},
            {Columns::geoCodeId, toDatabaseValue(geoCodeId)},
            {Columns::name, toDatabaseValue(name)},
            {Columns::adminName, toDatabaseValue(adminName)},
            {Columns::countryName, toDatabaseValue(countryName)}};
}

void GeoCodeCache::decode(const CorePersistence::Row& row, GeoCodeCache& into) {
    into.representationId = row.get<std::optional<std::int64_t>>(Columns::representationId);
    into.geoCodeId = row.get<std::optional<std::int64_t>>(Columns::geoCodeId);
    into.name = row.get<std::optional<std::string>>(Columns::name);
    into.adminName = row.get<std::optional<std::string>>(Columns::adminName);
    into.countryName = row.get<std::optional<std::string>>(Columns::countryName);
}

void to_json(Platform::JSON& j, const GeoCodeCache& p) {
    j = Platform::JSON::object();
    Platform::encodeIfPresent(j, GeoCodeCache::Columns::representationId, p.representationId);
    Platform::encodeIfPresent(j, GeoCodeCache::Columns::geoCodeId, p.geoCodeId);
    Platform::encodeIfPresent(j, GeoCodeCache::Columns::name, p.name);
    Platform::encodeIfPresent(j, GeoCodeCache::Columns::adminName, p.adminName);
    Platform::encodeIfPresent(j, GeoCodeCache::Columns::countryName, p.countryName);
}

void from_json(const Platform::JSON& j, GeoCodeCache& p) {
    p.representationId = Platform::decodeIfPresent<std::int64_t>(j, GeoCodeCache::Columns::representationId);
    p.geoCodeId = Platform::decodeIfPresent<std::int64_t>(j, GeoCodeCache::Columns::geoCodeId);
    p.name = Platform::decodeIfPresent<std::string>(j, GeoCodeCache::Columns::name);
    p.adminName = Platform::decodeIfPresent<std::string>(j, GeoCodeCache::Columns::adminName);
    p.countryName = Platform::decodeIfPresent<std::string>(j, GeoCodeCache::Columns::countryName);
}

} // namespace Persistence
