#pragma once

// The finder-file rows of one folder source addressed by parent folder and
// name, inside the caller's transaction. A source's rows carry its internal
// uuid as their catalog-integrity uuid; only active rows are found.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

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

// The stored master paths a file beside them belongs to (a sidecar named
// after its master, with or without the master's extension, or with a media
// extension folded into its name), made absolute under `rootPath` and sorted;
// paths without a master are absent.
std::map<std::string, std::vector<std::string>> relatedMasterPaths(CorePersistence::Database& db,
                                                                   const std::set<std::string>& ofFilePaths,
                                                                   std::int64_t sourceId,
                                                                   const std::string& rootPath);

} // namespace SourceIngestion::SidecarIntegrityRecords
