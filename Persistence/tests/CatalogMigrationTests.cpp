#include <gtest/gtest.h>

#include "CorePersistence/Connection/GRDBConnectionFactory.h"
#include "CorePersistence/Database/DatabaseQueue.h"
#include "CorePersistence/Helpers/RecordHelpers.h"
#include "CorePersistence/Migration/DatabaseMigrator.h"
#include "CorePersistence/Migration/GRDBMigrator.h"
#include "Persistence/Migrations/App/AppMigrations.h"
#include "Persistence/Migrations/DatabasesSettings.h"
#include "TestSupport.h"

using namespace Persistence;
using namespace CorePersistence;
using PersistenceTests::TempDir;

namespace {

std::shared_ptr<GRDBConnection> openCatalog(const TempDir& dir) {
    return GRDBConnectionFactory({dir.path(), "Quillo", std::nullopt, "sqlite", false, std::nullopt}).open();
}

// Brings a database to the schema of an earlier build: the first `count` migrations of the list.
void migratePrefix(GRDBConnection& connection, std::size_t count) {
    auto full = DatabasesSettings::makeApp();
    std::vector<std::shared_ptr<GRDBVersionMigration>> prefix(full->migrations().begin(),
                                                              full->migrations().begin() + count);
    auto version = prefix.back()->version();
    GRDBMigrator migrator(std::shared_ptr<GRDBConnection>(&connection, [](GRDBConnection*) {}),
                          std::make_shared<AppDatabaseSettings>(version, prefix));
    migrator.migrate();
    migrator.scheduleDataMigrations();
}

// Runs the whole list as a start-up does; returns the structure error, if any.
std::exception_ptr migrateFully(const std::shared_ptr<GRDBConnection>& connection) {
    std::exception_ptr error;
    GRDBMigrator migrator(connection, DatabasesSettings::makeApp());
    migrator.scheduleStructureAndDataMigrations([&](std::exception_ptr e) { error = e; })();
    return error;
}

std::vector<std::string> pendingDataSteps(GRDBConnection& c) {
    return c.dbPool().read([](Database& db) {
        return db.fetchValues<std::string>(std::string("SELECT identifier FROM ") +
                                           GRDBMigrator::pendingDataTable);
    });
}

void seedVersion1(Database& db) {
    db.execute("INSERT INTO volume (id, uuid, name, url) VALUES (1, 'VOL', 'Disk', 'file:///Volumes/Disk/')");
    db.execute(
        "INSERT INTO volume (id, uuid, name, url) VALUES (2, 'VOL2', 'Disk', 'file:///Volumes/Disk/')");
    db.execute(
        "INSERT INTO pathLocation (id, uuid, volumeId, relativePath) VALUES (1, 'LOC', 2, '/2019/Trips/')");
    // Later schemas require an internal uuid; earlier ones do not have the column.
    bool uuids = hasColumn(db, "internalUuid", "source");
    db.execute(std::string("INSERT INTO source (id, name, status, url, type, volumeId") +
               (uuids ? ", internalUuid" : "") + ") VALUES (1, 'LR', 1, 'file:///cat.lrcat', 1, 1" +
               (uuids ? ", 'S1'" : "") + ")");
    db.execute(std::string("INSERT INTO source (id, name, status, url, type, volumeId") +
               (uuids ? ", internalUuid" : "") + ") VALUES (2, 'Old', 1, 'file:///old', 8, 1" +
               (uuids ? ", 'S2'" : "") + ")");
    db.execute("INSERT INTO metadata (id, externalId, colorTag) VALUES (1, 'M1', -1)");
    db.execute("INSERT INTO cameraMaker (id, maker) VALUES (1, ' Canon'), (2, 'Canon  '), (3, 'Nikon')");
    db.execute("INSERT INTO exif (id, externalId, metadataId, cameraMakerId, captureDate) VALUES (1, 'R1', "
               "1, 1, '2020-01-01 12:00:00.000')");
    db.execute("INSERT INTO exif (id, externalId, metadataId, cameraMakerId) VALUES (2, 'R2', 1, 2)");
    db.execute("INSERT INTO master (id, externalId, internalUuid, captureDate, locationId, masterPath, "
               "referenced, fileWidth, fileHeight, "
               "pixelWidth, pixelHeight, sourceId, volumeId) VALUES (1, 'R1', 'MU1', '2020-01-01 "
               "12:00:00.000', 1, 'Rome/a.jpg', 1, 1, 1, 1, 1, 1, 2)");
    db.execute("INSERT INTO representation (id, externalId, internalUuid, type, captureDate, pixelWidth, "
               "pixelHeight, masterId, sourceId, "
               "metadataId, fileName) VALUES (1, 'R1', 'RU1', 0, '2020-01-01 12:00:00.000', 1, 1, 1, 1, 1, "
               "'a.jpg')");
    if (hasColumn(db, "poster", "instant"))
        db.execute("INSERT INTO instant (id, status, poster) VALUES (5, 2, 1)");
    else
        db.execute("INSERT INTO instant (id, status, posterUuid) VALUES (5, 2, 'RU1')");
    db.execute("INSERT INTO album (id, name) VALUES (1, 'Trip')");
    if (hasColumn(db, "representationId", "albumContent"))
        db.execute("INSERT INTO albumContent (representationId, albumId) VALUES (1, 1)");
    else
        db.execute("INSERT INTO albumContent (representationInternalUuid, albumId) VALUES ('RU1', 1)");
    db.execute("INSERT INTO keyword (id, externalId, name, sourceId) VALUES (1, 'K1', 'Paris', 1)");
}

} // namespace

