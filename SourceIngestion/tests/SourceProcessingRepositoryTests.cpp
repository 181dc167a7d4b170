/*
 * Runs the source repository against a migrated app database and checks both the returned
 * aggregates and the rows left in the tables. A shared fixture supplies the database, the
 * repository and a sample folder source; each test saves that source first, except the volume
 * test, which inserts its own row. Most checks then save the same thing again, because a repeated
 * save must find the stored rows and keep their ids. The others cover refused input, lookups of
 * unknown ids and the folder tree.
 */
#include <gtest/gtest.h>

#include "MigratedAppDatabase.h"
#include "Persistence/Models/App/Representation/RepresentationLinks.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceProcessingRepository.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;
using CorePersistence::arguments;
using CorePersistence::Database;
using Persistence::Node;
using Persistence::Source;
using Persistence::Volume;

namespace {

class SourceProcessingRepositoryTest : public ::testing::Test {
protected:
    // Both volumes contain /photos/trip, one through "/" and the other through "/photos", so
    // saving has to choose between them for the root folder. The volume uuids and the node id are
    // fixed, which lets two calls describe the same source.
    SourceAggregate folderSource(const std::string& url = "file:///photos/trip/",
                                 Persistence::SourceType type = Persistence::SourceType::Finder) {
        auto source = SourceAggregate::makeSource(url, type);
        auto root = Volume::make("/", "Root", "ROOT-UUID");
        auto disk = Volume::make("/photos", "Photos", "PHOTOS-UUID");
        return SourceAggregate(source, root, {disk},
                               {SourceFileSystemFolderAggregate(std::nullopt, std::nullopt, "/photos/trip", "NODE-1",
                                                                std::nullopt)});
    }
    // The table name is joined into the SQL text, so pass only literals. The result can be
    // dereferenced because COUNT(*) yields a row even for an empty table.
    std::int64_t count(const std::string& table) {
        return *app.read([&](Database& db) { return db.fetchValue<std::int64_t>("SELECT COUNT(*) FROM " + table); });
    }

    // Must stay declared before the repository: members are initialized in declaration order, and
    // the repository is built from this object's connection.
    MigratedAppDatabase app;
    GRDBSourceProcessingRepository repository{app.connection};
};

} // namespace

TEST_F(SourceProcessingRepositoryTest, SavesASourceOnceWithItsVolumesAndRootFolder) {
    auto first = repository.save(folderSource());
    ASSERT_TRUE(first.source.id);
    ASSERT_EQ(first.sourceFileSystemFolders.size(), 1u);
    const auto& root = first.sourceFileSystemFolders[0];
    // The flag tells a folder inserted by this save from one that was already stored: it is true
    // here and false after the second save below.
    EXPECT_TRUE(root.fsFolderAggregate().isTouched);
    EXPECT_EQ(root.fsFolderAggregate().name, "trip");
    EXPECT_EQ(root.sourceFileSystemFolder().volumeId, first.masterFilesVolumes.at(0).id)
        << "the root folder lies on the volume with the longer path";
    EXPECT_EQ(first.source.volumeId, first.rootVolume.id);

    // A newly built aggregate for the same url resolves to the stored source, so the ids and the
    // internal uuid come from the first save.
    auto second = repository.save(folderSource());
    EXPECT_EQ(second.source.id, first.source.id);
    EXPECT_EQ(second.source.internalUuid(), first.source.internalUuid());
    EXPECT_EQ(second.source.externalId(), first.source.internalUuid()) << "a folder source takes the stored uuid";
    EXPECT_FALSE(second.sourceFileSystemFolders.at(0).fsFolderAggregate().isTouched);
    EXPECT_EQ(count("source"), 1);
    // Two volumes, the root and the disk, each linked to the source once. The second save adds
    // neither volumes nor links.
    EXPECT_EQ(count("volume"), 2);
    EXPECT_EQ(count("sourceVolume"), 2);
    EXPECT_EQ(count("fileSystemFolder"), 1);
    EXPECT_EQ(count("sourceFileSystemFolder"), 1);

    auto fetched = repository.fetchSourceAggregate(first.source.internalUuid());
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->rootVolume.id, first.rootVolume.id);
    ASSERT_EQ(fetched->masterFilesVolumes.size(), 1u);
    ASSERT_EQ(fetched->sourceFileSystemFolders.size(), 1u);
    EXPECT_EQ(fetched->sourceFileSystemFolders[0].fsFolderAggregate().id, root.fsFolderAggregate().id);
    EXPECT_EQ(repository.fetchSourceAggregate("unknown"), std::nullopt);
}

