#pragma once

// A catalog database brought to the current schema by our own migrator, with
// one volume, one source and one path location for rows to point at.

#include <gtest/gtest.h>

#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "CorePersistence/RecordLayer.h"
#include "Persistence/Migrations/DatabasesSettings.h"
#include "Persistence/Models/App/Metadata/Metadata.h"
#include "TestSupport.h"

namespace PersistenceTests {

class CatalogFixture : public ::testing::Test {
protected:
    template <typename F> auto write(F&& f) {
        return connection->dbPool().write([&](CorePersistence::Database& db) { return f(db); });
    }
    template <typename F> auto read(F&& f) {
        return connection->dbPool().read([&](CorePersistence::Database& db) { return f(db); });
    }

    void SetUp() override {
        using namespace CorePersistence;
        connection =
            GRDBConnectionFactory({dir.path(), "Quillo", std::nullopt, "sqlite", false, std::nullopt}).open();
        std::exception_ptr error;
        GRDBMigrator migrator(connection, Persistence::DatabasesSettings::makeApp());
        migrator.scheduleStructureAndDataMigrations([&](std::exception_ptr e) { error = e; })();
        ASSERT_FALSE(error);
        write([](Database& db) {
            db.execute("INSERT INTO volume (id, uuid, name, url, backupType) VALUES (1, 'VOL', 'Disk', "
                       "'file:///Volumes/Disk/', 2)");
            db.execute("INSERT INTO source (id, name, status, url, type, volumeId, internalUuid, externalId, "
                       "lastIngestionStatus) VALUES (1, 'LR', 1, 'file:///cat.lrcat', 1, 1, 'S1', 'S1', 0)");
            db.execute(
                "INSERT INTO pathLocation (id, uuid, volumeId, relativePath) VALUES (1, 'LOC', 1, 'Photos')");
        });
    }

    // A master of source 1 on volume 1 in location 1; returns its id.
    std::int64_t insertMaster(CorePersistence::Database& db, const std::string& path = "IMG_1.jpg",
                              std::optional<std::int64_t> metadataId = std::nullopt) {
        db.execute("INSERT INTO master (externalId, internalUuid, masterPath, fileWidth, fileHeight, pixelWidth, "
                   "pixelHeight, sourceId, volumeId, locationId, metadataId) "
                   "VALUES (?, ?, ?, 1, 1, 1, 1, 1, 1, 1, ?)",
                   CorePersistence::arguments(path + "-ext", path + "-int", path, metadataId));
        return db.lastInsertedRowID();
    }

    std::int64_t insertMetadata(CorePersistence::Database& db) {
        Persistence::Metadata metadata;
        CorePersistence::insert(db, metadata);
        return *metadata.id;
    }

    TempDir dir;
    std::shared_ptr<CorePersistence::GRDBConnection> connection;
};

} // namespace PersistenceTests
