/*
 * Loads only a chosen part of a tree with loadPartially, by uuid or by path, and checks which
 * masters, folders and uuids come back. Tree loads everything once, keeps that state in a
 * MemoryRepository and notes the uuids by name. Each reader it hands out shares the repository, so
 * uuids from the first load can be asked for again. A false answer tells the caller to load
 * everything instead.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
namespace fs = std::filesystem;

namespace {

// Answers any catalog id with the one stored state, and remembers whether the last request was for
// a partial load.
class MemoryRepository : public FinderIntegrityRepositoryDelegate {
public:
    void storeIntegrity(const FinderCatalogIntegrity& integrity, Platform::Date) override { stored = integrity; }
    std::optional<FinderCatalogIntegrity> loadIntegrity(const std::string&, bool forPartialLoad) override {
        lastForPartialLoad = forPartialLoad;
        return stored;
    }
    std::optional<FinderCatalogIntegrity> stored;
    std::optional<bool> lastForPartialLoad;
};

struct Tree {
    QuilloTest::TempDir dir;
    std::shared_ptr<MemoryRepository> repo = std::make_shared<MemoryRepository>();
    // Keyed by bare file or folder name, so each name may occur only once in the tree.
    std::map<std::string, std::string> uuidByName;

    Tree() {
        dir.write("a.jpg", "a");
        dir.write("trip/b.jpg", "b");
        dir.write("trip/b.xmp", "<x/>");
        dir.write("trip/day/c.png", "c");
        // This folder name begins like "trip" without lying inside it, which would show up a
        // comparison of paths as plain text.
        dir.write("trip day/d.jpg", "d");
        auto first = FinderCatalogHelper::make(dir.path().string(), {});
        first->load(CatalogLoadingHint::standard);
        repo->stored = first->integrity();
        // Masters are noted with their extension and folders without, so "b.jpg" and "trip" are
        // the keys to use.
        for (const auto& [uuid, master] : first->mastersById())
            uuidByName[master.url.filename().string()] = uuid;
        for (const auto& [uuid, folder] : first->organizationFoldersById())
            uuidByName[folder.name] = uuid;
    }
    // Gives a new reader that has loaded nothing yet; the repository is set before the test starts
    // its partial load.
    std::shared_ptr<FinderCatalogHelper> reader() const {
        auto reader = FinderCatalogHelper::make(dir.path().string(), {});
        reader->integrityRepositoryDelegate = repo;
        return reader;
    }
};

} // namespace

TEST(FinderCatalogPartialLoad, ChosenMastersComeBackWithTheirUuidsAndEveryFolder) {
    Tree tree;
    auto reader = tree.reader();
    // The same uuid is given twice on purpose and must yield one master.
    ASSERT_TRUE(reader->loadPartially(std::vector<std::string>{tree.uuidByName["b.jpg"], tree.uuidByName["b.jpg"]}));
    EXPECT_TRUE(reader->isPartiallyLoaded());
    EXPECT_EQ(tree.repo->lastForPartialLoad, true);
    const auto masters = reader->mastersById();
    ASSERT_EQ(masters.size(), 1u);
    EXPECT_EQ(masters.begin()->first, tree.uuidByName["b.jpg"]);
    // The sidecar comes along with its master without being asked for.
    EXPECT_EQ(masters.begin()->second.sideCars, std::vector<fs::path>{tree.dir.path() / "trip/b.xmp"});
    const auto folders = reader->organizationFoldersById();
    // The three are trip, day and trip day. All come back, though only one file in trip was
    // chosen.
    EXPECT_EQ(folders.size(), 3u);
    ASSERT_TRUE(folders.contains(tree.uuidByName["day"]));
    EXPECT_EQ(folders.at(tree.uuidByName["day"]).parentUuid, tree.uuidByName["trip"]);
    EXPECT_TRUE(folders.contains(tree.uuidByName["trip day"]));
}

TEST(FinderCatalogPartialLoad, AnswersFalseWhenTheCallerMustLoadEverything) {
    Tree tree;
    // Without a repository there is no stored state to start from, so both forms of the call
    // answer false.
    auto noStore = FinderCatalogHelper::make(tree.dir.path().string(), {});
    EXPECT_FALSE(noStore->loadPartially(std::vector<std::string>{tree.uuidByName["a.jpg"]}));
    EXPECT_FALSE(noStore->loadPartially(std::vector<fs::path>{tree.dir.path() / "a.jpg"}));
    auto reader = tree.reader();
    EXPECT_FALSE(reader->loadPartially(std::vector<std::string>{"no-such-uuid"}));
    // A refused call leaves the reader unmarked, so that it does not pass for partly loaded.
    EXPECT_FALSE(reader->isPartiallyLoaded());
    // A uuid of a folder names no media file either.
    EXPECT_FALSE(tree.reader()->loadPartially(std::vector<std::string>{tree.uuidByName["trip"]}));
    // No uuid at all: folders and sidecars only.
    auto empty = tree.reader();
    // An empty list differs from an unknown uuid: it asks for no master, and so succeeds.
    EXPECT_TRUE(empty->loadPartially(std::vector<std::string>{}));
    EXPECT_TRUE(empty->mastersById().empty());
    EXPECT_EQ(empty->organizationFoldersById().size(), 3u);
}

TEST(FinderCatalogPartialLoad, PathsAreReadFreshAndNewFilesGetNewUuids) {
    Tree tree;
    // The file was saved as a new node since the snapshot.
    tree.dir.write("trip/b.tmp", "bb");
    // Renaming over the old file keeps the path but puts another file system node behind it, as
    // many programs do when they save.
    fs::rename(tree.dir.path() / "trip/b.tmp", tree.dir.path() / "trip/b.jpg");
    tree.dir.write("trip/new.jpg", "n");
    auto reader = tree.reader();
    // Three paths give two masters, because the .xmp file is a sidecar and not a master.
    ASSERT_TRUE(reader->loadPartially(std::vector<fs::path>{tree.dir.path() / "trip/b.jpg",
                                                             tree.dir.path() / "trip/new.jpg",
                                                             tree.dir.path() / "trip/b.xmp"}));
    const auto masters = reader->mastersById();
    ASSERT_EQ(masters.size(), 2u);
    // The uuid follows the path: b.jpg keeps its stored one although its node has changed.
    ASSERT_TRUE(masters.contains(tree.uuidByName["b.jpg"]));
    const auto& b = masters.at(tree.uuidByName["b.jpg"]);
    // The node, in contrast, is read from the disk now and not taken from the stored state.
    EXPECT_EQ(b.nodeUuid, reader->finderFile(tree.dir.path() / "trip/b.jpg")->nodeUuid);
    EXPECT_EQ(reader->integrity().file(tree.dir.path() / "trip/b.jpg")->uuid, tree.uuidByName["b.jpg"]);
    for (const auto& [uuid, master] : masters)
        if (master.url.filename() == "new.jpg") {
            // The stored state has no entry for new.jpg, so it must not inherit the uuid of its
            // neighbour.
            EXPECT_NE(uuid, tree.uuidByName["b.jpg"]);
        }
}
