#pragma once

// The finder-file rows of one folder source addressed by parent folder and
// name, inside the caller's transaction. A source's rows carry its internal
// uuid as their catalog-integrity uuid; only active rows are found.

#include <optional>
#include <string>

#include "Persistence/Models/App/Source/FinderFile.h"
#include "Platform/Foundation/Date.h"

namespace CorePersistence {
class Database;
}

namespace SourceIngestion::SidecarIntegrityRecords {

std::optional<Persistence::FinderFile> activeFile(CorePersistence::Database& db, const std::string& sourceUuid,
                                                  const std::string& parentNodeUuid, const std::string& name);
// The number of rows changed.
int updateDates(CorePersistence::Database& db, const std::string& sourceUuid, const std::string& parentNodeUuid,
                const std::string& name, Platform::Date contentModificationDate,
                Platform::Date attributeModificationDate);

} // namespace SourceIngestion::SidecarIntegrityRecords
