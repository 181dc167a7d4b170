// The sync repository's deletions and the handlers around them, over a
// migrated database the tests fill; the deletion guard's volume check.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CorePersistence/RecordLayer.h"
#include "MigratedAppDatabase.h"
#include "Persistence/Models/App/Source/Source.h"
#include "SourceIngestion/CatalogSync/Application/DeletionCommandHandlers.h"
#include "SourceIngestion/CatalogSync/Application/FileBasedDeletionGuard.h"
#include "SourceIngestion/CatalogSync/Application/SourceSyncRepository.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
using CorePersistence::arguments;
namespace fs = std::filesystem;

namespace {

// Each test starts with one volume, sources S1 (id 1) and S2 (id 2), and path location 5 at
// /2024/Trip. The add helpers insert rows directly, so a test picks its own ids and can build
// cases such as one external id shared by two sources.
class SyncDeletionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        app.execute("INSERT INTO volume (id, uuid, name, url, backupType, isDemo) VALUES (1, 'VOL', 'Disk', "
                    "'file:///Volumes/Photos/', 2, 0)");
        addSource(1, "S1");
        addSource(2, "S2");
        app.execute(
            "INSERT INTO pathLocation (id, uuid, volumeId, relativePath) VALUES (5, 'L5', 1, '/2024/Trip')");
    }
    void addSource(std::int64_t id, const std::string& uuid, int type = 5) {
        app.execute("INSERT INTO source (id, name, status, url, type, volumeId, internalUuid, externalId, "
                    "lastIngestionStatus) VALUES (?, 'S', 1, ?, ?, 1, ?, ?, 0)",
                    arguments(id, "file:///Volumes/Photos/" + uuid + "/", type, uuid, uuid));
    }
    // Masters all land on volume 1 in location 5, so the path a.jpg stands for
    // /Volumes/Photos/2024/Trip/a.jpg. The uuid comes from the id: master 1 is MU1.
    void addMaster(std::int64_t id, std::int64_t sourceId, const std::string& externalId,
                   const std::string& path, std::optional<std::int64_t> folder = std::nullopt) {
        app.execute(
            "INSERT INTO master (id, sourceId, volumeId, internalUuid, externalId, masterPath, locationId, "
            "captureDateRereadPending, status, mediaFileType, fileWidth, fileHeight, pixelWidth, "
            "pixelHeight, "
            "fsFolderId) VALUES (?, ?, 1, ?, ?, ?, 5, 0, 0, 0, 1, 1, 1, 1, ?)",
            arguments(id, sourceId, "MU" + std::to_string(id), externalId, path, folder));
    }
    // The uuid is RU plus the id, so version 5 is RU5. Tests that pass representation uuids depend
    // on this pattern.
    void addVersion(std::int64_t id, std::int64_t masterId, std::int64_t sourceId,
                    const std::string& externalId) {
        app.execute(
            "INSERT INTO representation (id, masterId, sourceId, internalUuid, externalId, changeTag, type, "
            "pixelWidth, pixelHeight) VALUES (?, ?, ?, ?, ?, 3, 0, 1, 1)",
            arguments(id, masterId, sourceId, "RU" + std::to_string(id), externalId));
    }
    void addFolder(std::int64_t id, std::int64_t sourceId, std::optional<std::int64_t> parent) {
        app.execute(
            "INSERT INTO fileSystemFolder (id, name, parentId, volumeId, hasMasters, sourceId) VALUES (?, "
            "'f', ?, 1, 0, ?)",
            arguments(id, parent, sourceId));
    }
    // The fetched value is dereferenced unchecked, so the query must yield a row, as COUNT(*) does
    // even on an empty table.
    std::int64_t count(const std::string& sql) {
        return app.read([&](CorePersistence::Database& db) { return *db.fetchValue<std::int64_t>(sql); });
    }

    // Must stay declared before the repository, whose initializer reads app.connection; members
    // are initialised in declaration order and destroyed in reverse.
    SourceIngestionTests::MigratedAppDatabase app;
    std::shared_ptr<SourceSyncRepository> repository = std::make_shared<SourceSyncRepository>(app.connection);
};

} // namespace