TEST(CatalogMigrationTests, FreshDatabaseReachesTheLastSchemaWithEveryDataStepDone) {
    TempDir dir;
    auto c = openCatalog(dir);
    ASSERT_FALSE(migrateFully(c));
    EXPECT_EQ(DatabasesSettings::app()->databaseVersion(*c), 74u);
    EXPECT_TRUE(pendingDataSteps(*c).empty());
    c->dbPool().read([](Database& db) {
        EXPECT_EQ(DatabaseMigrator::appliedIdentifiers(db).size(), 84u);
        EXPECT_FALSE(hasColumn(db, "poster", "instant"));
        EXPECT_TRUE(hasColumn(db, "posterUuid", "instant"));
        auto instantIndexes = db.indexNames("instant");
        EXPECT_NE(std::find(instantIndexes.begin(), instantIndexes.end(), "instant_posterUuid_index"),
                  instantIndexes.end());
        for (const char* table : {"sourceConfiguration", "sourceConfigurationChangeOrder", "analysisPreset",
                                  "annotationSyncFailure", "exportPreset", "fileSystemFolder",
                                  "sourceFileSystemFolder", "videoMetadataEx", "instanceConfig", "finderFile",
                                  "sourceVolume", "managedSoftware", "virtualKeyword", "virtualFace"})
            EXPECT_TRUE(db.tableExists(table)) << table;
        for (auto [column, table] : {std::pair{"externalId", "source"},
                                     {"customName", "source"},
                                     {"sourceSubType", "source"},
                                     {"info", "source"},
                                     {"captureDateRereadPending", "master"},
                                     {"fsFolderId", "master"},
                                     {"renderSignature", "representation"},
                                     {"julianDate", "representationDates"},
                                     {"count", "album"},
                                     {"albumType", "album"}})
            EXPECT_TRUE(hasColumn(db, column, table)) << table << "." << column;
        EXPECT_FALSE(hasColumn(db, "isHidden", "source"));
        EXPECT_EQ(db.fetchValues<std::int64_t>("SELECT id FROM instant"), std::vector<std::int64_t>{-1});
        EXPECT_FALSE(db.fetchOne("PRAGMA foreign_key_check"));
        EXPECT_FALSE(db.tableExists("quilloPendingConversions")); // empty catalog
    });
}

