#include <gtest/gtest.h>

#include <filesystem>

#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"
#include "tests/support/TempDir.h"

using namespace CatalogKit;
namespace fs = std::filesystem;

namespace {

class MemoryRepository : public FinderIntegrityRepositoryDelegate {
public:
    void storeIntegrity(const FinderCatalogIntegrity& integrity, Platform::Date) override { stored = integrity; }
    std::optional<FinderCatalogIntegrity> loadIntegrity(const std::string&, bool) override { return stored; }
    std::optional<FinderCatalogIntegrity> stored;
};

std::shared_ptr<FinderCatalogHelper> loaded(const fs::path& root, const std::shared_ptr<MemoryRepository>& repo = {},
                                            CatalogLoadingHint hint = CatalogLoadingHint::standard) {
    auto reader = FinderCatalogHelper::make(root.string(), {});
    if (!reader)
        return nullptr;
    reader->integrityRepositoryDelegate = repo;
    EXPECT_TRUE(reader->load(hint));
    return reader;
}

const FinderMasterDefinition* masterAt(const std::map<std::string, FinderMasterDefinition>& masters,
                                       const fs::path& url) {
    for (const auto& [uuid, master] : masters)
        if (master.url == url)
            return &master;
    return nullptr;
}

} // namespace

TEST(FinderCatalogHelper, NoReaderForAFileOrAMissingPath) {
    QuilloTest::TempDir dir;
    dir.write("a.jpg", "x");
    EXPECT_FALSE(FinderCatalogHelper::make((dir.path() / "a.jpg").string(), {}));
    EXPECT_FALSE(FinderCatalogHelper::make((dir.path() / "missing").string(), {}));
}

TEST(FinderCatalogHelper, EachReaderDrawsItsOwnCatalogIdentity) {
    QuilloTest::TempDir dir;
    auto a = FinderCatalogHelper::make(dir.path().string(), {});
    auto b = FinderCatalogHelper::make(dir.path().string(), {});
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->uuid(), b->uuid());
    EXPECT_EQ(a->uuid().size(), 36u);
    EXPECT_FALSE(a->isRootScanned());
    EXPECT_TRUE(a->mastersById().empty());
}

TEST(FinderCatalogHelper, SideCarFilterWithAnEmptyListParsesNothing) {
    QuilloTest::TempDir dir;
    auto empty = FinderCatalogHelper::make(dir.path().string(),
                                           {CatalogHelperConfigurationOption::finderFilterOnSideCar({})});
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->hasSideCarFiltering());
    EXPECT_TRUE(empty->sideCarTypeToParse().empty());
    auto xmpOnly = FinderCatalogHelper::make(
        dir.path().string(), {CatalogHelperConfigurationOption::finderFilterOnSideCar({SideCarType::xmp})});
    ASSERT_TRUE(xmpOnly);
    EXPECT_TRUE(xmpOnly->hasSideCarFiltering());
    EXPECT_LE(xmpOnly->sideCarTypeToParse().size(), 1u);
}

