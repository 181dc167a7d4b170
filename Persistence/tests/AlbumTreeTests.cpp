#include <gtest/gtest.h>

#include "Persistence/Models/UserData/Album/AlbumTree.h"
#include "tests/support/ConfiguredLog.h"

using namespace Persistence;

namespace {

Album album(std::optional<std::int64_t> id, std::optional<std::int64_t> parent, std::int64_t order = 0,
            AlbumType type = AlbumType::User, std::string name = "") {
    Album a(name.empty() ? "album " + std::to_string(id.value_or(-1)) : name);
    a.id = id;
    a.parent = parent;
    a.order = order;
    a.albumType = type;
    return a;
}

Album folder(std::int64_t id, std::optional<std::int64_t> parent, std::int64_t order = 0) {
    return album(id, parent, order, AlbumType::Folder);
}

Bin bin(std::optional<std::int64_t> id, std::optional<std::int64_t> parentFolder, std::int64_t order = 0) {
    Bin b;
    b.id = id;
    b.internalUuid = "bin-" + std::to_string(id.value_or(-1));
    b.name = "bin " + std::to_string(id.value_or(-1));
    b.parentFolder = parentFolder;
    b.order = order;
    return b;
}

std::vector<std::string> identifiers(const std::vector<AlbumNode>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes)
        out.push_back(n.identifier());
    return out;
}

// Folder 1 holds album 2 and folder 3; folder 3 holds album 4 and bin 5.
std::vector<AlbumNode> sampleForest() {
    return AlbumTree::tree({folder(1, {}), album(2, 1, 0), folder(3, 1, 1), album(4, 3)}, {bin(5, 3, 1)});
}

TEST(AlbumTree, IdentifiersAndNames) {
    EXPECT_EQ(AlbumNode(album(12, {})).identifier(), "A:12");
    EXPECT_EQ(AlbumNode(bin(7, {})).identifier(), "B:7");
    EXPECT_EQ(AlbumNode(album(std::nullopt, {})).identifier(), "A:-1");
    EXPECT_EQ(AlbumNode::identifierOfBin(std::nullopt), "B:-1");
    EXPECT_EQ(AlbumNode(bin(7, {})).name(), "bin 7");
}

TEST(AlbumTree, TopLevelOrderPutsAlbumsBeforeBinsOnEqualOrder) {
    auto forest = AlbumTree::tree({album(1, {}, 5), album(2, {}, 1), album(3, {}, 1)}, {bin(9, {}, 1)});
    EXPECT_EQ(identifiers(forest), (std::vector<std::string>{"A:2", "A:3", "B:9", "A:1"}));
}

TEST(AlbumTree, ChildrenInterleaveByOrderAndPlainAlbumsGetNone) {
    auto forest = AlbumTree::tree({folder(1, {}), album(2, 1, 3), album(3, 1, 1), album(4, 2)},
                                  {bin(5, 1, 2), bin(6, 1, 1)});
    ASSERT_EQ(forest.size(), 1u);
    EXPECT_EQ(identifiers(forest[0].children), (std::vector<std::string>{"A:3", "B:6", "B:5", "A:2"}));
    for (const auto& c : forest[0].children)
        EXPECT_TRUE(c.children.empty());
}

TEST(AlbumTree, EmptyInputsGiveEmptyResults) {
    auto forest = AlbumTree::tree(std::vector<Album>{}, std::vector<Bin>{});
    EXPECT_TRUE(forest.empty());
    EXPECT_FALSE(AlbumTree::node("A:1", forest));
    EXPECT_TRUE(AlbumTree::albumIds(1, forest).empty());
    EXPECT_TRUE(AlbumTree::folderHierarchy(forest).empty());
}