TEST_F(SourceProcessingRepositoryTest, RefusesAnotherTypeAtAStoredLocationAndWritesNothing) {
    repository.save(folderSource());
    // Taken after the first save, so that any volume row left behind by the refused save would
    // change the count.
    auto volumesBefore = count("volume");
    try {
        repository.save(folderSource("file:///photos/trip/", Persistence::SourceType::Unknown));
        // Reached only when save does not throw; FAIL then ends the test.
        FAIL() << "expected badSourceType";
    } catch (const SourceProcessingRepositoryError& e) {
        EXPECT_EQ(e.code(), SourceProcessingRepositoryError::Code::badSourceType);
    }
    EXPECT_EQ(count("source"), 1);
    EXPECT_EQ(count("volume"), volumesBefore);
}

// The stored url has no final slash. The upsert must still match it to the volume made from
// "/photos" and return the existing row, with id 7 and uuid OLD, instead of adding one with uuid
// NEW.
TEST_F(SourceProcessingRepositoryTest, FindsAVolumeStoredWithOrWithoutTheFinalSlash) {
    app.execute("INSERT INTO volume (id, uuid, name, url, backupType, isDemo) VALUES (7, 'OLD', 'Disk', "
                "'file:///photos', 2, 0)");
    auto stored = app.write([&](Database& db) {
        return repository.upsertVolume(db, Volume::make("/photos", "Photos", "NEW"), std::nullopt);
    });
    EXPECT_EQ(stored.id, 7);
    EXPECT_EQ(stored.uuid, "OLD");
}

TEST_F(SourceProcessingRepositoryTest, SavingStructuresAgainKeepsTheNodesAndTheirLinks) {
    auto source = repository.save(folderSource());
    auto uuid = source.source.internalUuid();
    // Nodes name their parent by external id, since database ids do not exist before saving.
    auto makeNode = [](const std::string& id, std::optional<std::string> parent, const std::string& name) {
        Node n;
        n.externalId = id;
        n.parentExternalId = std::move(parent);
        n.name = name;
        n.type = Node::NodeType::album;
        return n;
    };
    SourceStructuresAggregate structures({makeNode("root", std::nullopt, "All"), makeNode("a", "root", "A"),
                                          makeNode("gone", "root", "Gone")},
                                         {}, {}, uuid);
    auto saved = repository.saveStructures(structures, std::nullopt);
    auto ids = repository.fetchNodeIdsByExternalId(uuid);
    ASSERT_EQ(ids.size(), 3u);
    // Saving turns the parent's external id into the database id of the parent's row.
    EXPECT_EQ(saved.nodesByExternalId.at("a").parentId, ids.at("root"));

    // A version linked to the album.
    app.execute("INSERT INTO master (id, sourceId, volumeId, internalUuid, externalId, masterPath, status, "
                "mediaFileType, fileWidth, fileHeight, pixelWidth, pixelHeight) VALUES (1, ?, ?, 'M', 'E', 'x.jpg', 0, "
                "0, 1, 1, 1, 1)",
                arguments(source.source.id, source.rootVolume.id));
    app.execute("INSERT INTO representation (id, masterId, sourceId, internalUuid, externalId, type, pixelWidth, "
                "pixelHeight) VALUES (1, 1, ?, 'V', 'VE', 0, 1, 1)",
                arguments(source.source.id));
    // This link depends on the database id of node "a". If saving again deleted and reinserted the
    // node, the link would be lost or point to an id that no longer belongs to the album.
    app.execute("INSERT INTO representationNode (representationId, nodeId) VALUES (1, ?)", arguments(ids.at("a")));

    // Same source, but "a" has a new name and "gone" is left out, so one save exercises both an
    // update and a removal.
    SourceStructuresAggregate again({makeNode("root", std::nullopt, "All"), makeNode("a", "root", "A renamed")}, {},
                                    {}, uuid);
    repository.saveStructures(again, std::nullopt);
    auto after = repository.fetchNodeIdsByExternalId(uuid);
    EXPECT_EQ(after.size(), 2u) << "a node no longer given is removed";
    EXPECT_EQ(after.at("a"), ids.at("a")) << "nodes are updated in place";
    EXPECT_EQ(count("representationNode"), 1) << "the album link survives";
    EXPECT_EQ(repository.fetchSourceStructures(uuid).nodesByExternalId.at("a").name, "A renamed");
    // An unknown source is an error here, whereas fetchSourceAggregate answers it with an empty
    // optional.
    EXPECT_THROW(repository.fetchSourceStructures("unknown"), SourceProcessingRepositoryError);
}