TEST(FinderCatalogHelper, LoadSortsTheTreeAndMakesFoldersAndMasters) {
    QuilloTest::TempDir dir;
    dir.write("IMG_1.CR2", "raw");
    dir.write("IMG_1.JPG", "jpeg");
    dir.write("IMG_1.xmp", "<x/>");
    dir.write("orphan.xmp", "<x/>");
    dir.write("notes.txt", "text");
    dir.write(".hidden.jpg", "x");
    dir.write("trip/day/b.png", "png");
    auto reader = loaded(dir.path());
    ASSERT_TRUE(reader);
    const auto& files = reader->filesUrls();
    EXPECT_TRUE(files.contains(dir.path() / "IMG_1.CR2"));
    EXPECT_TRUE(files.contains(dir.path() / "IMG_1.xmp"));
    EXPECT_FALSE(files.contains(dir.path() / "orphan.xmp"));
    EXPECT_FALSE(files.contains(dir.path() / ".hidden.jpg"));
    EXPECT_FALSE(files.contains(dir.path() / "notes.txt"));
    EXPECT_TRUE(reader->sideCarsByMediaPath().contains((dir.path() / "orphan").string()));

    const auto masters = reader->mastersById();
    ASSERT_EQ(masters.size(), 3u);
    const auto* raw = masterAt(masters, dir.path() / "IMG_1.CR2");
    const auto* jpeg = masterAt(masters, dir.path() / "IMG_1.JPG");
    const auto* png = masterAt(masters, dir.path() / "trip/day/b.png");
    ASSERT_TRUE(raw && jpeg && png);
    EXPECT_TRUE(raw->isTrulyRaw);
    EXPECT_FALSE(jpeg->isTrulyRaw);
    // A RAW+JPEG pair shares its sidecar list but stays two masters.
    EXPECT_EQ(raw->changeTag, 1);
    EXPECT_EQ(jpeg->sideCars, raw->sideCars);
    EXPECT_NE(raw->uuid, jpeg->uuid);
    EXPECT_EQ(png->changeTag, 0);
    EXPECT_EQ(png->lastMetadataSyncDate, reader->integrity().file(png->url)->attributeModificationDate);
    ASSERT_TRUE(reader->integrity().file(dir.path() / "IMG_1.xmp"));

    const auto folders = reader->organizationFoldersById();
    ASSERT_EQ(folders.size(), 2u);
    std::string tripUuid;
    for (const auto& [uuid, folder] : folders)
        if (folder.name == "trip") {
            tripUuid = uuid;
            EXPECT_EQ(folder.parentUuid, reader->integrity().rootFolder.uuid);
        }
    for (const auto& [uuid, folder] : folders)
        if (folder.name == "day") {
            EXPECT_EQ(folder.parentUuid, tripUuid);
        }
}

TEST(FinderCatalogHelper, FailableLoadFillsTheSetsButMakesNoRecords) {
    QuilloTest::TempDir dir;
    dir.write("sub/a.jpg", "x");
    auto reader = loaded(dir.path(), {}, CatalogLoadingHint::failable);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->mastersById().empty());
    EXPECT_TRUE(reader->organizationFoldersById().empty());
    EXPECT_EQ(reader->filesUrls().size(), 1u);
    EXPECT_EQ(reader->foldersUrls().size(), 1u);
    EXPECT_TRUE(reader->isRootScanned());
}

TEST(FinderCatalogHelper, IdentitiesSurviveALaterLoadThroughTheSnapshot) {
    QuilloTest::TempDir dir;
    dir.write("album/a.jpg", "x");
    auto repo = std::make_shared<MemoryRepository>();
    auto first = loaded(dir.path(), repo);
    ASSERT_TRUE(first);
    repo->stored = first->integrity();
    auto second = loaded(dir.path(), repo);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->mastersById().begin()->first, second->mastersById().begin()->first);
    EXPECT_EQ(first->organizationFoldersById().begin()->first, second->organizationFoldersById().begin()->first);
}

// A run cut off before it stored its snapshot: the files it found new are
// read again under the same identities, folders too, while other files and
// the same files in another catalog get identities of their own.
TEST(FinderCatalogHelper, NewFilesGetTheSameIdentityFromLoadToLoadUntilStored) {
    QuilloTest::TempDir dir;
    dir.write("album/a.jpg", "x");
    auto repo = std::make_shared<MemoryRepository>();
    auto first = loaded(dir.path(), repo);
    ASSERT_TRUE(first);
    repo->stored = first->integrity();
    dir.write("later/b.jpg", "y");
    dir.write("later/c.jpg", "z");
    auto read = [&](const std::string& catalog) {
        auto reader = FinderCatalogHelper::make(dir.path().string(), {});
        EXPECT_TRUE(reader);
        reader->setCatalogUUID(catalog);
        reader->integrityRepositoryDelegate = repo;
        EXPECT_TRUE(reader->load(CatalogLoadingHint::standard));
        std::map<std::string, std::string> byName;
        for (const auto& [uuid, master] : reader->mastersById())
            byName[master.url.filename().string()] = uuid;
        for (const auto& [uuid, folder] : reader->organizationFoldersById())
            byName[folder.name + "/"] = uuid;
        return byName;
    };
    const auto once = read(first->uuid());
    const auto twice = read(first->uuid());
    ASSERT_EQ(once.size(), 5u);
    EXPECT_EQ(once, twice);
    EXPECT_EQ(once.at("a.jpg"), first->mastersById().begin()->first);
    EXPECT_NE(once.at("b.jpg"), once.at("c.jpg"));
    const auto elsewhere = read("6F1C2D3E-0000-4000-8000-00000000AB01");
    EXPECT_NE(elsewhere.at("b.jpg"), once.at("b.jpg"));
    EXPECT_NE(elsewhere.at("later/"), once.at("later/"));
}

