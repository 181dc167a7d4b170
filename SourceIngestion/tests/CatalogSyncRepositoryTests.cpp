/*
 * Checks, over a migrated app database filled with plain SQL, what a catalog sync reads of one
 * source: the external ids already stored and the file paths behind them. The fixture lays down a
 * volume, two sources and one folder; each test then adds its own rows and asks the repository.
 * Later tests put SourceSnapshot over the same repository and change the tables between reads to
 * show what it keeps. The last one hands the path look-up to the deletion guard, where a failed
 * look-up must delete nothing.
 */
#include <gtest/gtest.h>

#include "CorePersistence/RecordLayer.h"
#include "MigratedAppDatabase.h"
#include "SourceIngestion/CatalogSync/Application/FileBasedDeletionGuard.h"
#include "SourceIngestion/CatalogSync/Application/SourceSnapshot.h"
#include "SourceIngestion/CatalogSync/Application/SourceSyncRepository.h"

using namespace SourceIngestion;
using CorePersistence::arguments;

namespace {

class SyncRepositoryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        app.execute("INSERT INTO volume (id, uuid, name, url, backupType, isDemo) VALUES (1, 'VOL', 'Disk', "
                    "'file:///Volumes/Photos/', 2, 0)");
        addSource(1, "S1");
        addSource(2, "S2");
        // Location 5 is the folder of the masters added below. A full path is the volume's path,
        // this one and the file name: /Volumes/Photos + /2024/Trip + a.jpg.
        app.execute("INSERT INTO pathLocation (id, uuid, volumeId, relativePath) VALUES (5, 'L5', 1, '/2024/Trip')");
    }
    void addSource(std::int64_t id, const std::string& uuid) {
        app.execute("INSERT INTO source (id, name, status, url, type, volumeId, internalUuid, externalId, "
                    "lastIngestionStatus) VALUES (?, 'S', 1, ?, 5, 1, ?, ?, 0)",
                    arguments(id, "file:///Volumes/Photos/" + uuid + "/", uuid, uuid));
    }
    // The internal uuid comes from the row id, so two masters can share an external id and still
    // differ ("MU1", "MU2").
    void addMaster(std::int64_t id, std::int64_t sourceId, const std::string& externalId, const std::string& path) {
        app.execute("INSERT INTO master (id, sourceId, volumeId, internalUuid, externalId, masterPath, locationId, "
                    "captureDateRereadPending, status, mediaFileType, fileWidth, fileHeight, pixelWidth, pixelHeight) "
                    "VALUES (?, ?, 1, ?, ?, ?, 5, 0, 0, 0, 1, 1, 1, 1)",
                    arguments(id, sourceId, "MU" + std::to_string(id), externalId, path));
    }
    void addVersion(std::int64_t id, std::int64_t masterId, std::int64_t sourceId, const std::string& externalId) {
        app.execute("INSERT INTO representation (id, masterId, sourceId, internalUuid, externalId, changeTag, type, "
                    "pixelWidth, pixelHeight) VALUES (?, ?, ?, ?, ?, 3, 0, 1, 1)",
                    arguments(id, masterId, sourceId, "RU" + std::to_string(id), externalId));
    }
    void addNode(std::int64_t id, std::int64_t sourceId, const std::string& externalId, int type) {
        app.execute("INSERT INTO node (id, externalId, name, type, sourceId) VALUES (?, ?, 'n', ?, ?)",
                    arguments(id, externalId, type, sourceId));
    }

    SourceIngestionTests::MigratedAppDatabase app;
    // Must stay below app, whose connection its initialiser reads: members are initialised in the
    // order they are declared.
    std::shared_ptr<SourceSyncRepository> repository = std::make_shared<SourceSyncRepository>(app.connection);
};

} // namespace

TEST_F(SyncRepositoryFixture, IdSetsOfOneSource) {
    addMaster(1, 1, "E1", "a.jpg");
    addMaster(2, 1, "E1", "a2.jpg"); // same external id twice
    addMaster(3, 2, "E3", "other.jpg");
    addVersion(1, 1, 1, "V1");
    addVersion(2, 3, 2, "V2");
    addNode(1, 1, "A1", 3);
    addNode(2, 1, "A2", 3);
    addNode(3, 1, "A3", 3);
    addNode(4, 1, "F1", 1);
    addNode(5, 1, "P1", 2);
    addNode(6, 2, "A9", 3);
    // Both masters of S1 carry E1, so the set holds it once; E3 belongs to S2.
    EXPECT_EQ(repository->masterExternalIds("S1"), (std::set<std::string>{"E1"}));
    EXPECT_EQ(repository->representationExternalIds("S1"), (std::set<std::string>{"V1"}));
    // Type 3 is what counts as an album; F1 and P1 appear just among the five nodes below, and A9
    // is S2's.
    EXPECT_EQ(repository->albumExternalIds("S1"), (std::set<std::string>{"A1", "A2", "A3"}));
    EXPECT_EQ(repository->nodeExternalIds("S1").size(), 5u);
    // For the id sets an unknown source is no error, whereas masterPaths throws for it.
    EXPECT_TRUE(repository->masterExternalIds("UNKNOWN").empty());
    EXPECT_TRUE(repository->source("S2"));
}

