/*
 * Gives tests a real database to fill with raw SQL instead of mocks, one write closure per helper.
 * Rows refer to one another, so build from the outside in: a source brings its own volume, then
 * come folders and roots, and masters before their representations. The folder, master and
 * representation helpers return the new row id, which the next helper takes as an argument. Volume
 * 1 is the shared default that several helpers write as a fixed value.
 */
#pragma once

// A migrated application database in a temporary folder with helpers for the
// rows that folder trees, finder snapshots and sources hang off.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "CorePersistence/RecordLayer.h"
#include "Persistence/Migrations/DatabasesSettings.h"
#include "Persistence/Models/App/Master/Master.h"
#include "tests/support/TempDir.h"

namespace SourceIngestionTests {

class MaintenanceDatabase {
public:
    // The schema is migrated before the constructor ends, so a test can insert rows as soon as the
    // object exists.
    MaintenanceDatabase()
        : connection(CorePersistence::GRDBConnectionFactory(
                         {dir.path(), "Quillo", std::nullopt, "sqlite", false, std::nullopt})
                         .open()) {
        CorePersistence::GRDBMigrator(connection, Persistence::DatabasesSettings::makeApp()).migrate();
    }
    // Hands back whatever the closure returns, which is how the add helpers pass a new row id out
    // of the write.
    template <typename F> auto write(F&& f) { return connection->dbPool().write(std::forward<F>(f)); }
    template <typename F> auto read(F&& f) { return connection->dbPool().read(std::forward<F>(f)); }

    // Gives -1 when the query yields no value, so that case cannot be mistaken for a real count of
    // 0.
    std::int64_t count(const std::string& sql) {
        return read([&](CorePersistence::Database& db) { return db.fetchValue<std::int64_t>(sql).value_or(-1); });
    }

    // OR IGNORE makes repeated calls harmless: a second addVolume(1) keeps the first row, with
    // uuid VOL-1, and raises no conflict.
    void addVolume(std::int64_t id) {
        write([&](CorePersistence::Database& db) {
            db.execute("INSERT OR IGNORE INTO volume (id, uuid, name, url, backupType) VALUES (?, ?, 'Disk', 'file:///', 2)",
                       CorePersistence::arguments(id, "VOL-" + std::to_string(id)));
        });
    }
    // A folder source with its integrity row.
    void addSource(std::int64_t id, const std::string& uuid, const std::string& url, int type = 5,
                   int status = 1) {
        // The insert below uses volume 1 as a literal, so that row has to exist first. Calling
        // this for several sources is fine because addVolume ignores a duplicate.
        addVolume(1);
        write([&](CorePersistence::Database& db) {
            db.execute("INSERT INTO source (id, name, status, url, type, volumeId, internalUuid, externalId, "
                       "lastIngestionStatus) VALUES (?, ?, ?, ?, ?, 1, ?, ?, 0)",
                       CorePersistence::arguments(id, "Source " + uuid, status, url, type, uuid, uuid));
            // The integrity row carries the same uuid as the source's internalUuid. addFinderFile
            // stores that uuid in catalogIntegrityUuid, so pass it the uuid given here and not the
            // numeric id.
            db.execute("INSERT INTO finderCatalogIntegrity (uuid, snapshotDate, syncDate) VALUES "
                       "(?, '2024-01-01 00:00:00.000', '2024-01-01 00:00:00.000')",
                       CorePersistence::arguments(uuid));
        });
    }
    // Leave parentId empty for a top folder, and pass a returned id as parentId to build the next
    // level. sourceId defaults to 1, so a folder of another source must name it, and an explicit
    // nullopt stores NULL. Each folder is marked as having masters.
    std::int64_t addFolder(const std::string& name, std::optional<std::int64_t> parentId, std::int64_t volumeId,
                           std::optional<std::string> nodeUuid, std::optional<std::int64_t> sourceId = 1) {
        return write([&](CorePersistence::Database& db) {
            db.execute("INSERT INTO fileSystemFolder (name, parentId, volumeId, hasMasters, nodeUuid, sourceId) "
                       "VALUES (?, ?, ?, 1, ?, ?)",
                       CorePersistence::arguments(name, parentId, volumeId, nodeUuid, sourceId));
            return db.lastInsertedRowID();
        });
    }
    // Ties a folder made by addFolder to its source as a root. The volume is fixed at 1 here,
    // while addFolder takes it as an argument, so make root folders with volume 1 to keep the two
    // rows in agreement.
    void addRoot(std::int64_t sourceId, std::int64_t folderId, const std::string& rootPath) {
        write([&](CorePersistence::Database& db) {
            db.execute("INSERT INTO sourceFileSystemFolder (sourceId, rootFSFolderId, rootPath, volumeId) "
                       "VALUES (?, ?, ?, 1)",
                       CorePersistence::arguments(sourceId, folderId, rootPath));
        });
    }
    void addFinderFile(const std::string& sourceUuid, const std::string& name,
                       std::optional<std::string> parentNodeUuid, int type = 1) {
        write([&](CorePersistence::Database& db) {
            // Static, so the counter is shared by every instance in the process and two files with
            // one name still get different uuids. If the first call is for a.jpg, it stores uuid
            // F-1-a.jpg and nodeUuid NF-1-a.jpg. The number depends on earlier calls, so tests
            // should look rows up by name.
            static int counter = 0;
            auto uuid = "F-" + std::to_string(++counter) + "-" + name;
            db.execute("INSERT INTO finderFile (uuid, nodeUuid, type, status, name, creationDate, "
                       "attributeModificationDate, contentModificationDate, parentNodeUuid, catalogIntegrityUuid) "
                       "VALUES (?, ?, ?, 0, ?, '2024-01-01 00:00:00.000', '2024-01-01 00:00:00.000', "
                       "'2024-01-01 00:00:00.000', ?, ?)",
                       CorePersistence::arguments(uuid, "N" + uuid, type, name, parentNodeUuid, sourceUuid));
        });
    }