TEST_F(SourceProcessingRepositoryTest, ReadsAFolderTreeWithDepthsAndRelativePaths) {
    auto source = repository.save(folderSource());
    auto rootId = *source.sourceFileSystemFolders.at(0).fsFolderAggregate().id;
    auto rootFolder = *source.sourceFileSystemFolders.at(0).fsFolderAggregate().id;
    // The root folder, whose relative path is empty, is the already stored starting point under
    // which the new folders are placed.
    std::vector<FileSystemFolderAggregate> current = {source.sourceFileSystemFolders[0].fsFolderAggregate()};
    FileSystemFolderAggregate day1;
    day1.name = "day1";
    day1.relativePath = "/day1";
    day1.hasMasters = true;
    FileSystemFolderAggregate morning = day1;
    morning.name = "morning";
    morning.relativePath = "/day1/morning";
    // The child is deliberately listed before its parent: the repository has to place day1 before
    // morning, whatever the input order. Three known folders are the root and these two.
    auto list = repository.saveFoldersList({morning, day1}, current, repository.fetchFileSystemFolders(source.source.id));
    EXPECT_EQ(list.knownFolders.size(), 3u);
    EXPECT_TRUE(list.deletedFoldersIds.empty());
    EXPECT_EQ(list.knownFolders.at("/day1/morning").level, 2);

    auto tree = repository.fetchFolderHierarchy(rootId);
    ASSERT_EQ(tree.size(), 3u);
    // Collected into a map by relative path, so the check does not depend on the order in which
    // the tree is returned. Levels count from the requested folder: "" is 0, "/day1" is 1 and
    // "/day1/morning" is 2.
    std::map<std::string, std::int64_t> levels;
    for (const auto& f : tree)
        levels[f.relativePath] = f.level;
    EXPECT_EQ(levels, (std::map<std::string, std::int64_t>{{"", 0}, {"/day1", 1}, {"/day1/morning", 2}}));
    EXPECT_TRUE(repository.fetchFolderHierarchy(9999).empty());
    EXPECT_TRUE(repository.fetchSourceFileSystemFolder(*source.source.id, rootFolder));

    // Its parent "/nowhere" is neither in the list nor among the current folders, so there is
    // nothing to attach it to and the save throws.
    FileSystemFolderAggregate orphan;
    orphan.name = "x";
    orphan.relativePath = "/nowhere/x";
    EXPECT_THROW(repository.saveFoldersList({orphan}, current, {}), SourceProcessingRepositoryError);
}
