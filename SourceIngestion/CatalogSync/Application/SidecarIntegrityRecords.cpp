#include "SourceIngestion/CatalogSync/Application/SidecarIntegrityRecords.h"

#include "CorePersistence/RecordLayer.h"

namespace SourceIngestion::SidecarIntegrityRecords {

std::optional<Persistence::FinderFile> activeFile(CorePersistence::Database& db, const std::string& sourceUuid,
                                                  const std::string& parentNodeUuid, const std::string& name) {
    return CorePersistence::fetchOneWhere<Persistence::FinderFile>(
        db, "WHERE \"catalogIntegrityUuid\" = ? AND \"parentNodeUuid\" = ? AND \"name\" = ? AND \"status\" = 0",
        CorePersistence::arguments(sourceUuid, parentNodeUuid, name));
}

int updateDates(CorePersistence::Database& db, const std::string& sourceUuid, const std::string& parentNodeUuid,
                const std::string& name, Platform::Date contentModificationDate,
                Platform::Date attributeModificationDate) {
    db.execute("UPDATE \"finderFile\" SET \"contentModificationDate\" = ?, \"attributeModificationDate\" = ? "
               "WHERE \"catalogIntegrityUuid\" = ? AND \"parentNodeUuid\" = ? AND \"name\" = ? AND \"status\" = 0",
               CorePersistence::arguments(contentModificationDate, attributeModificationDate, sourceUuid,
                                          parentNodeUuid, name));
    return db.changesCount();
}

} // namespace SourceIngestion::SidecarIntegrityRecords