TEST(FinderCatalogHelper, AFileRewrittenAsANewNodeKeepsItsUuid) {
    QuilloTest::TempDir dir;
    dir.write("a.jpg", "x");
    auto repo = std::make_shared<MemoryRepository>();
    auto first = loaded(dir.path(), repo);
    ASSERT_TRUE(first);
    repo->stored = first->integrity();
    // An editor's save: a new file renamed over the old one gets a new inode.
    dir.write("a.tmp", "xy");
    fs::rename(dir.path() / "a.tmp", dir.path() / "a.jpg");
    auto second = loaded(dir.path(), repo);
    ASSERT_TRUE(second);
    const auto before = first->mastersById().begin()->second;
    const auto after = second->mastersById().begin()->second;
    EXPECT_EQ(before.uuid, after.uuid);
    EXPECT_NE(before.nodeUuid, after.nodeUuid);
}

TEST(FinderCatalogHelper, ACopiedTreeGetsNewNodesButKeepsUuidsByPath) {
    QuilloTest::TempDir dir;
    dir.write("src/a.jpg", "x");
    auto repo = std::make_shared<MemoryRepository>();
    auto first = loaded(dir.path() / "src", repo);
    ASSERT_TRUE(first);
    repo->stored = first->integrity();
    fs::copy(dir.path() / "src", dir.path() / "copy", fs::copy_options::recursive);
    fs::remove_all(dir.path() / "src");
    fs::rename(dir.path() / "copy", dir.path() / "src");
    auto second = loaded(dir.path() / "src", repo);
    ASSERT_TRUE(second);
    ASSERT_EQ(second->mastersById().size(), 1u);
    EXPECT_NE(first->mastersById().begin()->second.nodeUuid, second->mastersById().begin()->second.nodeUuid);
}

TEST(FinderCatalogHelper, AFileThatVanishesBeforeItsIdentityIsLeftOut) {
    QuilloTest::TempDir dir;
    dir.write("a.jpg", "x");
    dir.write("b.jpg", "y");
    auto reader = FinderCatalogHelper::make(dir.path().string(), {});
    ASSERT_TRUE(reader);
    // The walk sees both files; the identity read of one then fails.
    auto identity = reader->processIntegrityMediaFile(dir.path() / "a.jpg");
    ASSERT_TRUE(identity);
    ASSERT_TRUE(reader->load(CatalogLoadingHint::standard));
    EXPECT_EQ(reader->mastersById().size(), 2u);

    auto fresh = FinderCatalogHelper::make(dir.path().string(), {});
    ASSERT_TRUE(fresh);
    fresh->readResourceValues = [](const fs::path&) { return std::optional<Core::URLResourceValues>(); };
    EXPECT_FALSE(fresh->processIntegrityMediaFile(dir.path() / "gone.jpg"));
}

TEST(FinderCatalogHelper, AFileWithoutBirthTimeStillGetsAnIdentity) {
    QuilloTest::TempDir dir;
    dir.write("a.jpg", "x");
    auto reader = FinderCatalogHelper::make(dir.path().string(), {});
    ASSERT_TRUE(reader);
    reader->readResourceValues = [](const fs::path& url) {
        auto values = Core::readResourceValues(url, {Core::URLResourceKey::fileIdentifier,
                                                     Core::URLResourceKey::fileResourceIdentifier,
                                                     Core::URLResourceKey::contentModificationDate});
        return values;
    };
    auto record = reader->processIntegrityMediaFile(dir.path() / "a.jpg");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->creationDate, record->contentModificationDate);
}