TEST(CatalogMigrationTests, InitialSchemaConstraints) {
    auto q = DatabaseQueue::inMemory();
    q->writeWithoutTransaction([](Database& db) { V1_App_Init().migrate(db); });
    q->write([](Database& db) {
        db.execute("INSERT INTO volume (id, uuid) VALUES (1, 'V'); INSERT INTO source (id, url, volumeId) "
                   "VALUES (1, 'u', 1)");
        db.execute("INSERT INTO master (id, externalId, internalUuid, fileWidth, fileHeight, pixelWidth, "
                   "pixelHeight, sourceId, volumeId, instantId) "
                   "VALUES (1, 'e', 'u1', 1, 1, 1, 1, 1, 1, NULL)");
        EXPECT_EQ(db.fetchValue<int>("SELECT instantId FROM master"), -1);
        EXPECT_THROW(db.execute("INSERT INTO master (externalId, internalUuid, fileHeight, pixelWidth, "
                                "pixelHeight, sourceId, volumeId) "
                                "VALUES ('e', 'u2', 1, 1, 1, 1, 1)"),
                     DatabaseError);
        EXPECT_THROW(db.execute("INSERT INTO exif (externalId, metadataId) VALUES ('x', 99)"), DatabaseError);
        db.execute("INSERT INTO cameraMaker (maker) VALUES ('Canon'), ('Canon')");
        EXPECT_EQ(db.fetchValue<int>("SELECT COUNT(*) FROM cameraMaker"), 1);
        EXPECT_THROW(db.execute("INSERT INTO appConfiguration (id, version) VALUES (2, 1)"), DatabaseError);
    });
}

TEST(CatalogMigrationTests, UpgradesFromEarlierVersionsRunEveryDataStep) {
    // Earlier builds: version 1, version 35 (before the instant poster change) and version 68 (before its
    // index).
    for (std::size_t prefix : {std::size_t(1), std::size_t(38), std::size_t(76)}) {
        SCOPED_TRACE(prefix);
        TempDir dir;
        auto c = openCatalog(dir);
        migratePrefix(*c, prefix);
        c->dbPool().write([&](Database& db) {
            seedVersion1(db);
            if (prefix >= 38)
                db.execute("UPDATE source SET type = 8 WHERE id = 2"); // undone by V36 again
        });
        ASSERT_FALSE(migrateFully(c));
        EXPECT_EQ(DatabasesSettings::app()->databaseVersion(*c), 74u);
        EXPECT_TRUE(pendingDataSteps(*c).empty());
        c->dbPool().read([&](Database& db) {
            // The rebuilt source table kept its masters (no cascade while rebuilding).
            EXPECT_EQ(db.fetchValue<int>("SELECT COUNT(*) FROM master"), 1);
            EXPECT_EQ(db.fetchValue<int>("SELECT COUNT(*) FROM representation"), 1);
            EXPECT_FALSE(hasColumn(db, "poster", "instant"));
            // Repairs apply to what the older build had stored before them.
            if (prefix < 40) {
                EXPECT_EQ(db.fetchValue<int>("SELECT type FROM source WHERE id = 2"), 5);
            }
            if (prefix < 44) {
                EXPECT_EQ(db.fetchValue<int>("SELECT colorTag FROM metadata WHERE id = 1"), 0);
            }
            EXPECT_EQ(db.fetchValue<int>("SELECT captureDateRereadPending FROM master"), 1);
            EXPECT_TRUE(db.tableExists("quilloPendingConversions"));
            EXPECT_FALSE(db.fetchOne("PRAGMA foreign_key_check"));
            auto uuid = db.fetchValue<std::string>("SELECT internalUuid FROM source WHERE id = 1");
            if (prefix < 50) {
                EXPECT_EQ(db.fetchValue<std::string>("SELECT externalId FROM source WHERE id = 1"), uuid);
            }
            if (prefix < 74) {
                // Duplicate volumes merged onto the smallest id, and their references followed.
                EXPECT_EQ(db.fetchValue<int>("SELECT COUNT(*) FROM volume"), 1);
                EXPECT_EQ(db.fetchValue<int>("SELECT volumeId FROM master"), 1);
            }
            if (prefix < 52) {
                // Camera makers that differ only by blanks merged into the last one, references moved.
                EXPECT_EQ(db.fetchValues<std::string>("SELECT maker FROM cameraMaker ORDER BY maker"),
                          (std::vector<std::string>{"Canon", "Nikon"}));
                EXPECT_EQ(db.fetchValues<int>("SELECT DISTINCT cameraMakerId FROM exif"),
                          std::vector<int>{2});
            }
            if (prefix < 59) {
                // The folder tree of the catalog source: the location root and "Rome" below it.
                EXPECT_EQ(db.fetchValue<std::string>(
                              "SELECT f.name FROM master m JOIN fileSystemFolder f ON f.id = m.fsFolderId"),
                          "Rome");
                EXPECT_EQ(db.fetchValue<std::string>(
                              "SELECT rootPath FROM sourceFileSystemFolder WHERE sourceId = 1"),
                          "/Volumes/Disk/2019/Trips");
            }
        });
    }
}