// Folder 10 is the parent of 11, and 20 belongs to source 2. All three are requested for source 1,
// so the returned list shows what was really deleted rather than what was asked for.
TEST_F(SyncDeletionFixture, FoldersThatMastersStillUseAreKeptWithTheirAncestors) {
    struct Case {
        const char* name;
        std::int64_t masterFolder;
        std::vector<std::int64_t> deleted;
    };
    // A master in 11 holds 11 and its parent 10, so nothing is deleted. A master in 10 leaves the
    // child unused, so 11 alone goes.
    for (const Case& c : {Case{"a master in the child keeps both", 11, {}},
                          Case{"a master in the parent keeps only the parent", 10, {11}}}) {
        SCOPED_TRACE(c.name);
        // Both cases run on the same database and reuse the same ids, so the rows of the previous
        // case are cleared first, masters before the folders they refer to.
        app.execute("DELETE FROM master");
        app.execute("DELETE FROM fileSystemFolder");
        addFolder(10, 1, std::nullopt);
        addFolder(11, 1, 10);
        addFolder(20, 2, std::nullopt); // another source's folder
        addMaster(1, 1, "E1", "a.jpg", c.masterFolder);
        EXPECT_EQ(repository->deleteFileSystemFolders(1, {10, 11, 20}), c.deleted);
        EXPECT_EQ(count("SELECT COUNT(*) FROM fileSystemFolder WHERE id = 20"), 1);
    }
}

// External ids are unique only within a source, so the deletion has to match source and id
// together. Both E1 and E3 leave S1, but only E1 had versions and appears in the result.
TEST_F(SyncDeletionFixture, MasterDeletionStaysInItsSourceAndReportsWhatHadVersions) {
    addMaster(1, 1, "E1", "a.jpg");
    addMaster(2, 2, "E1", "a.jpg"); // same external id, other source
    addMaster(3, 1, "E3", "b.jpg"); // no version: deleted, not reported
    addVersion(1, 1, 1, "V1");
    addVersion(2, 1, 1, "V2");
    addVersion(3, 2, 2, "V3");
    auto deleted = repository->deleteMasters("S1", {"E1", "E3"});
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].masterUuid, "MU1");
    // The full path joins the volume's url without its scheme, the location's relative path and
    // the master's own path.
    EXPECT_EQ(deleted[0].masterPath, std::optional<std::string>("/Volumes/Photos/2024/Trip/a.jpg"));
    EXPECT_EQ(deleted[0].versionsIds, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM master WHERE sourceId = 1"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM master WHERE sourceId = 2"), 1);
    // Version 3 hangs on the E1 of S2 and must survive the deletion of the E1 in S1.
    EXPECT_EQ(count("SELECT COUNT(*) FROM representation WHERE sourceId = 2"), 1);
    // An unknown source throws even when there is nothing to delete, while a known source with no
    // ids gives an empty result.
    EXPECT_THROW(repository->deleteMasters("NOPE", {}), SourceSyncRepository::Errors);
    EXPECT_TRUE(repository->deleteMasters("S2", {}).empty());
}

