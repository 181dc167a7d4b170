#include "Persistence/Models/App/Metadata/Metadata.h"

#include <functional>

#include "Platform/Foundation/UUID.h"

namespace Persistence {

using CorePersistence::Row;

Metadata::Metadata() : externalId(Platform::UUID().uuidString()) {}

Metadata Metadata::decode(const Row& row) {
    Metadata m;
    m.id = row.get<std::optional<std::int64_t>>("id");
    if (auto external = row.get<std::optional<std::string>>("externalId"))
        m.externalId = *external;
    m.title = row.get<std::optional<std::string>>("title");
    m.caption = row.get<std::optional<std::string>>("caption");
    m.rights = row.get<std::optional<std::string>>("rights");
    m.creator = row.get<std::optional<std::string>>("creator");
    m.usageTerms = row.get<std::optional<std::string>>("usageTerms");
    m.rating = row.get<std::optional<std::int64_t>>("rating").value_or(0);
    m.favorite = row.get<std::optional<bool>>("favorite").value_or(false);
    m.colorTag = row.get<std::optional<PhotoColorTag>>("colorTag").value_or(PhotoColorTag::clear);
    m.flagStatus = row.get<std::optional<PhotoStatusFlag>>("flagStatus").value_or(PhotoStatusFlag::none);
    m.fileSize = row.get<std::optional<std::int64_t>>("fileSize");
    m.fileFormat = row.get<std::optional<ImageType>>("fileFormat").value_or(ImageType::Unknown);
    m.videoFormat = row.get<std::optional<VideoType>>("videoFormat").value_or(VideoType::Unknown);
    return m;
}

namespace {

template <typename T> void putIfPresent(Platform::JSON& j, const char* key, const std::optional<T>& v) {
    if (v)
        j[key] = *v;
}

template <typename T> std::optional<T> optionalKey(const Platform::JSON& j, const char* key) {
    if (!j.contains(key) || j.at(key).is_null())
        return std::nullopt;
    return j.at(key).get<T>();
}

[[noreturn]] void corrupted(const char* key) {
    throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted,
                                  std::string("invalid value for key ") + key);
}

} // namespace

void to_json(Platform::JSON& j, const Metadata& m) {
    j = Platform::JSON::object();
    putIfPresent(j, "id", m.id);
    j["externalId"] = m.externalId;
    putIfPresent(j, "title", m.title);
    putIfPresent(j, "caption", m.caption);
    putIfPresent(j, "rights", m.rights);
    putIfPresent(j, "creator", m.creator);
    putIfPresent(j, "usageTerms", m.usageTerms);
    j["rating"] = m.rating;
    j["favorite"] = m.favorite;
    j["colorTag"] = static_cast<int>(m.colorTag);
    j["flagStatus"] = static_cast<int>(m.flagStatus);
    putIfPresent(j, "fileSize", m.fileSize);
    j["fileFormat"] = toString(m.fileFormat);
    j["videoFormat"] = toString(m.videoFormat);
}

void from_json(const Platform::JSON& j, Metadata& m) {
    m = Metadata();
    m.id = optionalKey<std::int64_t>(j, "id");
    if (auto external = optionalKey<std::string>(j, "externalId"))
        m.externalId = *external;
    m.title = optionalKey<std::string>(j, "title");
    m.caption = optionalKey<std::string>(j, "caption");
    m.rights = optionalKey<std::string>(j, "rights");
    m.creator = optionalKey<std::string>(j, "creator");
    m.usageTerms = optionalKey<std::string>(j, "usageTerms");
    m.rating = optionalKey<std::int64_t>(j, "rating").value_or(0);
    m.favorite = optionalKey<bool>(j, "favorite").value_or(false);
    if (auto raw = optionalKey<std::int64_t>(j, "colorTag")) {
        auto tag = photoColorTagFromRaw(*raw);
        if (!tag)
            corrupted("colorTag");
        m.colorTag = *tag;
    }
    if (auto raw = optionalKey<std::int64_t>(j, "flagStatus")) {
        auto flag = photoStatusFlagFromRaw(*raw);
        if (!flag)
            corrupted("flagStatus");
        m.flagStatus = *flag;
    }
    m.fileSize = optionalKey<std::int64_t>(j, "fileSize");
    if (auto text = optionalKey<std::string>(j, "fileFormat")) {
        auto type = imageTypeFromString(*text);
        if (!type)
            corrupted("fileFormat");
        m.fileFormat = *type;
    }
    if (auto text = optionalKey<std::string>(j, "videoFormat")) {
        auto type = videoTypeFromString(*text);
        if (!type)
            corrupted("videoFormat");
        m.videoFormat = *type;
    }
}

std::size_t SocialMetadata::hash() const {
    std::size_t h = 0;
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::optional<std::int64_t>>{}(id));
    mix(std::hash<std::optional<std::int64_t>>{}(likesCount));
    mix(std::hash<std::optional<std::int64_t>>{}(commentsCount));
    mix(std::hash<std::optional<std::string>>{}(permalink));
    mix(std::hash<std::optional<std::int64_t>>{}(metadataId));
    return h;
}

void to_json(Platform::JSON& j, const SocialMetadata& s) {
    j = Platform::JSON::object();
    putIfPresent(j, "id", s.id);
    putIfPresent(j, "likesCount", s.likesCount);
    putIfPresent(j, "commentsCount", s.commentsCount);
    putIfPresent(j, "permalink", s.permalink);
    putIfPresent(j, "metadataId", s.metadataId);
}

void from_json(const Platform::JSON& j, SocialMetadata& s) {
    s.id = optionalKey<std::int64_t>(j, "id");
    s.likesCount = optionalKey<std::int64_t>(j, "likesCount");
    s.commentsCount = optionalKey<std::int64_t>(j, "commentsCount");
    s.permalink = optionalKey<std::string>(j, "permalink");
    s.metadataId = optionalKey<std::int64_t>(j, "metadataId");
}

std::optional<SocialMetadata> socialMetadataOfRepresentation(CorePersistence::Database& db,
                                                             std::int64_t representationId) {
    auto rows = CorePersistence::fetchAllSQL<SocialMetadata>(
        db,
        "SELECT socialMetadata.* FROM socialMetadata "
        "JOIN metadata ON metadata.id = socialMetadata.metadataId "
        "JOIN representation ON representation.metadataId = metadata.id "
        "WHERE representation.id = ? LIMIT 1",
        CorePersistence::arguments(representationId));
    if (rows.empty())
        return std::nullopt;
    return rows.front();
}

const Association& Metadata::Associations::exif() {
    static const Association a = Association::hasOne("exif", "exif", "metadataId");
    return a;
}

const Association& Metadata::Associations::iptc() {
    static const Association a = Association::hasOne("iptc", "iptc", "metadataId");
    return a;
}

const Association& Metadata::Associations::socialMetadata() {
    static const Association a = Association::hasOne("socialMetadata", "socialMetadata", "metadataId");
    return a;
}

const Association& Metadata::Associations::videoMetadata() {
    static const Association a = Association::hasOne("videoMetadataEx", "videoMetadataEx", "metadataId");
    return a;
}

const Association& Metadata::Associations::representation() {
    static const Association a = Association::hasOne("representation", "representation", "metadataId");
    return a;
}

const Association& SocialMetadata::Associations::metadata() {
    static const Association a = Association::belongsTo("metadata", "metadata", "metadataId");
    return a;
}

} // namespace Persistence
