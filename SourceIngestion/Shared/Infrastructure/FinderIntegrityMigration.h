#pragma once

// The schema migration's import of a folder source's former integrity file:
// the file is read and decoded, then saved as the source's snapshot inside
// the migration's own database access. A file that cannot be read or
// decoded throws; the migration logs it and goes on with the next source.

#include <memory>

#include "Persistence/Migrations/MigrationServices.h"

namespace SourceIngestion {

class FinderCatalogSyncRepository;

class FinderIntegrityMigration final : public Persistence::FinderIntegrityMigratorHelper {
public:
    explicit FinderIntegrityMigration(std::shared_ptr<FinderCatalogSyncRepository> repository);
    void save(CorePersistence::Database& db, const std::filesystem::path& integrityFile,
              const std::string& sourceInternalUuid, Platform::Date snapshotDate) override;

private:
    std::shared_ptr<FinderCatalogSyncRepository> repository_;
};

} // namespace SourceIngestion