TEST_F(SyncRepositoryFixture, PathsOfMastersAndVersions) {
    addMaster(1, 1, "E1", "a.jpg");
    addMaster(2, 2, "E2", "b.jpg");
    addVersion(1, 1, 1, "V1");
    app.execute("UPDATE representation SET fileName = 'a-edit.jpg' WHERE id = 1");
    // E2 is stored, but under S2, and NONE nowhere: both are missing from the map rather than
    // mapped to an empty path.
    EXPECT_EQ(repository->masterPaths("S1", {"E1", "E2", "NONE"}),
              (SourceSyncRepository::PathMap{{"E1", "/Volumes/Photos/2024/Trip/a.jpg"}}));
    EXPECT_EQ(repository->representationPaths("S1", {"V1"}),
              (SourceSyncRepository::PathMap{{"V1", "/Volumes/Photos/2024/Trip/a-edit.jpg"}}));
    // Asked by internal uuid, the answer is the master's file, although the same version has a
    // file name of its own.
    EXPECT_EQ(repository->representationPathsByInternalUuid("S1", {"RU1"}),
              (SourceSyncRepository::PathMap{{"RU1", "/Volumes/Photos/2024/Trip/a.jpg"}}));
    EXPECT_TRUE(repository->representationPathsByInternalUuid("UNKNOWN", {}).empty());
    EXPECT_THROW(repository->masterPaths("UNKNOWN", {"E1"}), SourceSyncRepository::Errors);
    // The source is checked even when there are no ids to resolve, so a caller can tell an unknown
    // source from an empty request.
    EXPECT_THROW(repository->masterPaths("UNKNOWN", {}), SourceSyncRepository::Errors);
}

TEST_F(SyncRepositoryFixture, ManyIdsAreReadInChunks) {
    std::set<std::string> ids;
    app.execute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 40000) "
                "INSERT INTO master (sourceId, volumeId, internalUuid, externalId, masterPath, locationId, "
                "captureDateRereadPending, status, mediaFileType, fileWidth, fileHeight, pixelWidth, pixelHeight) "
                "SELECT 1, 1, 'U' || i, 'X' || i, 'f' || i || '.jpg', 5, 0, 0, 0, 1, 1, 1, 1 FROM n");
    for (int i = 0; i < 40000; ++i)
        ids.insert("X" + std::to_string(i));
    // By default SQLite takes 32766 bound values in one statement, so 40000 ids cannot go in with
    // one variable each. A lost or repeated chunk would show in the count.
    EXPECT_EQ(repository->masterPaths("S1", ids).size(), 40000u);
}

TEST_F(SyncRepositoryFixture, TheSnapshotReadsEachSetOnceAndKeepsIt) {
    addMaster(1, 1, "E1", "a.jpg");
    addNode(1, 1, "A1", 3);
    SourceSnapshot snapshot("S1", repository);
    EXPECT_EQ(snapshot.masterIds(), (std::set<std::string>{"E1"}));
    addMaster(2, 1, "E2", "b.jpg");
    EXPECT_EQ(snapshot.masterIds(), (std::set<std::string>{"E1"}));
    EXPECT_EQ(snapshot.albumIds(), (std::set<std::string>{"A1"}));
    EXPECT_EQ(snapshot.versionIds(), std::set<std::string>{});
    // An absent set replaces the kept one and does not mean "not read yet": E1 and E2 are in the
    // table, but nothing is read again.
    snapshot.setMasterIds(std::nullopt);
    EXPECT_FALSE(snapshot.masterIds());
}

TEST_F(SyncRepositoryFixture, AFailedFirstReadStaysAbsent) {
    addMaster(1, 1, "E1", "a.jpg");
    SourceSnapshot snapshot("S1", repository);
    // Without its table the album query fails, and the snapshot answers with no set instead of
    // throwing.
    app.execute("ALTER TABLE node RENAME TO nodeAway");
    EXPECT_FALSE(snapshot.albumIds());
    app.execute("ALTER TABLE nodeAway RENAME TO node");
    // The table is back, yet the failure is kept just as a value would be.
    EXPECT_FALSE(snapshot.albumIds());
    EXPECT_EQ(snapshot.masterIds(), (std::set<std::string>{"E1"}));
}

TEST_F(SyncRepositoryFixture, TheGuardResolvesThroughTheRepository) {
    addMaster(1, 1, "E1", "a.jpg");
    Persistence::Source folder;
    folder.type = Persistence::SourceType::Finder;
    folder.name = "S";
    folder.url = "file:///"; // a root that exists
    folder.setInternalUuid("S1");
    FileBasedDeletionGuard guard(nullptr);
    auto resolver = [this](const std::string& uuid, const std::set<std::string>& ids) {
        return repository->masterPaths(uuid, ids);
    };
    // /Volumes/Photos/2024/Trip does not exist here: the whole folder is gone.
    EXPECT_EQ(guard.safeToDelete(folder, {"E1"}, resolver), (std::set<std::string>{"E1"}));
    // masterPaths now throws inside the resolver. The guard answers with no id to delete, though
    // E1 was deletable a moment ago.
    folder.setInternalUuid("UNKNOWN");
    EXPECT_TRUE(guard.safeToDelete(folder, {"E1"}, resolver).empty());
}
