#pragma once

// The catalog-database repository of catalog sync. Every operation selects
// its source by internal uuid and runs in one read or one write transaction
// of the "app" connection; IN lists are cut into chunks below the database's
// limit of bound arguments. Database errors reach the caller unchanged and
// roll the write back. Shared by many services; holds no state.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Persistence/Models/App/Source/FinderFile.h"
#include "Persistence/Models/App/SourceEvents/SourceIngestionEvent.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/QuilloError.h"
#include "SourceIngestion/CatalogSync/Domain/CatalogIncrementalReport.h"
#include "SourceIngestion/CatalogSync/Domain/SyncAggregates.h"

namespace CorePersistence {
class Database;
class GRDBConnection;
} // namespace CorePersistence
namespace CatalogKit {
class CatalogQuickFingerprint;
}
namespace Platform {
class Logger;
}

namespace SourceIngestion {

class SourceSyncRepository {
public:
    class Errors : public Platform::QuilloError {
    public:
        static Errors invalidSource(const std::string& sourceUuid) {
            return Errors("invalidSource(sourceUuid: \"" + sourceUuid + "\")");
        }
        static Errors nodeWithoutId() { return Errors("nodeWithoutId"); }

    private:
        explicit Errors(const std::string& text) : QuilloError(text) {}
    };

    // External id (or internal uuid) to absolute file path.
    using PathMap = std::map<std::string, std::string>;

    explicit SourceSyncRepository(std::shared_ptr<CorePersistence::GRDBConnection> appConnection,
                                  std::shared_ptr<Platform::Logger> logger = nullptr);

    std::optional<Persistence::Source> source(const std::string& uuid) const;

    std::set<std::string> nodeExternalIds(const std::string& sourceUuid) const;
    std::set<std::string> albumExternalIds(const std::string& sourceUuid) const;
    std::set<std::string> masterExternalIds(const std::string& sourceUuid) const;
    std::set<std::string> representationExternalIds(const std::string& sourceUuid) const;

    // Throw invalidSource for an unknown source.
    PathMap masterPaths(const std::string& sourceUuid, const std::set<std::string>& externalIds) const;
    PathMap representationPaths(const std::string& sourceUuid,
                                const std::set<std::string>& externalIds) const;
    PathMap representationPathsByInternalUuid(const std::string& sourceUuid,
                                              const std::set<std::string>& internalUuids) const;

    // External ids to the mount point of the volume their file was ingested from.
    PathMap masterVolumePaths(const std::string& sourceUuid, const std::set<std::string>& externalIds) const;
    PathMap representationVolumePaths(const std::string& sourceUuid,
                                      const std::set<std::string>& externalIds) const;

    // Row updates by source uuid; the number of rows changed (0 for an unknown uuid).
    int updateUrl(const std::string& sourceUuid, const std::string& url) const;
    int updateName(const std::string& sourceUuid, const std::string& name) const;
    int updateStatus(const std::string& sourceUuid, Persistence::SourceStatus status) const;
    int updateLastIngestionFingerprint(const std::string& sourceUuid, const std::string& fingerprint) const;

    std::optional<CatalogIntegrity> catalogIntegrity(const std::string& uuid) const;
    std::vector<Persistence::FinderFile> finderFiles(const std::string& parentNodeUuid) const;
    // Every file row of the source, whatever its status.
    std::vector<Persistence::FinderFile> finderFilesOfSource(const std::string& sourceUuid) const;
    std::vector<Persistence::SourceIngestionEvent> ingestionEvents(const std::string& sourceUuid) const;
    // Without masters, or with an empty set, every version of the source.
    std::set<std::string> versionExternalIds(const std::string& sourceUuid,
                                             const std::optional<std::set<std::string>>& amongMasters) const;
    // External ids of the stored versions whose master is one of those given.
    std::set<std::string> representationExternalIdsOfMasters(const std::set<std::string>& masterExternalIds,
                                                             const std::string& sourceUuid) const;

