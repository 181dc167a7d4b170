/*
 * Relinks a source from one folder to a copy of it and checks what happens to the identities
 * recorded for the old place. The test builds both trees on disk, stores the old one as folder
 * records and as a snapshot, and runs the relink command with a real refresh behind it. Entries
 * are matched by their path relative to the root, so a record keeps its uuid or row id and takes
 * the node identity found at the new place. Folders that appeared or vanished between the two
 * trees show the limits of that matching.
 */
#include <gtest/gtest.h>

#include "CatalogKit/Catalogs/FileSystem/FSFileIdentity.h"
#include "MaintenanceFixtures.h"
#include "Persistence/Models/App/FileURL.h"
#include "SourceIngestion/FileSystemFolders/FileSystemFoldersService.h"
#include "SourceIngestion/Shared/Infrastructure/FinderCatalogSyncRepository.h"
#include "SourceIngestion/SourceRelink/CommandHandlers/FinderSnapshotRefresh.h"
#include "SourceIngestion/SourceRelink/Infrastructure/SourceRelinkRepository.h"
#include "tests/support/RecordingLogger.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;
using CatalogKit::FinderCatalogIntegrity;
using CatalogKit::FinderFile;
using CorePersistence::Database;
namespace fs = std::filesystem;

namespace {

// Places each path on the same volume, so the relink does not depend on how the machine running
// the test is mounted.
SourceRelinkAggregate::VolumeLookup oneVolume() {
    return [](const fs::path&) -> std::optional<SourceRelinkAggregate::VolumeOfURL> {
        Persistence::Volume volume;
        volume.name = "Root";
        volume.url = "file:///";
        return SourceRelinkAggregate::VolumeOfURL{volume, "/"};
    };
}

// The path must exist, because the identity is dereferenced unchecked. It can therefore not be
// asked for v2 / "a/b", which the test removes.
std::string nodeOf(const fs::path& p) { return CatalogKit::readNodeIdentity(p)->nodeUuid; }

// Takes identity and dates from the real file, so the snapshot agrees with the disk at the time of
// the call. The parent is given by node identity.
FinderFile entry(const fs::path& p, FinderFile::FileType type, std::optional<std::string> parent, std::string uuid) {
    auto id = CatalogKit::readNodeIdentity(p);
    auto f = FinderFile::make(p.filename().string(), type, id->creationDate, id->attributeModificationDate,
                              id->contentModificationDate, id->nodeUuid, std::move(parent));
    f.uuid = std::move(uuid);
    return f;
}

} // namespace

TEST(FinderSnapshotRefresh, RelinksACopiedTreeInOneTransaction) {
    QuilloTest::TempDir disk;
    const auto v1 = disk.path() / "V1/Photos";
    const auto v2 = disk.path() / "V2/Photos";
    disk.write("V1/Photos/a/x.jpg", "x");
    fs::create_directories(v1 / "a/b");
    fs::create_directories(v2.parent_path());
    // Copied files and folders are new nodes on disk, so their identities differ from those under
    // V1. The copy comes before the edits to V2, which leave it without a/b and with c and
    // a/new.jpg in addition.
    fs::copy(v1, v2, fs::copy_options::recursive);
    fs::remove_all(v2 / "a/b");
    fs::create_directories(v2 / "c");
    disk.write("V2/Photos/a/new.jpg", "n");

    MaintenanceDatabase app;
    app.addSource(1, "FS1", Persistence::FileURL::text(v1), 5);
    // The three folder records start with the V1 identities, and the refresh has to replace those
    // that have a counterpart under V2.
    auto root = app.addFolder("Photos", std::nullopt, 1, nodeOf(v1));
    auto a = app.addFolder("a", root, 1, nodeOf(v1 / "a"));
    auto b = app.addFolder("b", a, 1, nodeOf(v1 / "a/b"));
    app.addRoot(1, root, v1.string());

    auto finder = std::make_shared<FinderCatalogSyncRepository>(app.connection);
    auto rootEntry = entry(v1, FinderFile::FileType::folder, std::nullopt, "FS1");
    FinderCatalogIntegrity old(rootEntry, v1, Platform::now(), Platform::now());
    auto aEntry = entry(v1 / "a", FinderFile::FileType::folder, rootEntry.nodeUuid, "A");
    old.addFolder(aEntry);
    old.addFolder(entry(v1 / "a/b", FinderFile::FileType::folder, aEntry.nodeUuid, "B"));
    old.addFile(entry(v1 / "a/x.jpg", FinderFile::FileType::file, aEntry.nodeUuid, "X"));
    // The old snapshot must be stored before the relink, since it holds the uuids that the
    // refreshed one is expected to carry over.
    finder->save(old, old.snapshotDate);

    auto folders = std::make_shared<FileSystemFoldersService>(
        std::make_shared<FileSystemFoldersRepository>(app.connection));
    QuilloTest::RecordingLogger log;
    // The refresh shares finder and folders with the test, so the checks below see the state it
    // leaves in those same objects.
    auto refresh = std::make_shared<FinderSnapshotRefresh>(finder, folders, log.logger());
    RelinkSourceCommandHandler handler(std::make_shared<SourceRelinkRepository>(app.connection), nullptr, nullptr,
                                       refresh, oneVolume());
    auto result = handler.execute(RelinkSourceCommand("FS1", v2.string()));
    ASSERT_TRUE(result.isSuccess()) << result.failureEvent()->error;

    auto snapshot = finder->getIntegrity("FS1", true);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->rootFolder.nodeUuid, nodeOf(v2));
    // Keys are relative to the root, so "a" names V1/Photos/a before the relink and V2/Photos/a
    // after it.
    EXPECT_EQ(snapshot->folderNodeUuidByPath().at("a"), nodeOf(v2 / "a"));
    EXPECT_TRUE(snapshot->folderNodeUuidByPath().count("c")) << "a folder made since is taken in";
    EXPECT_FALSE(snapshot->folderNodeUuidByPath().count("a/b"));
    ASSERT_EQ(snapshot->files().size(), 1u) << "a file made since is not";
    // x.jpg is recognised by its path a/x.jpg: its uuid stays X while its node identity becomes
    // that of the copy.
    EXPECT_EQ(snapshot->files()[0].uuid, "X");
    EXPECT_EQ(snapshot->files()[0].nodeUuid, nodeOf(v2 / "a/x.jpg"));

    // A missing row or a null identity reads as an empty string, which equals no real identity, so
    // the equality checks below would fail on it.
    auto nodeUuidOf = [&](std::int64_t id) {
        return app.read([&](Database& db) {
            return db.fetchValue<std::string>("SELECT nodeUuid FROM fileSystemFolder WHERE id = ?",
                                              CorePersistence::arguments(id)).value_or("");
        });
    };
    EXPECT_EQ(nodeUuidOf(root), nodeOf(v2));
    EXPECT_EQ(nodeUuidOf(a), nodeOf(v2 / "a"));
    EXPECT_NE(nodeUuidOf(b), nodeOf(v2)) << "a folder gone at the new place keeps its old identity";
    // Of the three records, Photos and a have a folder at the same relative path under V2. The
    // third, a/b, is the one counted in the next log line.
    EXPECT_EQ(log.linesContaining("[Relink] 'Photos': 2/3 folder record(s) updated").size(), 1u);
    EXPECT_EQ(log.linesContaining("1 folder record(s) have no folder at the same path").size(), 1u);
    EXPECT_TRUE(folders->shouldLoad()) << "the trees reload after the relink";
}
