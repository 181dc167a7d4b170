/*
 * Checks that a decoded integrity file belongs to the expected source, then hands it to the
 * repository's save that keeps nothing back, so errors leave before a row is touched.
 */
#include "SourceIngestion/Shared/Infrastructure/FinderIntegrityMigration.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "SourceIngestion/Shared/Infrastructure/FinderCatalogSyncRepository.h"

namespace SourceIngestion {

FinderIntegrityMigration::FinderIntegrityMigration(std::shared_ptr<FinderCatalogSyncRepository> repository)
    : repository_(std::move(repository)) {}

void FinderIntegrityMigration::save(CorePersistence::Database& db, const std::filesystem::path& integrityFile,
                                    const std::string& sourceInternalUuid, Platform::Date snapshotDate) {
    std::ifstream in(integrityFile, std::ios::binary);
    std::ostringstream text;
    // Streaming an empty buffer sets the fail bit, so an empty file is rejected here just like one
    // that cannot be opened, before any decoding is tried.
    if (!in || !(text << in.rdbuf()))
        throw std::runtime_error("cannot read the integrity file of source " + sourceInternalUuid);
    auto integrity = CatalogKit::FinderCatalogIntegrity::decodeIntegrityJSON(text.str());
    // The rows belong to the source by its uuid, which the root entry carries.
    if (integrity.rootFolder.uuid != sourceInternalUuid)
        throw std::runtime_error("the integrity file of source " + sourceInternalUuid + " belongs to another source");
    repository_->save(db, integrity, snapshotDate);
}

} // namespace SourceIngestion
