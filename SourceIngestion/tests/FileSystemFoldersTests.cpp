#include <gtest/gtest.h>

#include <fstream>

#include "CatalogKit/Catalogs/CatalogVolume.h"
#include "MaintenanceFixtures.h"
#include "Persistence/Models/App/FileSystemFolder/FileSystemFolder.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Persistence/Models/App/Volume/Volume.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Trash/Trash.h"
#include "SourceIngestion/FileSystemFolders/FileSystemFoldersService.h"
#include "tests/support/RecordingLogger.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;
namespace fs = std::filesystem;

namespace {

Persistence::Source sourceOf(MaintenanceDatabase& app, std::int64_t id) {
    return app.read([&](CorePersistence::Database& db) {
        return *CorePersistence::fetchOneWhere<Persistence::Source>(db, "WHERE id = ?", CorePersistence::arguments(id));
    });
}

FileSystemFolderNode node(std::int64_t folderId, const std::string& relativePath, std::optional<std::string> parentId,
                          const std::string& root, std::int64_t level = 0, std::int64_t sourceId = 1) {
    FileSystemFolderNode n;
    n.id = std::to_string(sourceId) + "-1-" + std::to_string(folderId);
    n.parentId = std::move(parentId);
    n.sourceId = sourceId;
    n.rootPath = root;
    n.folderId = folderId;
    n.name = relativePath.empty() ? "root" : fs::path(relativePath).filename().string();
    n.volumeId = 1;
    n.level = level;
    n.relativePath = relativePath;
    return n;
}

std::string contents(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A tree a, a/b, c under one root (folder ids 10..13), as the query gives it.
class FixedRepository : public FileSystemFoldersRepository {
public:
    std::vector<FileSystemFolderNode> fetchFolderNodes() const override {
        ++fetches;
        if (duringFetch)
            duringFetch();
        return nodes;
    }
    std::vector<std::string> relatedFilePaths(const Persistence::Source&, const FileSystemFolderNode&,
                                              const std::set<std::string>&) const override {
        return related;
    }
    std::vector<FileSystemFolderNode> nodes;
    std::vector<std::string> related;
    std::function<void()> duringFetch;
    mutable int fetches = 0;
};

std::vector<FileSystemFolderNode> sampleTree(const std::string& root) {
    return {node(10, "", std::nullopt, root), node(11, "/a", "1-1-10", root, 1),
            node(12, "/a/b", "1-1-11", root, 2), node(13, "/c", "1-1-10", root, 1)};
}

} // namespace

TEST(FileSystemFolderNode, JoinsPathsAndBuildsChildNodes) {
    auto root = node(10, "", std::nullopt, "/photos/");
    EXPECT_EQ(root.absolutePath(), "/photos/");
    EXPECT_EQ(node(12, "/a/b", "x", "/photos").absolutePath(), "/photos/a/b");
    EXPECT_EQ(node(12, "/a/b", "x", "/photos/").absolutePath(), "/photos/a/b");

    Persistence::FileSystemFolder a{11, "a", 10, 1, true, "NA", std::nullopt, 1};
    auto child = FileSystemFolderNode::make(root, a);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->id, "1-1-11");
    EXPECT_EQ(child->parentId, "1-1-10");
    EXPECT_EQ(child->level, 1);
    EXPECT_EQ(child->relativePath, "a");
    Persistence::FileSystemFolder b{12, "b", 11, 1, false, "NB", "NA", 1};
    EXPECT_EQ(FileSystemFolderNode::make(*child, b)->relativePath, "a/b");
    b.parentId.reset();
    EXPECT_FALSE(FileSystemFolderNode::make(*child, b));

    Platform::JSON j = *child;
    EXPECT_FALSE(j.contains("parentFolderId") && j["parentFolderId"].is_null());
    EXPECT_EQ(j.get<FileSystemFolderNode>(), *child);
    j.erase("volumeId");
    EXPECT_THROW(j.get<FileSystemFolderNode>(), std::exception);
}

TEST(FileSystemFoldersRepository, ReadsEveryTreeInOneQuery) {
    MaintenanceDatabase app;
    app.addSource(1, "S1", "file:///photos/");
    auto root = app.addFolder("photos", std::nullopt, 1, "NR");
    auto a = app.addFolder("a", root, 1, "NA");
    auto b = app.addFolder("b", a, 1, "NB");
    app.addRoot(1, root, "/photos");
    FileSystemFoldersRepository repository(app.connection);
    auto nodes = repository.fetchFolderNodes();
    ASSERT_EQ(nodes.size(), 3u);
    std::map<std::int64_t, FileSystemFolderNode> byId;
    for (auto& n : nodes)
        byId[n.folderId] = n;
    EXPECT_EQ(byId[root].level, 0);
    EXPECT_EQ(byId[root].relativePath, "");
    EXPECT_FALSE(byId[root].parentId);
    EXPECT_EQ(byId[b].relativePath, "/a/b");
    EXPECT_EQ(byId[b].id, "1-1-" + std::to_string(b));
    EXPECT_EQ(byId[b].parentId, "1-1-" + std::to_string(a));
    EXPECT_EQ(byId[b].absolutePath(), "/photos/a/b");
}