TEST(AlbumTree, LookupsAndDerivedLists) {
    auto forest = sampleForest();
    EXPECT_EQ(AlbumTree::albumIds(1, forest), (std::vector<std::optional<std::int64_t>>{2, 4}));
    EXPECT_EQ(AlbumTree::albumIds(3, forest), (std::vector<std::optional<std::int64_t>>{4}));
    EXPECT_TRUE(forest[0].containsAlbum(4));
    EXPECT_FALSE(forest[0].containsAlbum(1));
    auto levels = AlbumTree::folderHierarchy(forest);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0].level, 1);
    EXPECT_EQ(levels[0].album->id, 1);
    EXPECT_EQ(levels[1].level, 2);
    EXPECT_EQ(levels[1].album->id, 3);
    EXPECT_EQ(AlbumTree::parentFolderId(1, forest), std::nullopt);
    EXPECT_EQ(AlbumTree::parentFolderId(4, forest), 3);
    EXPECT_EQ(AlbumTree::parentFolderIdOfBin(5, forest), 3);
    auto found = AlbumTree::node("B:5", forest);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->asBin()->id, 5);
    auto top = AlbumTree::tree(std::vector<Album>{}, {bin(7, {})});
    EXPECT_TRUE(AlbumTree::nodeWithBinId(7, top));
    auto byUuid =
        AlbumTree::nodeWithAlbumUuid(forest[0].children[1].children[0].asAlbum()->internalUuid, forest);
    ASSERT_TRUE(byUuid);
    EXPECT_EQ(byUuid->identifier(), "A:4");
}

TEST(AlbumTree, RecordsWithoutTheirFolderAreLeftOut) {
    auto forest = AlbumTree::tree({album(1, {}), album(2, 1), album(3, 99)}, {bin(4, 1)});
    EXPECT_EQ(identifiers(forest), (std::vector<std::string>{"A:1"}));
    EXPECT_TRUE(forest[0].children.empty());
    // Rebuilt from nodes, a child hangs under any album named by its parent id.
    auto rebuilt = AlbumTree::tree(std::vector<AlbumNode>{AlbumNode(album(1, {})), AlbumNode(album(2, 1))});
    ASSERT_EQ(rebuilt.size(), 1u);
    EXPECT_EQ(identifiers(rebuilt[0].children), (std::vector<std::string>{"A:2"}));
}

TEST(AlbumTree, FolderRingsAreReported) {
    QuilloTest::ConfiguredLog log;
    auto built = AlbumTree::build({folder(1, 2), folder(2, 1), album(3, 1), folder(4, {})}, {});
    EXPECT_EQ(identifiers(built.forest), (std::vector<std::string>{"A:4"}));
    EXPECT_EQ(built.foldersInRings, (std::vector<std::int64_t>{1, 2}));
    AlbumTree::tree({folder(5, 5)}, {});
    EXPECT_NE(log.text().find("ring and are left out of the album tree: 5"), std::string::npos);
    // Expanding a folder of a ring directly ends.
    auto node = AlbumNode(folder(1, 2)).expanded({folder(1, 2), folder(2, 1)}, {});
    ASSERT_EQ(node.children.size(), 1u);
    EXPECT_EQ(node.children[0].identifier(), "A:2");
    EXPECT_EQ(node.children[0].children.size(), 1u);
    EXPECT_TRUE(node.children[0].children[0].children.empty());
}

TEST(AlbumTree, TreeFromNodesKeepsTheLastOfEqualKeys) {
    auto rebuilt =
        AlbumTree::tree(std::vector<AlbumNode>{AlbumNode(album(std::nullopt, {}, 0, AlbumType::User, "x")),
                                               AlbumNode(album(std::nullopt, {}, 0, AlbumType::User, "y"))});
    ASSERT_EQ(rebuilt.size(), 1u);
    EXPECT_EQ(rebuilt[0].name(), "y");
    auto forest = sampleForest();
    auto again = AlbumTree::tree(forest);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(AlbumTree::albumIds(1, again), (std::vector<std::optional<std::int64_t>>{2, 4}));
}

TEST(AlbumTree, ReplacingKeepsPlaceAndChildren) {
    auto forest = sampleForest();
    Album renamed = folder(3, 1, 1);
    renamed.name = "Renamed";
    auto replaced = AlbumTree::replacing(renamed, forest);
    const AlbumNode& node = replaced[0].children[1];
    EXPECT_EQ(node.name(), "Renamed");
    EXPECT_EQ(identifiers(node.children), (std::vector<std::string>{"A:4", "B:5"}));
    Bin b = bin(5, 3, 1);
    b.name = "Cut";
    auto withBin = AlbumTree::replacing(b, forest);
    EXPECT_EQ(withBin[0].children[1].children[1].name(), "Cut");
    AlbumTree::replace(renamed, forest);
    EXPECT_EQ(forest[0].children[1].name(), "Renamed");
}

} // namespace
