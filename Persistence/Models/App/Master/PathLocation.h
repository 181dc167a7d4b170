#pragma once

// One folder of one volume in which masters lie (table "pathLocation"). A
// master keeps only its path below that folder.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/Association.h"
#include "Persistence/Models/App/Volume/Volume.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/JSON.h"

namespace Persistence {

struct PathLocation {
    std::optional<std::int64_t> id;
    std::string uuid;
    std::optional<std::int64_t> volumeId;
    // Below the volume's mount path, without a leading "/"; empty for its root.
    std::string relativePath;
    std::optional<Platform::Date> metaDataLastSyncDate;

    PathLocation() = default;
    // The derived identifier with a volume id, a random one without.
    PathLocation(std::optional<std::int64_t> volumeId, std::string relativePath);
    // The same volume id and relative path always give the same identifier.
    static std::string derivedUuid(std::int64_t volumeId, const std::string& relativePath);
    void refreshUuid();

    static constexpr const char* databaseTableName = "pathLocation";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* uuid = "uuid";
        static constexpr const char* volumeId = "volumeId";
        static constexpr const char* relativePath = "relativePath";
        static constexpr const char* metaDataLastSyncDate = "metaDataLastSyncDate";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        using P = PathLocation;
        return std::tuple{column(Columns::id, &P::id), column(Columns::uuid, &P::uuid),
                          column(Columns::volumeId, &P::volumeId), column(Columns::relativePath, &P::relativePath),
                          column(Columns::metaDataLastSyncDate, &P::metaDataLastSyncDate)};
    }
    struct Associations {
        static const Association& volume();
    };
};

void to_json(Platform::JSON& j, const PathLocation& p);
void from_json(const Platform::JSON& j, PathLocation& p);

// A location with its volume.
struct PathLocationInfo {
    PathLocation pathlocation;
    std::optional<Volume> volume;

    // Volume path / relative path / master path; the master path alone
    // without a volume; none without a master path.
    std::optional<std::string> fullPath(const std::optional<std::string>& masterPath) const;
};

// Joins two path texts with exactly one "/" between them; an empty second
// part leaves the first unchanged.
std::string appendingPathComponent(const std::string& path, const std::string& component);

} // namespace Persistence