TEST(FileSystemFoldersRepository, ALoopInTheParentChainEndsTheQuery) {
    MaintenanceDatabase app;
    app.addSource(1, "S1", "file:///photos/");
    auto root = app.addFolder("photos", std::nullopt, 1, "NR");
    auto a = app.addFolder("a", root, 1, "NA");
    auto b = app.addFolder("b", a, 1, "NB");
    app.write([&](CorePersistence::Database& db) {
        db.execute("UPDATE fileSystemFolder SET parentId = ? WHERE id = ?", CorePersistence::arguments(b, root));
    });
    app.addRoot(1, root, "/photos");
    FileSystemFoldersRepository repository(app.connection);
    EXPECT_GT(repository.fetchFolderNodes().size(), 3u);
}

TEST(FileSystemFoldersRepository, FindsCompanionFilesByLiteralBaseName) {
    MaintenanceDatabase app;
    app.addSource(1, "S1", "file:///photos/");
    for (const char* name : {"IMG_0001.JPG", "IMG_0001.xmp", "img_0001.JPG.xmp", "IMGX0001.JPG", "IMG_0001",
                             "IMG_00011.JPG"})
        app.addFinderFile("S1", name, "NA");
    app.addFinderFile("S1", "IMG_0001.CR2", "OTHER");
    FileSystemFoldersRepository repository(app.connection);
    auto a = node(11, "/a", "1-1-10", "/photos", 1);
    a.nodeUuid = "NA";
    auto found = repository.relatedFilePaths(sourceOf(app, 1), a, {"/photos/a/IMG_0001.JPG"});
    std::set<std::string> names(found.begin(), found.end());
    EXPECT_EQ(names, (std::set<std::string>{"/photos/a/IMG_0001.JPG", "/photos/a/IMG_0001.xmp",
                                            "/photos/a/img_0001.JPG.xmp"}));
    EXPECT_TRUE(repository.relatedFilePaths(sourceOf(app, 1), a, {}).empty());
}

TEST(FileSystemFoldersRepository, ListsMasterFilesAndCountsMastersBelowAFolder) {
    MaintenanceDatabase app;
    app.addSource(1, "S1", "file:///photos/");
    auto root = app.addFolder("photos", std::nullopt, 1, "NR");
    auto a = app.addFolder("a", root, 1, "NA");
    auto b = app.addFolder("b", a, 1, "NB");
    auto empty = app.addFolder("empty", root, 1, "NE");
    app.addRoot(1, root, "/photos");
    app.addFinderFile("S1", "IMG_1.JPG", "NB");
    app.addFinderFile("S1", "IMG_1.xmp", "NB");
    auto representationId = app.addRepresentation(1, app.addMaster(1, b, "a/b/IMG_1.JPG"), "R1");
    FileSystemFoldersRepository repository(app.connection);
    auto paths = repository.masterFilePaths(sourceOf(app, 1), {representationId});
    std::set<std::string> set(paths.begin(), paths.end());
    EXPECT_EQ(set, (std::set<std::string>{"/photos/a/b/IMG_1.JPG", "/photos/a/b/IMG_1.xmp"}));
    EXPECT_EQ(repository.mastersCount(node(root, "", std::nullopt, "/photos")), 1);
    EXPECT_EQ(repository.mastersCount(node(a, "/a", "x", "/photos")), 1);
    EXPECT_EQ(repository.mastersCount(node(empty, "/empty", "x", "/photos")), 0);
    EXPECT_FALSE(repository.volume(std::nullopt));
    EXPECT_EQ(repository.volume(1)->name, "Disk");
}