TEST(CatalogMigrationTests, PosterColumnWithItsIndexIsDroppedAfterTheIndexMigration) {
    TempDir dir;
    auto c = openCatalog(dir);
    migratePrefix(*c, 38); // instant.posterUuid exists, instant.poster too (its data step is still pending)
    c->dbPool().write([](Database& db) {
        db.execute("CREATE INDEX IF NOT EXISTS instant_poster_index ON instant(poster)");
    });
    ASSERT_FALSE(migrateFully(c));
    EXPECT_TRUE(pendingDataSteps(*c).empty());
    c->dbPool().read([](Database& db) {
        EXPECT_FALSE(hasColumn(db, "poster", "instant"));
        auto indexes = db.indexNames("instant");
        EXPECT_EQ(std::find(indexes.begin(), indexes.end(), "instant_poster_index"), indexes.end());
    });
}

TEST(CatalogMigrationTests, WallClockConversionAndCameraMakerTrim) {
    EXPECT_EQ(trimSpaces("  Canon\t"), "Canon");
    EXPECT_EQ(trimSpaces("\xC2\xA0"
                         "Canon\n"),
              "Canon\n");
    auto q = DatabaseQueue::inMemory();
    q->write([](Database& db) {
        db.execute("CREATE TABLE master (captureDate DATE); INSERT INTO master VALUES ('2024-07-01 "
                   "10:00:00.000'), (NULL)");
        db.execute("CREATE TABLE representationDates (captureDate DATE, captureYearDate INTEGER, "
                   "captureMonthDate INTEGER, "
                   "captureDayDate INTEGER, julianDate DOUBLE); INSERT INTO representationDates VALUES "
                   "('2024-12-31 23:30:00.000', 2024, 12, 31, 0)");
        auto paris = [](Platform::Date d) {
            // Summer time from the last Sunday of March to the last Sunday of October (2024).
            auto summerStart = *Platform::dateFromDatabaseString("2024-03-31 01:00:00");
            auto summerEnd = *Platform::dateFromDatabaseString("2024-10-27 01:00:00");
            return d >= summerStart && d < summerEnd ? 7200 : 3600;
        };
        convertCaptureDatesToWallClock(
            db,
            {{"master", "captureDate"}, {"representationDates", "captureDate"}, {"missing", "captureDate"}},
            paris,
            {{"representationDates",
              "captureYearDate = CAST(strftime('%Y', quilloCaptureWallClock(captureDate)) AS INTEGER)"}});
        EXPECT_EQ(db.fetchValues<std::string>("SELECT captureDate FROM master WHERE captureDate IS NOT NULL"),
                  std::vector<std::string>{"2024-07-01 12:00:00.000"});
        EXPECT_EQ(db.fetchValue<int>("SELECT captureYearDate FROM representationDates"), 2025);
        EXPECT_THROW(db.execute("SELECT quilloCaptureWallClock(1)"), DatabaseError);
    });
}

