#pragma once

// The database side of carrying an emptied trash into the source catalogs:
// trashed versions grouped by the source holding them, the versions whose
// master file should have left the disk and is still there, and clearing the
// trash state of versions. Reads the "app" database, writes only the
// "userData" one (and the fast-search cache when there is one). Keeps
// nothing but its connections; callable from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SourceIngestion/CatalogDeletion/CatalogDeletionMessages.h"

namespace CorePersistence {
class GRDBConnection;
}

namespace SourceIngestion {

class CatalogDeletionRepository {
public:
    virtual ~CatalogDeletionRepository() = default;
    virtual std::vector<SourceDeletionAggregate> sourceDeletionAggregates(const std::vector<std::string>& versionsUuids) = 0;
    virtual void clearTrashState(const std::vector<std::string>& versionsUuids) = 0;
    // (version uuid, master file path).
    virtual std::vector<std::pair<std::string, std::string>>
    versionsWithMasterFileStillOnDisk(const std::vector<std::string>& among) = 0;
};

class GRDBCatalogDeletionRepository final : public CatalogDeletionRepository {
public:
    // Sets the trash flag of the fast-search cache rows of those
    // representation ids; may throw.
    using FastSearchTrashFlags = std::function<void(const std::vector<std::pair<std::int64_t, bool>>& flags)>;
    using FileExists = std::function<bool(const std::string& path)>;

    GRDBCatalogDeletionRepository(std::shared_ptr<CorePersistence::GRDBConnection> appConnection,
                                  std::shared_ptr<CorePersistence::GRDBConnection> userDataConnection,
                                  FastSearchTrashFlags fastSearchRepository = nullptr, FileExists fileExists = nullptr);

    std::vector<SourceDeletionAggregate> sourceDeletionAggregates(const std::vector<std::string>& versionsUuids) override;
    void clearTrashState(const std::vector<std::string>& versionsUuids) override;
    std::vector<std::pair<std::string, std::string>>
    versionsWithMasterFileStillOnDisk(const std::vector<std::string>& among) override;

private:
    std::shared_ptr<CorePersistence::GRDBConnection> appConnection_;
    std::shared_ptr<CorePersistence::GRDBConnection> userDataConnection_;
    FastSearchTrashFlags fastSearchRepository_;
    FileExists fileExists_;
};

} // namespace SourceIngestion