    // The reference point of an on-demand sync; none for an unknown source.
    std::optional<CatalogSyncAggregate> catalogSyncAggregate(const std::string& sourceUuid,
                                                             CatalogIncrementalTimeWindow window,
                                                             Platform::Date now) const;
    // The fingerprint of the latest finished ingestion before `before`, else
    // of the earliest finished one; none when absent or unreadable.
    static std::shared_ptr<const CatalogKit::CatalogQuickFingerprint>
    referenceFingerprint(CorePersistence::Database& db, const std::string& sourceUuid, Platform::Date before);
    static std::set<std::int64_t> nodeIds(CorePersistence::Database& db, const std::string& sourceUuid,
                                          const std::set<std::string>& externalIds);

    // At most `limit` masters flagged for a capture-date re-read, lowest ids first.
    std::set<std::string> captureDateRereadPendingExternalIds(const std::string& sourceUuid,
                                                              std::int64_t limit) const;

    // Deletions, each in one write transaction. Children of deleted nodes are
    // detached, not deleted.
    std::set<std::int64_t> deleteNodes(const std::string& sourceUuid,
                                       const std::set<std::string>& externalIds) const;
    // Throws invalidSource for an unknown source. Masters without a readable
    // volume or without versions are deleted but not reported.
    std::vector<DeletedMaster> deleteMasters(const std::string& sourceUuid,
                                             const std::set<std::string>& externalIds) const;
    DeletedRepresentations deleteRepresentations(const std::string& sourceUuid,
                                                 const std::set<std::string>& externalIds) const;
    // Keeps every folder that a master still lies in, directly or below, and
    // its ancestors among the ids; answers the deleted ids ascending.
    std::vector<std::int64_t> deleteFileSystemFolders(std::int64_t sourceId,
                                                      const std::vector<std::int64_t>& ids) const;
    // Inside the caller's write; no source filter and no keeping rule.
    static int deleteFileSystemFolderRows(CorePersistence::Database& db, const std::set<std::int64_t>& ids);
    // Those of the uuids that are a representation's or a master's of the source.
    std::set<std::string> existingUuids(const std::string& sourceUuid,
                                        const std::vector<std::string>& uuids) const;
    std::vector<std::int64_t> representationIds(const std::vector<std::int64_t>& masterIds) const;
    // Internal uuids of the source's versions with those external ids.
    std::vector<std::string> representationUuids(const std::string& sourceUuid,
                                                 const std::set<std::string>& externalIds) const;

    // Catalog nodes.
    std::optional<NodeSyncAggregate>
    nodeSyncAggregate(const std::string& sourceUuid, const std::string& nodeExternalId,
                      const std::set<std::string>& representationExternalIds) const;
    // Throws nodeWithoutId when the node gets no id; the write then changes nothing.
    NodeSyncAggregate syncModifiedNode(NodeSyncAggregate aggregate, bool resetMemberships) const;
    std::map<std::int64_t, std::vector<std::int64_t>>
    nodeIdsOfRepresentations(const std::set<std::int64_t>& ids) const;
    // Nodes of a folder source whose folder has no file row any more; none when nothing is stale.
    std::optional<std::set<std::int64_t>> deleteStaleFolderNodes(const std::string& sourceUuid) const;

    // The application's own writes to a folder source, recorded as an
    // ingestion: the date written (now, also for an unknown source).
    static Platform::Date recordOwnIngestion(CorePersistence::Database& db, const std::string& sourceUuid,
                                             Platform::Date now);
    static void advanceIntegritySnapshotDate(CorePersistence::Database& db, const std::string& sourceUuid);

    // A path without its extension and without an extension folded into its
    // name (IMG_1_jpg.xmp -> IMG_1, "jpg").
    static std::pair<std::string, std::optional<std::string>> splitEmbeddedExtension(const std::string& path);
    static bool extensionsMatch(const std::string& a, const std::string& b);

    const std::shared_ptr<CorePersistence::GRDBConnection>& appConnection() const { return appConnection_; }

private:
    PathMap pathMap(const std::string& sourceUuid, const std::set<std::string>& keys,
                    const std::string& query) const;
    std::set<std::string> externalIdsOf(const std::string& sql, const std::string& sourceUuid) const;

    std::shared_ptr<CorePersistence::GRDBConnection> appConnection_;
    std::shared_ptr<Platform::Logger> logger_;
};

} // namespace SourceIngestion
