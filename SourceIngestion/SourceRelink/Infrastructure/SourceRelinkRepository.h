#pragma once

// The database side of relinking a moved source: loads its relink aggregate
// and writes it back, and the two writes of the folder-snapshot refresh.
// Each operation also exists inside a caller's database access, so that a
// relink and its refresh commit together. Stateless; callable from any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SourceIngestion/SourceRelink/Domain/Models/SourceRelinkAggregate.h"

namespace CorePersistence {
class Database;
class GRDBConnection;
}

namespace SourceIngestion {

class SourceRelinkRepository {
public:
    explicit SourceRelinkRepository(std::shared_ptr<CorePersistence::GRDBConnection> connection);
    virtual ~SourceRelinkRepository() = default;

    virtual std::optional<SourceRelinkAggregate> getSourceRelinkAggregate(const std::string& forUuid) const;
    // One write transaction; answers the aggregate as stored.
    virtual SourceRelinkAggregate save(SourceRelinkAggregate aggregate);
    virtual void updateFileSystemFolders(const std::vector<Persistence::FileSystemFolder>& folders);
    virtual std::int64_t deleteParentlessSnapshotFolders(const std::string& catalogIntegrityUuid);

    // The same inside an open write transaction of the caller.
    static SourceRelinkAggregate save(CorePersistence::Database& db, SourceRelinkAggregate aggregate);
    static void updateFileSystemFolders(CorePersistence::Database& db,
                                        const std::vector<Persistence::FileSystemFolder>& folders);
    static std::int64_t deleteParentlessSnapshotFolders(CorePersistence::Database& db,
                                                        const std::string& catalogIntegrityUuid);

    const std::shared_ptr<CorePersistence::GRDBConnection>& connection() const { return connection_; }

protected:
    SourceRelinkRepository() = default;

private:
    std::shared_ptr<CorePersistence::GRDBConnection> connection_;
};

} // namespace SourceIngestion