// Runs the same master deletion twice, with the file present and then removed, followed by the
// unknown source and the two handlers that take a whole source.
TEST_F(SyncDeletionFixture, HandlersReportTheSafeSubsetOrWhyNot) {
    // A folder source whose files are still on disk: nothing goes.
    QuilloTest::TempDir dir;
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before a handler looks for it.
    std::ofstream(dir.path() / "a.jpg") << "x";
    app.execute(
        "INSERT INTO volume (id, uuid, name, url, backupType, isDemo) VALUES (2, 'ROOT', 'Root', 'file:///', "
        "2, 0)");
    // relative_path() drops the leading slash, so /tmp/x is stored as tmp/x below the root volume.
    app.execute("INSERT INTO pathLocation (id, uuid, volumeId, relativePath) VALUES (6, 'L6', 2, ?)",
                arguments(dir.path().relative_path().string()));
    app.execute("UPDATE source SET url = ? WHERE id = 1",
                arguments("file://" + dir.path().string() + "/"));
    addMaster(1, 1, "E1", "a.jpg");
    addVersion(1, 1, 1, "V1");
    // addMaster fixes volume 1 and location 5, so the row is moved to the real directory
    // afterwards. No WHERE is needed while there is a single master.
    app.execute("UPDATE master SET volumeId = 2, locationId = 6");
    DeletionHandlerDependencies d;
    d.sourceSyncRepository = repository;
    d.deletionGuard = std::make_shared<FileBasedDeletionGuard>(nullptr);
    // Keeping a master is not a failure: the handler succeeds with an empty set of ids and the row
    // stays.
    auto kept = DeleteMastersCommandHandler(d).execute(DeleteMastersCommand("S1", {"E1"}));
    ASSERT_TRUE(kept.isSuccess()) << kept.event().actionDescription();
    EXPECT_TRUE(kept.successEvent()->mastersExternalIds.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM master"), 1);

    // Nothing but the file changes between the two runs, so its absence is what lets the master
    // go. It is counted in deletedMasters because it has a version.
    fs::remove(dir.path() / "a.jpg");
    auto gone = DeleteMastersCommandHandler(d).execute(DeleteMastersCommand("S1", {"E1"}));
    ASSERT_TRUE(gone.isSuccess());
    EXPECT_EQ(gone.successEvent()->deletedMasters.size(), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM master"), 0);

    // The handler turns the unknown source into a failure event that carries the requested ids, so
    // callers get no exception.
    auto unknown = DeleteMastersCommandHandler(d).execute(DeleteMastersCommand("NOPE", {"E9"}));
    ASSERT_FALSE(unknown.isSuccess());
    EXPECT_EQ(unknown.failureEvent()->error, "noSource(forUuid: \"NOPE\")");
    EXPECT_EQ(unknown.failureEvent()->mastersExternalIds, (std::set<std::string>{"E9"}));
    // The wording differs by handler, withUuid here and forUuid for masters, and both texts are
    // compared exactly.
    EXPECT_EQ(DeleteNodesCommandHandler(d).execute(DeleteNodesCommand("NOPE", {})).failureEvent()->error,
              "noSource(withUuid: \"NOPE\")");

    auto source = repository->source("S2");
    auto folders =
        DeleteFileSystemFoldersCommandHandler(d).execute(DeleteFileSystemFoldersCommand(*source, "S", {}));
    ASSERT_TRUE(folders.isSuccess());
    EXPECT_TRUE(folders.successEvent()->deletedfileSystemFolderIds.empty());

    // RU5 exists in the database and RU9 does not. Only the missing version's files are reported
    // as removed, and the repeated RU9 stays repeated because the result is a list.
    addMaster(5, 2, "E5", "c.jpg");
    addVersion(5, 5, 2, "V5");
    auto files = RemoveFilesOfVersionsNotRecreatedCommandHandler(d).execute(
        RemoveFilesOfVersionsNotRecreatedCommand(*source, "S", {"RU5", "RU9", "RU9"}));
    ASSERT_TRUE(files.isSuccess());
    EXPECT_EQ(files.successEvent()->removedRepresentationsUuids, (std::vector<std::string>{"RU9", "RU9"}));
}

// The current time is passed in, so the start dates can be compared exactly. With no window the
// start is now itself; one day puts it 86400 seconds earlier.
TEST_F(SyncDeletionFixture, ReferencePointFollowsTheTimeWindow) {
    const auto now = Platform::dateWithTimeIntervalSinceReferenceDate(800000000);
    auto never = repository->catalogSyncAggregate("S1", CatalogIncrementalTimeWindow::none, now);
    ASSERT_TRUE(never);
    EXPECT_EQ(never->startDate, now);
    EXPECT_FALSE(never->fingerprint);
    auto day = repository->catalogSyncAggregate("S1", CatalogIncrementalTimeWindow::oneDay, now);
    ASSERT_TRUE(day);
    EXPECT_EQ(day->startDate, now - std::chrono::seconds(86400));
    // An unknown source gives an empty result here, whereas deleteMasters throws.
    EXPECT_FALSE(repository->catalogSyncAggregate("NOPE", CatalogIncrementalTimeWindow::none, now));
}

TEST(SyncNameHelpers, EmbeddedExtensionsAndMatchingExtensions) {
    using R = SourceSyncRepository;
    // The file's own extension is dropped, then the part after the underscore is taken as the
    // embedded one and lowercased: B_JPG.xmp gives B and jpg.
    EXPECT_EQ(R::splitEmbeddedExtension("/a/B_JPG.xmp"),
              (std::pair<std::string, std::optional<std::string>>{"/a/B", "jpg"}));
    EXPECT_EQ(R::splitEmbeddedExtension("/a/B_jpeg.on1"),
              (std::pair<std::string, std::optional<std::string>>{"/a/B", "jpeg"}));
    EXPECT_EQ(R::splitEmbeddedExtension("/a/B.xmp"),
              (std::pair<std::string, std::optional<std::string>>{"/a/B", {}}));
    EXPECT_TRUE(R::extensionsMatch("JPG", "jpeg"));
    // Treating jpg and jpeg as equal is a special case; other spellings of one format, such as tif
    // and tiff, do not match.
    EXPECT_FALSE(R::extensionsMatch("tif", "tiff"));
}

// Both files are missing from disk, so the volume check alone decides between them.
TEST(DeletionGuardVolumes, AFileOffTheVolumeItWasIngestedFromIsKept) {
    QuilloTest::TempDir dir;
    Persistence::Source source;
    source.type = Persistence::SourceType::Finder;
    source.name = "Trip";
    source.url = "file://" + dir.path().string() + "/";
    source.setInternalUuid("S");
    // The nested folder is never created, so each resolved path points to a file that does not
    // exist.
    auto resolver = [&](const std::string&, const std::set<std::string>& ids) {
        std::map<std::string, std::string> paths;
        for (const auto& id : ids)
            paths[id] = (dir.path() / "nested" / (id + ".jpg")).string();
        return paths;
    };
    const std::string here = dir.path().string();
    // Gives the recorded volume root of each id: the temporary directory for most, its nested
    // folder for "elsewhere".
    auto volumes = [&](const std::string&, const std::set<std::string>& ids) {
        std::map<std::string, std::string> out;
        for (const auto& id : ids)
            out[id] = id == "elsewhere" ? here + "/nested" : here;
        return out;
    };
    // The injected lookup reports the temporary directory as the mount of any path. That equals
    // the root recorded for "here" but not the one for "elsewhere", which is therefore kept.
    FileBasedDeletionGuard guard(nullptr, FileBasedDeletionGuard::listFolder,
                                 [&](const fs::path&) { return std::optional<std::string>(here); });
    EXPECT_EQ(guard.safeToDelete(source, {"here", "elsewhere"}, resolver, volumes),
              (std::set<std::string>{"here"}));
    // When the mount cannot be determined, nothing may be deleted, even though the file is
    // missing.
    FileBasedDeletionGuard unknownMounts(nullptr, FileBasedDeletionGuard::listFolder,
                                         [](const fs::path&) { return std::optional<std::string>(); });
    EXPECT_TRUE(unknownMounts.safeToDelete(source, {"here"}, resolver, volumes).empty());
    EXPECT_EQ(guard.safeToDelete(source, {"here", "elsewhere"}, resolver),
              (std::set<std::string>{"here", "elsewhere"}))
        << "without recorded volumes the check is skipped";
}