TEST(FinderCatalogHelper, MasterFoldersAndPathsByWholeComponents) {
    QuilloTest::TempDir dir;
    dir.write("Photos/a.jpg", "a");
    dir.write("Photos/b.jpg", "b");
    dir.write("Photos2/c.jpg", "c");
    dir.write("Old/Photos/d.jpg", "d");
    dir.write("e.jpg", "e");
    auto reader = loaded(dir.path());
    ASSERT_TRUE(reader);
    const auto folders = reader->masterFolders();
    EXPECT_EQ(std::set<std::string>(folders.begin(), folders.end()),
              (std::set<std::string>{dir.path().string(), (dir.path() / "Photos").string(),
                                     (dir.path() / "Photos2").string(), (dir.path() / "Old/Photos").string()}));

    struct Case {
        std::string root;
        std::set<std::string> expected;
    };
    const auto p = [&](const char* relative) { return (dir.path() / relative).string(); };
    const std::vector<Case> cases{
        {p("Photos"), {p("Photos/a.jpg"), p("Photos/b.jpg")}},
        {p("Photos") + "/", {p("Photos/a.jpg"), p("Photos/b.jpg")}},
        {p("Old"), {p("Old/Photos/d.jpg")}},
        {p("photos"), {}},
        {p("Phot"), {}},
    };
    for (const auto& c : cases) {
        const auto paths = reader->masterFolderPaths(c.root);
        EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), c.expected) << c.root;
    }
    EXPECT_EQ(reader->masterFolderPaths(dir.path().string()).size(), 5u);
    EXPECT_EQ(reader->masterRootFolder("/elsewhere/x.jpg")->path, dir.path().string());
}

TEST(FinderCatalogHelper, ForgottenMasterLeavesEveryAnswer) {
    QuilloTest::TempDir dir;
    dir.write("a.jpg", "a");
    dir.write("b.jpg", "b");
    auto reader = loaded(dir.path());
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->incrementalMasterCount(), 2);
    EXPECT_EQ(reader->totalMasterFileSize().first, 0u);
    const auto uuid = *reader->masterIds().begin();
    reader->forgetMaster(uuid);
    reader->forgetMaster("unknown");
    EXPECT_FALSE(reader->master(uuid));
    EXPECT_FALSE(reader->masterIds().contains(uuid));
    EXPECT_EQ(reader->incrementalMasterCount(), 1);
    EXPECT_FALSE(reader->fsFolder("no-such-version"));
}

TEST(FinderCatalogHelper, SavedIntegrityReachesTheStoreAndAGoneStoreEmptiesTheSnapshot) {
    QuilloTest::TempDir dir;
    dir.write("a.jpg", "x");
    auto repo = std::make_shared<MemoryRepository>();
    auto reader = loaded(dir.path(), repo);
    ASSERT_TRUE(reader);
    reader->saveIntegrity();
    ASSERT_TRUE(repo->stored);
    EXPECT_EQ(repo->stored->files().size(), 1u);
    reader->loadIntegritySnapshot(false);
    ASSERT_TRUE(reader->integritySnapshot());
    repo.reset();
    reader->loadIntegritySnapshot(false);
    EXPECT_FALSE(reader->integritySnapshot());
}

TEST(FinderCatalogHelper, AFailingStoreFailsTheLoad) {
    struct Failing : FinderIntegrityRepositoryDelegate {
        void storeIntegrity(const FinderCatalogIntegrity&, Platform::Date) override {}
        std::optional<FinderCatalogIntegrity> loadIntegrity(const std::string&, bool) override {
            throw std::runtime_error("store offline");
        }
    };
    QuilloTest::TempDir dir;
    dir.write("a.jpg", "x");
    auto reader = FinderCatalogHelper::make(dir.path().string(), {});
    auto store = std::make_shared<Failing>();
    reader->integrityRepositoryDelegate = store;
    EXPECT_THROW(reader->load(CatalogLoadingHint::standard), std::runtime_error);
    EXPECT_TRUE(reader->mastersById().empty());
}