TEST(FileSystemFoldersService, LoadsOnceAndLooksUpByIdAndPath) {
    auto repository = std::make_shared<FixedRepository>();
    repository->nodes = sampleTree("/photos");
    FileSystemFoldersService service(repository);
    EXPECT_FALSE(service.node(11)) << "nothing before the first load";
    auto roots = service.rootNodes({1});
    ASSERT_EQ(roots.size(), 1u);
    ASSERT_EQ(roots[0]->children.size(), 2u);
    EXPECT_EQ(roots[0]->children[0]->children[0]->value.folderId, 12);
    service.rootNodes({1, 2});
    EXPECT_EQ(repository->fetches, 1);
    EXPECT_EQ(service.loads(), 1);
    EXPECT_EQ(service.node(12)->relativePath, "/a/b");
    EXPECT_TRUE(service.node(1, "/photos/a/b"));
    EXPECT_FALSE(service.node(1, "/photos/a/b/"));
    EXPECT_FALSE(service.node(1, "/photos/A/b"));
    EXPECT_EQ(service.subtreeFolderIds(*service.node(10)), (std::set<std::int64_t>{10, 11, 12, 13}));
    EXPECT_EQ(service.subtreeFolderIds(*service.node(11)), (std::set<std::int64_t>{11, 12}));
}

TEST(FileSystemFoldersService, AnInvalidateDuringALoadMakesTheNextCallLoadAgain) {
    auto repository = std::make_shared<FixedRepository>();
    repository->nodes = sampleTree("/photos");
    FileSystemFoldersService service(repository);
    repository->duringFetch = [&] { service.invalidate(); };
    service.loadIfNeeded();
    EXPECT_EQ(service.loads(), 1);
    EXPECT_TRUE(service.shouldLoad());
    repository->duringFetch = nullptr;
    service.loadIfNeeded();
    EXPECT_EQ(service.loads(), 2);
    EXPECT_FALSE(service.shouldLoad());
}

TEST(FileSystemFoldersService, PatchesTheModel) {
    auto repository = std::make_shared<FixedRepository>();
    repository->nodes = sampleTree("/photos");
    FileSystemFoldersService service(repository);
    service.loadIfNeeded();

    service.removeNodes(1, {*service.node(11)});
    EXPECT_EQ(service.rootNodes({1})[0]->children.size(), 1u);
    EXPECT_TRUE(service.node(12)) << "sub-folders stay findable";
    EXPECT_TRUE(service.node(1, "/photos/a/b"));

    auto d = node(14, "/c/d", "1-1-13", "/photos", 2);
    d.parentFolderId = 13;
    service.upsertNodes(1, {d});
    EXPECT_EQ(service.rootNodes({1})[0]->children[0]->children.size(), 1u);
    EXPECT_TRUE(service.node(1, "/photos/c/d"));

    // c moves under itself's sibling's place: renamed to e and put under the root.
    auto c = *service.node(13);
    c.parentFolderId = 10;
    service.upsertNodes(1, {c});
    service.applyFolderMoves({{13, 10, "e"}, {99, 10, "ignored"}});
    EXPECT_EQ(service.node(13)->relativePath, "e");
    EXPECT_EQ(service.node(14)->relativePath, "e/d");
    EXPECT_TRUE(service.node(1, "/photos/e/d"));
}

class FileSystemFoldersOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.path() / "source";
        fs::create_directories(root / "a/b");
        dir.write("source/a/keep.txt", "K");
        dir.write("outside/precious.txt", "P");
        Platform::Trash::Options options;
        options.homeTrash = dir.path() / "Trash";
        options.uid = 0;
        options.now = [] { return Platform::Date{}; };
        options.isOnHomeVolume = [](const fs::path&) { return true; };
        options.topDirectoryOf = [](const fs::path& p) { return p.root_path(); };
        service = std::make_unique<FileSystemFoldersService>(repository, log.logger(),
                                                             std::make_shared<Platform::Trash>(options));
    }
    FileSystemFolderNode rootNode() { return node(10, "", std::nullopt, root.string()); }
    FileSystemFolderNode aNode() { return node(11, "/a", "1-1-10", root.string(), 1); }

    QuilloTest::TempDir dir;
    fs::path root;
    QuilloTest::RecordingLogger log;
    std::shared_ptr<FixedRepository> repository = std::make_shared<FixedRepository>();
    std::unique_ptr<FileSystemFoldersService> service;
};

