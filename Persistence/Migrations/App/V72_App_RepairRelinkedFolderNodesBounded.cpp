#include "Persistence/Migrations/App/AppMigrations.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include "CorePersistence/Helpers/RecordHelpers.h"
#include "Persistence/Migrations/MigrationServices.h"
#include "Persistence/Migrations/MigrationSupport.h"
#include "Persistence/PersistenceModuleConfig.h"
#include "Platform/Foundation/UUID.h"

namespace Persistence {

void V72_App_RepairRelinkedFolderNodesBounded::migrate(Database& db) {
    perform(db);
}

void V72_App_RepairRelinkedFolderNodesBounded::perform(Database& db) {
    const bool wasInTransaction = db.isInsideTransaction();
    try {
        db.inSavepoint([&] { repair(db); });
    } catch (const std::exception& e) {
        if (wasInTransaction && !db.isInsideTransaction())
            throw;
        logMigration(Platform::LogLevel::error,
                     std::string("[V72] relinked folder repair skipped: ") + e.what());
    }
}

void V72_App_RepairRelinkedFolderNodesBounded::repair(Database& db) {
    auto dropQuietly = [&](const char* table) {
        try {
            db.execute(std::string("DROP TABLE IF EXISTS temp.") + table);
        } catch (...) {
            // A leftover temporary table goes with the connection; the repair goes on.
        }
    };
    db.execute("UPDATE finderFile SET type = 0\nWHERE uuid = catalogIntegrityUuid AND type <> 0;");
    db.execute("CREATE TEMP TABLE relinkDamagedSource AS SELECT s.id AS id, s.internalUuid AS internalUuid "
               "FROM source s "
               "WHERE EXISTS (SELECT 1 FROM fileSystemFolder f WHERE f.sourceId = s.id AND NOT EXISTS "
               "(SELECT 1 FROM finderFile ff "
               "INDEXED BY finderFile_on_nodeUuid WHERE ff.nodeUuid = f.nodeUuid AND ff.catalogIntegrityUuid "
               "= s.internalUuid "
               "AND ff.type = 0 AND ff.status = 0))");
    if (!db.fetchValue<bool>("SELECT EXISTS (SELECT 1 FROM relinkDamagedSource)").value_or(false)) {
        dropQuietly("relinkDamagedSource");
        return;
    }
    try {
        db.execute("CREATE TEMP TABLE relinkSnapshotFolder AS SELECT DISTINCT ff.catalogIntegrityUuid AS "
                   "sourceUuid, "
                   "ff.parentNodeUuid AS parentNodeUuid, ff.name AS name, ff.nodeUuid AS nodeUuid FROM "
                   "finderFile ff "
                   "INDEXED BY finderFile_on_catalogIntegrityUuid WHERE ff.catalogIntegrityUuid IN (SELECT "
                   "internalUuid FROM relinkDamagedSource) "
                   "AND ff.type = 0 AND ff.status = 0 AND ff.parentNodeUuid IS NOT NULL;\n"
                   "CREATE INDEX temp.relinkSnapshotFolder_lookup ON relinkSnapshotFolder(sourceUuid, "
                   "parentNodeUuid, name);");
        db.execute("CREATE TEMP TABLE relinkedFolderRepair AS WITH RECURSIVE walk(id, nodeUuid, "
                   "parentNodeUuid, sourceUuid, volumeId) AS ("
                   "SELECT sfs.rootFSFolderId, root.nodeUuid, f.parentNodeUuid, d.internalUuid, sfs.volumeId "
                   "FROM relinkDamagedSource d "
                   "JOIN sourceFileSystemFolder sfs ON sfs.sourceId = d.id JOIN fileSystemFolder f ON f.id = "
                   "sfs.rootFSFolderId "
                   "JOIN finderFile root ON root.uuid = d.internalUuid AND root.catalogIntegrityUuid = "
                   "d.internalUuid "
                   "AND root.type = 0 AND root.status = 0 "
                   "UNION SELECT child.id, snap.nodeUuid, w.nodeUuid, w.sourceUuid, w.volumeId FROM walk w "
                   "JOIN fileSystemFolder child ON child.parentId = w.id JOIN relinkSnapshotFolder snap ON "
                   "snap.sourceUuid = w.sourceUuid "
                   "AND snap.parentNodeUuid = w.nodeUuid AND snap.name = child.name) "
                   "SELECT id, nodeUuid, parentNodeUuid, volumeId FROM walk GROUP BY id HAVING count(*) = 1");
        db.execute("UPDATE fileSystemFolder SET nodeUuid = r.nodeUuid, parentNodeUuid = r.parentNodeUuid, "
                   "volumeId = r.volumeId "
                   "FROM relinkedFolderRepair r WHERE fileSystemFolder.id = r.id AND "
                   "(fileSystemFolder.nodeUuid IS NOT r.nodeUuid "
                   "OR fileSystemFolder.parentNodeUuid IS NOT r.parentNodeUuid OR fileSystemFolder.volumeId "
                   "IS NOT r.volumeId)");
        logMigration(Platform::LogLevel::info,
                     "[V72] repaired " + std::to_string(db.changesCount()) + " relinked folder records");
    } catch (...) {
        dropQuietly("relinkedFolderRepair");
        dropQuietly("relinkSnapshotFolder");
        dropQuietly("relinkDamagedSource");
        throw;
    }
    dropQuietly("relinkedFolderRepair");
    dropQuietly("relinkSnapshotFolder");
    dropQuietly("relinkDamagedSource");
}

} // namespace Persistence
