#include "Persistence/Models/App/Volume/Volume.h"

#include "Persistence/Models/App/FileURL.h"
#include "Persistence/Models/App/KeyedCoding.h"
#include "Platform/Foundation/UUID.h"

namespace Persistence {

std::optional<Volume::BackupType> Volume::backupTypeFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return static_cast<BackupType>(raw);
}

Volume::Volume() : uuid(Platform::UUID().uuidString()) {}

Volume::Volume(std::optional<std::int64_t> id, std::string uuid, std::string name, std::string url,
               BackupType backupType, std::optional<bool> isDemo)
    : id(id), uuid(std::move(uuid)), name(std::move(name)), url(std::move(url)), backupType(backupType),
      isDemo(isDemo) {}

Volume Volume::make(const std::filesystem::path& volumeURL, const std::string& name, const std::string& uuid) {
    Volume v;
    v.uuid = uuid;
    v.name = name;
    std::string url = FileURL::text(volumeURL);
    if (url.back() != '/')
        url += '/';
    v.url = url;
    return v;
}

std::optional<std::string> Volume::Columns::named(std::string_view name) {
    for (const char* c : {id, uuid, Columns::name, url})
        if (name == c)
            return std::string(c);
    return std::nullopt;
}

const Association& Volume::Associations::sources() {
    static const Association a = Association::hasMany("sources", "source", "volumeId");
    return a;
}

const Association& Volume::Associations::sourceVolumes() {
    static const Association a = Association::hasMany("sourceVolumes", "sourceVolume", "volumeId");
    return a;
}

namespace {
template <typename E> std::int64_t raw(E e) {
    return static_cast<std::int64_t>(e);
}
template <typename E, std::optional<E> (*FromRaw)(std::int64_t)> E decodeRaw(const Platform::JSON& j, const char* key) {
    if (!j.contains(key) || j.at(key).is_null())
        throw Platform::DecodingError(Platform::DecodingError::Code::keyNotFound, std::string("missing key ") + key);
    auto e = FromRaw(j.at(key).get<std::int64_t>());
    if (!e)
        throw Platform::DecodingError(Platform::DecodingError::Code::dataCorrupted, std::string("bad ") + key);
    return *e;
}
} // namespace

void to_json(Platform::JSON& j, const Volume& v) {
    j = Platform::JSON::object();
    if (v.id)
        j["id"] = *v.id;
    j["uuid"] = v.uuid;
    j["name"] = v.name;
    j["url"] = v.url;
    j["backupType"] = raw(v.backupType);
    if (v.isDemo)
        j["isDemo"] = *v.isDemo;
}

void from_json(const Platform::JSON& j, Volume& v) {
    Volume d(Platform::decodeIfPresent<std::int64_t>(j, "id"), j.at("uuid").get<std::string>(),
             j.at("name").get<std::string>(), j.at("url").get<std::string>(),
             decodeRaw<Volume::BackupType, Volume::backupTypeFromRaw>(j, "backupType"),
             Platform::decodeIfPresent<bool>(j, "isDemo"));
    v = std::move(d);
}

std::optional<SourceVolume::Types> SourceVolume::typesFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 1)
        return std::nullopt;
    return static_cast<Types>(raw);
}

const Association& SourceVolume::Associations::source() {
    static const Association a = Association::belongsTo("source", "source", "sourceId");
    return a;
}

const Association& SourceVolume::Associations::volume() {
    static const Association a = Association::belongsTo("volume", "volume", "volumeId");
    return a;
}

void to_json(Platform::JSON& j, const SourceVolume& v) {
    j = Platform::JSON::object();
    if (v.sourceId)
        j["sourceId"] = *v.sourceId;
    if (v.volumeId)
        j["volumeId"] = *v.volumeId;
    j["type"] = raw(v.type);
}

void from_json(const Platform::JSON& j, SourceVolume& v) {
    v.sourceId = Platform::decodeIfPresent<std::int64_t>(j, "sourceId");
    v.volumeId = Platform::decodeIfPresent<std::int64_t>(j, "volumeId");
    v.type = decodeRaw<SourceVolume::Types, SourceVolume::typesFromRaw>(j, "type");
}

} // namespace Persistence