    // The master points at volume 1, which addSource creates, so add the source first.
    std::int64_t addMaster(std::int64_t sourceId, std::optional<std::int64_t> fsFolderId,
                           std::optional<std::string> masterPath) {
        return write([&](CorePersistence::Database& db) {
            Persistence::Master master;
            master.sourceId = sourceId;
            master.volumeId = 1;
            master.masterPath = masterPath;
            CorePersistence::insert(db, master);
            // The folder is set by a second statement, after the insert has given the record the
            // id that the WHERE clause needs. An empty fsFolderId writes NULL.
            db.execute("UPDATE master SET fsFolderId = ? WHERE id = ?", CorePersistence::arguments(fsFolderId, *master.id));
            return *master.id;
        });
    }
    // The two identifiers are kept different on purpose of lookup: internalUuid R1 is stored with
    // externalId E-R1, so a query on the wrong column finds nothing. Without a metadataId the
    // column is NULL.
    std::int64_t addRepresentation(std::int64_t sourceId, std::int64_t masterId, const std::string& internalUuid,
                                   std::optional<std::int64_t> metadataId = std::nullopt) {
        return write([&](CorePersistence::Database& db) {
            db.execute("INSERT INTO representation (externalId, internalUuid, type, sourceId, masterId, "
                       "metadataId, pixelWidth, pixelHeight) VALUES (?, ?, 0, ?, ?, ?, 640, 480)",
                       CorePersistence::arguments("E-" + internalUuid, internalUuid, sourceId, masterId, metadataId));
            return db.lastInsertedRowID();
        });
    }

    // Declared before the connection because members are built in this order and destroyed in
    // reverse: the folder exists when the database opens and outlives this object's hold on the
    // connection.
    QuilloTest::TempDir dir;
    std::shared_ptr<CorePersistence::GRDBConnection> connection;
};

} // namespace SourceIngestionTests