TEST(CatalogMigrationTests, OfflineCatalogKeepsItsUuidAndIsMarkedPending) {
    TempDir dir;
    auto c = openCatalog(dir);
    migratePrefix(*c, 22);
    c->dbPool().write([](Database& db) {
        db.execute("INSERT INTO volume (id, uuid) VALUES (1, 'V')");
        db.execute("INSERT INTO source (id, internalUuid, name, url, type, volumeId) VALUES (1, 'C1', "
                   "'Studio', 'file:///nowhere/x.cosessiondb', 4, 1), "
                   "(2, 'L1', 'LR', 'file:///nowhere/y.lrcat', 1, 1)");
    });
    ASSERT_FALSE(migrateFully(c));
    c->dbPool().read([](Database& db) {
        auto info =
            Platform::JSON::parse(*db.fetchValue<std::string>("SELECT info FROM source WHERE id = 1"));
        EXPECT_EQ(info["legacyUUID"], "C1");
        EXPECT_EQ(info["pendingInternalUUID"], true);
        EXPECT_FALSE(info.contains("faceKeywordsRoot"));
        EXPECT_FALSE(db.fetchValue<std::string>("SELECT info FROM source WHERE id = 2"));
    });
}

TEST(CatalogMigrationTests, RelinkedFolderRepairGivesFoldersTheirSnapshotNodes) {
    TempDir dir;
    auto c = openCatalog(dir);
    ASSERT_FALSE(migrateFully(c));
    c->dbPool().write([](Database& db) {
        db.execute("INSERT INTO volume (id, uuid) VALUES (1, 'V')");
        db.execute(
            "INSERT INTO source (id, internalUuid, url, type, volumeId) VALUES (1, 'S', 'file:///p', 5, 1)");
        db.execute("INSERT INTO finderCatalogIntegrity (uuid, snapshotDate, syncDate) VALUES ('S', "
                   "'2024-01-01', '2024-01-01')");
        const char* file = "INSERT INTO finderFile (uuid, nodeUuid, type, status, name, creationDate, "
                           "attributeModificationDate, "
                           "contentModificationDate, parentNodeUuid, catalogIntegrityUuid) VALUES (?, ?, 0, "
                           "0, ?, 'd', 'd', 'd', ?, 'S')";
        db.execute(file, arguments("S", "N-root", "p", std::optional<std::string>()));
        db.execute(file, arguments("F1", "N-a", "A", "N-root"));
        db.execute("INSERT INTO fileSystemFolder (id, name, parentId, volumeId, hasMasters, nodeUuid, "
                   "sourceId) VALUES "
                   "(1, 'p', NULL, 1, 1, NULL, 1), (2, 'A', 1, 1, 1, 'old-node', 1)");
        db.execute("INSERT INTO sourceFileSystemFolder (sourceId, rootFSFolderId, rootPath, volumeId) VALUES "
                   "(1, 1, '/p', 1)");
        V72_App_RepairRelinkedFolderNodesBounded().perform(db);
        EXPECT_EQ(db.fetchValue<std::string>("SELECT nodeUuid FROM fileSystemFolder WHERE id = 1"), "N-root");
        EXPECT_EQ(db.fetchValue<std::string>("SELECT nodeUuid FROM fileSystemFolder WHERE id = 2"), "N-a");
        EXPECT_EQ(db.fetchValue<std::string>("SELECT parentNodeUuid FROM fileSystemFolder WHERE id = 2"),
                  "N-root");
        EXPECT_FALSE(db.fetchOne("SELECT 1 FROM temp.sqlite_master WHERE name LIKE 'relink%'"));
    });
}
