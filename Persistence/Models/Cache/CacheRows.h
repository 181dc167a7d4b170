#pragma once

// Small rows of the search cache beside the wide row: the file-system
// folders, the narrow item row of a representation and the cache version.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "CorePersistence/Database/Row.h"
#include "CorePersistence/Records/Record.h"
#include "Persistence/Models/App/ThumbnailState/ThumbnailComputationStatuses.h"
#include "Persistence/Models/Cache/IdList.h"

namespace Persistence {

// A folder of a source ("qo_fileSystemFolder"; the store creates it as
// "QO_fileSystemFolder", names compare without case). Keeps the catalog's id.
struct Ql_fileSystemFolder {
    std::optional<std::int64_t> id;
    std::string name;
    std::optional<std::int64_t> parentId;
    std::optional<std::int64_t> sourceId;

    static constexpr const char* databaseTableName = "qo_fileSystemFolder";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* name = "name";
        static constexpr const char* parentId = "parentId";
        static constexpr const char* sourceId = "sourceId";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        using F = Ql_fileSystemFolder;
        return std::tuple{column(Columns::id, &F::id), column(Columns::name, &F::name),
                          column(Columns::parentId, &F::parentId), column(Columns::sourceId, &F::sourceId)};
    }
    static const char* createTableSQL();
    friend bool operator==(const Ql_fileSystemFolder&, const Ql_fileSystemFolder&) = default;
};

enum class RepresentationColumnIndex {
    id,
    internalUuid,
    masterId,
    instantId,
    width,
    height,
    sourceId,
    keywordIds,
    // These two name the selection's columns in reverse; they are never read.
    collectionIds,
    faceIds,
    thumbnailComputationStatus,
};
std::optional<RepresentationColumnIndex> representationColumnIndex(std::int64_t raw);

// The narrow row of a representation (table "Qo_RepresentationItemCache").
struct Ql_RepresentationItemCache {
    std::optional<std::int64_t> id;
    std::string internalUuid;
    std::optional<std::int64_t> masterId;
    std::optional<std::int64_t> instantId;
    std::optional<std::int64_t> sourceId;
    std::optional<std::string> keywordIds;
    std::optional<std::string> faceIds;
    std::optional<std::string> collectionIds;
    std::optional<double> width;
    std::optional<double> height;
    std::optional<ThumbnailComputationStatusSet> thumbnailComputationStatus;

    static constexpr const char* databaseTableName = "Qo_RepresentationItemCache";
    struct Constants {
        static constexpr const char* separator = IdList::separator;
        static constexpr char separatorSet[] = {'|'};
    };
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* internalUuid = "internalUuid";
        static constexpr const char* masterId = "masterId";
        static constexpr const char* instantId = "instantId";
        static constexpr const char* width = "width";
        static constexpr const char* height = "height";
        static constexpr const char* sourceId = "sourceId";
        static constexpr const char* keywordIds = "keywordIds";
        static constexpr const char* faceIds = "faceIds";
        static constexpr const char* collectionIds = "collectionIds";
        static constexpr const char* thumbnailComputationStatus = "thumbnailComputationStatus";
    };
    // Coding keys, in field order. The status set is written as its bit word,
    // so that a stored row reads back with its statuses.
    static auto databaseColumns() {
        using CorePersistence::column;
        using C = Ql_RepresentationItemCache;
        return std::tuple{column(Columns::id, &C::id),
                          column(Columns::internalUuid, &C::internalUuid),
                          column(Columns::masterId, &C::masterId),
                          column(Columns::instantId, &C::instantId),
                          column(Columns::sourceId, &C::sourceId),
                          column(Columns::keywordIds, &C::keywordIds),
                          column(Columns::faceIds, &C::faceIds),
                          column(Columns::collectionIds, &C::collectionIds),
                          column(Columns::width, &C::width),
                          column(Columns::height, &C::height),
                          column(Columns::thumbnailComputationStatus, &C::thumbnailComputationStatus)};
    }
    // id, internalUuid, masterId, instantId, width, height, sourceId,
    // keywordIds, faceIds, collectionIds, thumbnailComputationStatus.
    static const std::vector<std::string>& selectionColumns();
    static std::string databaseSelection();
    // By position; the id lists are not read.
    static Ql_RepresentationItemCache decode(const CorePersistence::Row& row);

    Ql_RepresentationItemCache() = default;
    Ql_RepresentationItemCache(std::optional<std::int64_t> id, std::string internalUuid)
        : id(id), internalUuid(std::move(internalUuid)) {}
    void didInsert(std::int64_t rowID) { id = rowID; }
};

// The statuses of a stored word: bits 0 to 32, higher bits ignored.
ThumbnailComputationStatusSet thumbnailStatuses(std::int64_t word);

struct QlVersion {
    std::optional<std::int64_t> id;
    std::uint64_t version = 0;

    static constexpr const char* databaseTableName = "QlVersion";
    static auto databaseColumns() {
        using CorePersistence::column;
        return std::tuple{column("id", &QlVersion::id), column("version", &QlVersion::version)};
    }
    void didInsert(std::int64_t rowID) { id = rowID; }
};

} // namespace Persistence
