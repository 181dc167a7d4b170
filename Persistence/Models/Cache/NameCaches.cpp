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
           "SELECT representationFace.representationId as representationItemCacheId, face.fullName as "
           "faceName\n"
           "  FROM Quillo.representationFace\n"
           "  inner join Quillo.face on face.id = representationFace.faceid\n"
           "UNION\n"
           "SELECT cache.id as representationItemCacheId, faceIdentification.name\n"
           "  FROM\n"
           "  Qo_RepresentationItemCacheWide cache\n"
           "  INNER JOIN QuilloUserData.faceMatch on faceMatch.representationInternalUuid = "
           "cache.internalUuid\n"
           "  INNER JOIN QuilloUserData.faceIdentification on faceMatch.identificationId = "
           "faceIdentification.id\n"
           ")\n"
           ";";
}

const char* KeywordCache::createViewSQL() {
    return "CREATE OR REPLACE VIEW keyword AS\n"
           "SELECT DISTINCT representationItemCacheId, keywordName FROM (\n"
           "SELECT representationKeyword.representationId as representationItemCacheId, keyword.name as "
           "keywordName\n"
           "  FROM Quillo.representationKeyword\n"
           "  inner join Quillo.keyword on keyword.id = representationKeyword.keywordId\n"
           "UNION\n"
           "SELECT cache.id as representationItemCacheId, keyword.name as keywordName\n"
           "  FROM\n"
           "  Qo_RepresentationItemCacheWide cache\n"
           "  INNER JOIN QuilloUserData.keywordMatch on keywordMatch.representationInternalUuid = "
           "cache.internalUuid\n"
           "  INNER JOIN QuilloUserData.keyword on keywordMatch.keywordUuid = keyword.internalUuid\n"
           "  WHERE CAST(keywordMatch.status AS VARCHAR) = '0'\n"
           ")\n"
           ";";
}

const char* KeywordCache::createUserKeywordViewSQL() {
    return "CREATE OR REPLACE VIEW userKeyword AS\n"
           "SELECT DISTINCT cache.id as representationItemCacheId, COALESCE(NULLIF(keyword.customName, ''), "
           "keyword.name) as keywordName\n"
           "  FROM\n"
           "  Qo_RepresentationItemCacheWide cache\n"
           "  INNER JOIN QuilloUserData.keywordMatch on keywordMatch.representationInternalUuid = "
           "cache.internalUuid\n"
           "  INNER JOIN QuilloUserData.keyword on keywordMatch.keywordUuid = keyword.internalUuid\n"
           "  WHERE CAST(keywordMatch.status AS VARCHAR) = '0'\n"
           ";";
}

const char* GeoCodeCache::createViewSQL() {
    return "        CREATE OR REPLACE VIEW geocodeCache as\n"
           "        SELECT exif.id as representationId, geoCodeId, everything.name as cityName, "
           "everything.admin1_name as adminName, everything.country_name as countryName\n"
           "        FROM Qo_EXIF exif inner join geocity.everything on exif.geoCodeId = everything.id\n"
           "        ;";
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
