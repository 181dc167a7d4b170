#include "Persistence/Models/App/Master/PathLocation.h"

#include "Core/FileIdentity/FileIdentity.h"
#include "Persistence/Models/App/FileURL.h"
#include "Persistence/Models/App/KeyedCoding.h"
#include "Platform/Foundation/UUID.h"

namespace Persistence {

PathLocation::PathLocation(std::optional<std::int64_t> volumeId, std::string relativePath)
    : volumeId(volumeId), relativePath(std::move(relativePath)) {
    uuid = volumeId ? derivedUuid(*volumeId, this->relativePath) : Platform::UUID().uuidString();
}

std::string PathLocation::derivedUuid(std::int64_t volumeId, const std::string& relativePath) {
    return Core::FileIdentity::sha256Identifier(std::to_string(volumeId), relativePath);
}

void PathLocation::refreshUuid() {
    if (volumeId)
        uuid = derivedUuid(*volumeId, relativePath);
}

const Association& PathLocation::Associations::volume() {
    static const Association a = Association::belongsTo("volume", "volume", "volumeId");
    return a;
}

void to_json(Platform::JSON& j, const PathLocation& p) {
    j = keyedJSON(p);
}

void from_json(const Platform::JSON& j, PathLocation& p) {
    p = fromKeyedJSON<PathLocation>(j);
}

std::string appendingPathComponent(const std::string& path, const std::string& component) {
    if (component.empty())
        return path;
    if (path.empty())
        return component;
    const bool slashAtEnd = path.back() == '/';
    const bool slashAtStart = component.front() == '/';
    if (slashAtEnd && slashAtStart)
        return path + component.substr(1);
    if (slashAtEnd || slashAtStart)
        return path + component;
    return path + "/" + component;
}

std::optional<std::string> PathLocationInfo::fullPath(const std::optional<std::string>& masterPath) const {
    if (!volume)
        return masterPath;
    if (!masterPath)
        return std::nullopt;
    auto volumePath = FileURL::path(volume->url);
    std::string root = volumePath ? volumePath->string() : volume->url;
    return appendingPathComponent(appendingPathComponent(root, pathlocation.relativePath), *masterPath);
}

} // namespace Persistence
