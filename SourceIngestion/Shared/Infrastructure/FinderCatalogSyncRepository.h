#pragma once

// The snapshots of folder sources in the catalog database: one
// finderCatalogIntegrity row per source and one finderFile row per entry.
// A save brings the stored entries in line with a new snapshot by
// difference, but keeps entries the snapshot lacks while their files are
// still on disk (a scan that could not read a folder reports them gone).
// Stateless; callable from any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"

namespace CorePersistence {
class Database;
class GRDBConnection;
}
namespace Platform {
class Logger;
}

namespace SourceIngestion {

class FinderCatalogSyncRepository : public CatalogKit::FinderIntegrityRepositoryDelegate {
public:
    // The identity of an entry within one source: parent node uuid ("" for
    // none), name and type.
    using PathKey = std::tuple<std::string, std::string, int>;

    explicit FinderCatalogSyncRepository(std::shared_ptr<CorePersistence::GRDBConnection> connection,
                                         std::shared_ptr<Platform::Logger> logger = nullptr);

    // The snapshot save: what to keep is read first (database and disk),
    // then one write transaction.
    void save(const CatalogKit::FinderCatalogIntegrity& integrity, Platform::Date withSnapshotDate);
    // The migration save, inside the caller's access; nothing kept back.
    void save(CorePersistence::Database& db, const CatalogKit::FinderCatalogIntegrity& integrity,
              Platform::Date withSnapshotDate);
    void save(CorePersistence::Database& db, const CatalogKit::FinderCatalogIntegrity& integrity,
              Platform::Date withSnapshotDate, const std::set<PathKey>& preserving);
    std::set<PathKey> pathsToPreserve(const CatalogKit::FinderCatalogIntegrity& missingFrom);
    std::optional<CatalogKit::FinderCatalogIntegrity> getIntegrity(const std::string& forCatalogUuid,
                                                                   bool evenIfNotFullyIngested);

    // The file-system catalog's interface.
    void storeIntegrity(const CatalogKit::FinderCatalogIntegrity& integrity, Platform::Date syncDate) override;
    std::optional<CatalogKit::FinderCatalogIntegrity> loadIntegrity(const std::string& catalogUuid,
                                                                    bool forPartialLoad) override;

private:
    std::shared_ptr<CorePersistence::GRDBConnection> connection_;
    std::shared_ptr<Platform::Logger> logger_;
};

} // namespace SourceIngestion
