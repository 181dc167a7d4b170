#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "CorePersistence/Records/Record.h"

namespace Persistence {

// One folder of a file-system source's tree (table "fileSystemFolder");
// identified by its node identifier.
struct FileSystemFolder {
    std::optional<std::int64_t> id;
    std::string name;
    std::optional<std::int64_t> parentId;
    std::optional<std::int64_t> volumeId;
    bool hasMasters = false;
    std::optional<std::string> nodeUuid;
    std::optional<std::string> parentNodeUuid;
    std::optional<std::int64_t> sourceId;

    static constexpr const char* databaseTableName = "fileSystemFolder";
    struct Columns {
        static constexpr const char* id = "id";
        static constexpr const char* name = "name";
        static constexpr const char* parentId = "parentId";
        static constexpr const char* volumeId = "volumeId";
        static constexpr const char* hasMasters = "hasMasters";
        static constexpr const char* nodeUuid = "nodeUuid";
        static constexpr const char* parentNodeUuid = "parentNodeUuid";
        static constexpr const char* sourceId = "sourceId";
    };
    static auto databaseColumns() {
        using CorePersistence::column;
        using F = FileSystemFolder;
        return std::tuple{column(Columns::id, &F::id),
                          column(Columns::name, &F::name),
                          column(Columns::parentId, &F::parentId),
                          column(Columns::volumeId, &F::volumeId),
                          column(Columns::hasMasters, &F::hasMasters),
                          column(Columns::nodeUuid, &F::nodeUuid),
                          column(Columns::parentNodeUuid, &F::parentNodeUuid),
                          column(Columns::sourceId, &F::sourceId)};
    }
    const std::optional<std::string>& entityUuid() const { return nodeUuid; }
    friend bool operator==(const FileSystemFolder& a, const FileSystemFolder& b) {
        return a.nodeUuid == b.nodeUuid;
    }
};

// The root folder of one source's tree (table "sourceFileSystemFolder").
struct SourceFileSystemFolder {
    std::optional<std::int64_t> sourceId;
    std::optional<std::int64_t> rootFSFolderId;
    std::string rootPath;
    std::optional<std::int64_t> volumeId;

    static constexpr const char* databaseTableName = "sourceFileSystemFolder";
    struct Columns {
        static constexpr const char* sourceId = "sourceId";
        static constexpr const char* rootFSFolderId = "rootFSFolderId";
        static constexpr const char* rootPath = "rootPath";
        static constexpr const char* volumeId = "volumeId";
    };
    // The table has no key of its own; updates and deletes go by source and root folder.
    static std::vector<std::string> databasePrimaryKey() {
        return {Columns::sourceId, Columns::rootFSFolderId};
    }
    static auto databaseColumns() {
        using CorePersistence::column;
        using S = SourceFileSystemFolder;
        return std::tuple{column(Columns::sourceId, &S::sourceId),
                          column(Columns::rootFSFolderId, &S::rootFSFolderId),
                          column(Columns::rootPath, &S::rootPath), column(Columns::volumeId, &S::volumeId)};
    }
};

} // namespace Persistence
