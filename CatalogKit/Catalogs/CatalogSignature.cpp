#include "CatalogKit/Catalogs/CatalogSignature.h"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/DateText.h"
#include "Platform/Foundation/TimeZone.h"

namespace CatalogKit {

std::string CatalogSignature::rawValue(SignatureType type) {
    return type == SignatureType::Catalog ? "Catalog" : "Database";
}

std::optional<CatalogSignature::SignatureType> CatalogSignature::signatureType(const std::string& rawValue) {
    if (rawValue == "Catalog")
        return SignatureType::Catalog;
    if (rawValue == "Database")
        return SignatureType::Database;
    return std::nullopt;
}

std::string CatalogSignature::digest(const std::string& text) {
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), bytes, &length, EVP_sha1(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 15];
    }
    return out;
}

std::string CatalogSignature::iso8601(Platform::Date date) {
    return Platform::DateText::format(date, "yyyy-MM-dd'T'HH:mm:ss.SSS", Platform::TimeZone::utc(), "en_US_POSIX") +
           "Z";
}

CatalogSignature::CatalogSignature(SignatureType kind, std::string subtype, std::optional<std::string> version,
                                   std::int64_t masterCount, std::int64_t versionCount, std::int64_t videoCount,
                                   std::int64_t videoVersionCount, std::int64_t albumCount,
                                   std::optional<Platform::Date> lastImportDate,
                                   std::optional<Platform::Date> startDate, std::optional<Platform::Date> endDate,
                                   Platform::Date now)
    : timestamp(now), type(rawValue(kind)), subtype(std::move(subtype)), version(version.value_or("Unknown")),
      masterCount(masterCount), versionCount(versionCount), videoCount(videoCount),
      videoVersionCount(videoVersionCount), albumCount(albumCount) {
    auto text = [](const std::optional<Platform::Date>& date) { return date ? iso8601(*date) : "Unknown"; };
    lastImportDateAsIso8601 = text(lastImportDate);
    startDateAsIso8601 = text(startDate);
    endDateAsIso8601 = text(endDate);
    masterHash_ = digest(std::to_string(masterCount));
    versionHash_ = digest(std::to_string(versionCount));
    albumContentHash_ = digest(std::to_string(albumCount));
    albumMetaHash_ = digest(std::to_string(albumCount));
    importHash_ = digest(lastImportDateAsIso8601);
    adjustmentHash_ = digest("unknown");
    trashHash_ = digest("empty");
}

const std::string& CatalogSignature::hash() const {
    if (_hash)
        return *_hash;
    auto orDash = [](const std::optional<std::string>& value) { return value.value_or("-"); };
    std::string joined = "type: " + type + "/subtype " + subtype + "/version " + version +
                         "/masterCount: " + std::to_string(masterCount) +
                         "/versionCount: " + std::to_string(versionCount) +
                         "/videoCount: " + std::to_string(videoCount) +
                         "/albumCount: " + std::to_string(albumCount) + "/last import: " + lastImportDateAsIso8601 +
                         "/first photo: " + startDateAsIso8601 + "/last photo: " + endDateAsIso8601 +
                         "/masterHash: " + orDash(masterHash_) + "/versionHash: " + orDash(versionHash_) +
                         "/albumMetaHash: " + orDash(albumMetaHash_) +
                         "/albumContentHash: " + orDash(albumContentHash_) + "/importHash: " + orDash(importHash_) +
                         "/adjustmentHash: " + orDash(adjustmentHash_);
    _hash = digest(joined);
    return *_hash;
}

#define QUILLO_SIGNATURE_SETTER(Name, field)                                                                      \
    void CatalogSignature::Name(std::optional<std::string> value) {                                               \
        field = std::move(value);                                                                                 \
        _hash.reset();                                                                                            \
    }
QUILLO_SIGNATURE_SETTER(setMasterHash, masterHash_)
QUILLO_SIGNATURE_SETTER(setVersionHash, versionHash_)
QUILLO_SIGNATURE_SETTER(setAlbumContentHash, albumContentHash_)
QUILLO_SIGNATURE_SETTER(setAlbumMetaHash, albumMetaHash_)
QUILLO_SIGNATURE_SETTER(setAdjustmentHash, adjustmentHash_)
QUILLO_SIGNATURE_SETTER(setImportHash, importHash_)
QUILLO_SIGNATURE_SETTER(setTrashHash, trashHash_)
#undef QUILLO_SIGNATURE_SETTER

void to_json(nlohmann::json& j, const CatalogSignature& s) {
    j = nlohmann::json::object();
    j["timestamp"] = Platform::timeIntervalSinceReferenceDate(s.timestamp);
    if (s._hash)
        j["_hash"] = *s._hash;
    j["type"] = s.type;
    j["subtype"] = s.subtype;
    j["version"] = s.version;
    j["masterCount"] = s.masterCount;
    j["versionCount"] = s.versionCount;
    j["videoCount"] = s.videoCount;
    j["videoVersionCount"] = s.videoVersionCount;
    j["albumCount"] = s.albumCount;
    j["lastImportDateAsIso8601"] = s.lastImportDateAsIso8601;
    j["startDateAsIso8601"] = s.startDateAsIso8601;
    j["endDateAsIso8601"] = s.endDateAsIso8601;
    auto put = [&j](const char* key, const std::optional<std::string>& value) {
        if (value)
            j[key] = *value;
    };
    put("masterHash", s.masterHash_);
    put("versionHash", s.versionHash_);
    put("albumContentHash", s.albumContentHash_);
    put("albumMetaHash", s.albumMetaHash_);
    put("adjustmentHash", s.adjustmentHash_);
    put("importHash", s.importHash_);
    put("trashHash", s.trashHash_);
}

struct CatalogSignatureDecoding {
    static CatalogSignature decode(const nlohmann::json& j) {
        CatalogSignature s;
        s.timestamp = Platform::dateWithTimeIntervalSinceReferenceDate(j.at("timestamp").get<double>());
        s.type = j.at("type").get<std::string>();
        s.subtype = j.at("subtype").get<std::string>();
        s.version = j.at("version").get<std::string>();
        s.masterCount = j.at("masterCount").get<std::int64_t>();
        s.versionCount = j.at("versionCount").get<std::int64_t>();
        s.videoCount = j.at("videoCount").get<std::int64_t>();
        s.videoVersionCount = j.at("videoVersionCount").get<std::int64_t>();
        s.albumCount = j.at("albumCount").get<std::int64_t>();
        s.lastImportDateAsIso8601 = j.at("lastImportDateAsIso8601").get<std::string>();
        s.startDateAsIso8601 = j.at("startDateAsIso8601").get<std::string>();
        s.endDateAsIso8601 = j.at("endDateAsIso8601").get<std::string>();
        auto get = [&j](const char* key) -> std::optional<std::string> {
            auto it = j.find(key);
            if (it == j.end() || it->is_null())
                return std::nullopt;
            return it->get<std::string>();
        };
        s.masterHash_ = get("masterHash");
        s.versionHash_ = get("versionHash");
        s.albumContentHash_ = get("albumContentHash");
        s.albumMetaHash_ = get("albumMetaHash");
        s.adjustmentHash_ = get("adjustmentHash");
        s.importHash_ = get("importHash");
        s.trashHash_ = get("trashHash");
        s._hash = get("_hash");
        return s;
    }
};

CatalogSignature catalogSignatureFromJSON(const nlohmann::json& j) {
    return CatalogSignatureDecoding::decode(j);
}

} // namespace CatalogKit