TEST_F(FileSystemFoldersOnDisk, RemovalRefusesNamesThatLeaveTheFolder) {
    for (const char* name : {"", ".", "..", "a/b", "../outside", "/", "a/.."}) {
        EXPECT_FALSE(service->removeFSFolder(rootNode(), name)) << name;
        EXPECT_FALSE(service->removeFSFolder(aNode(), name)) << name;
    }
    auto escaping = node(12, "/../outside", "1-1-10", root.string(), 1);
    EXPECT_FALSE(service->removeFSFolder(escaping, "precious.txt"));
    fs::create_directory_symlink(dir.path() / "outside", root / "link");
    auto throughLink = node(12, "/link", "1-1-10", root.string(), 1);
    EXPECT_FALSE(service->removeFSFolder(throughLink, "precious.txt"));
    EXPECT_EQ(contents(dir.path() / "outside/precious.txt"), "P");
    EXPECT_TRUE(fs::exists(root / "a/b"));
    EXPECT_EQ(log.linesContaining("[FileSystemFolderService] can't remove folder").size(), 16u);

    // The link itself may go; what it points to stays.
    EXPECT_TRUE(service->removeFSFolder(rootNode(), "link"));
    EXPECT_EQ(contents(dir.path() / "outside/precious.txt"), "P");
    EXPECT_TRUE(service->removeFSFolder(aNode(), "b"));
    EXPECT_FALSE(fs::exists(root / "a/b"));
    EXPECT_FALSE(service->removeFSFolder(aNode(), "b")) << "a missing name fails";
}

TEST_F(FileSystemFoldersOnDisk, CreatesRenamesAndMovesWithoutReplacing) {
    EXPECT_TRUE(service->createFSFolder(rootNode(), "new"));
    EXPECT_FALSE(service->createFSFolder(rootNode(), "new"));
    EXPECT_EQ(log.linesContaining("can't create folder new because of").size(), 1u);
    EXPECT_FALSE(service->createFSFolder(rootNode(), "x/y"));

    EXPECT_FALSE(service->renameFSNode(aNode(), "new")) << "an existing folder is never replaced";
    EXPECT_TRUE(fs::exists(root / "a/keep.txt"));
    EXPECT_FALSE(service->renameFSNode(aNode(), "../escaped"));
    EXPECT_TRUE(service->renameFSNode(aNode(), "renamed"));
    EXPECT_EQ(contents(root / "renamed/keep.txt"), "K");

    auto renamed = node(11, "/renamed", "1-1-10", root.string(), 1);
    auto target = node(15, "/new", "1-1-10", root.string(), 1);
    EXPECT_TRUE(service->moveFSFolder(renamed, target));
    EXPECT_EQ(contents(root / "new/renamed/keep.txt"), "K");
    auto moved = node(11, "/new/renamed", "1-1-15", root.string(), 2);
    EXPECT_TRUE(service->moveFSFolderToTrash(moved));
    EXPECT_FALSE(fs::exists(root / "new/renamed"));
    EXPECT_TRUE(fs::exists(dir.path() / "Trash/files/renamed/keep.txt"));
}

TEST_F(FileSystemFoldersOnDisk, RenamesAFileWithItsCompanions) {
    dir.write("source/a/IMG_0001.JPG", "J");
    dir.write("source/a/IMG_0001.xmp", "X");
    repository->related = {(root / "a/IMG_0001.JPG").string(), (root / "a/IMG_0001.xmp").string()};
    EXPECT_TRUE(service->renameFSFile(Persistence::Source{}, aNode(), "IMG_0001.JPG", "Beach.JPG"));
    EXPECT_EQ(contents(root / "a/Beach.JPG"), "J");
    EXPECT_EQ(contents(root / "a/Beach.xmp"), "X");

    dir.write("source/a/IMG_0002.JPG", "2");
    repository->related = {(root / "a/IMG_0002.JPG").string()};
    EXPECT_FALSE(service->renameFSFile(Persistence::Source{}, aNode(), "IMG_0002.JPG", "Beach.JPG"));
    EXPECT_EQ(contents(root / "a/Beach.JPG"), "J");
    EXPECT_EQ(contents(root / "a/IMG_0002.JPG"), "2");
    EXPECT_FALSE(service->renameFSFile(Persistence::Source{}, aNode(), "IMG_0002.JPG", "../IMG.JPG"));
}

TEST_F(FileSystemFoldersOnDisk, MovingFilesStopsAtTheFirstFailure) {
    dir.write("in/one.txt", "1");
    dir.write("in/three.txt", "3");
    std::vector<std::string> paths{(dir.path() / "in/one.txt").string(), (dir.path() / "in/two.txt").string(),
                                   (dir.path() / "in/three.txt").string()};
    EXPECT_FALSE(service->moveFSFiles(paths, aNode()));
    EXPECT_TRUE(fs::exists(root / "a/one.txt"));
    EXPECT_FALSE(fs::exists(root / "a/three.txt"));
    auto lines = log.linesContaining("can't move files");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("three.txt"), std::string::npos);
    EXPECT_TRUE(service->moveFSFiles({}, aNode()));

    dir.write("in/keep.txt", "other");
    EXPECT_FALSE(service->moveFSFiles({(dir.path() / "in/keep.txt").string()}, aNode()));
    EXPECT_EQ(contents(root / "a/keep.txt"), "K");
}
