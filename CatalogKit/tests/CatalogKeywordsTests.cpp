#include <gtest/gtest.h>

#include "CatalogKit/Catalogs/CatalogKeywords.h"
#include "CatalogKit/Catalogs/GenericEntities.h"
#include "CatalogKit/Catalogs/KeywordTree.h"
#include "CatalogKit/tests/FakeCatalogReader.h"
#include "CorePersistence/Database/Database.h"

using namespace CatalogKit;

namespace {

CatalogKeyword keyword(std::int64_t id, std::optional<std::string> name, std::optional<std::int64_t> parent = std::nullopt,
                       bool referenced = false) {
    CatalogKeyword k(id);
    k.name = std::move(name);
    k.parent = parent;
    k.isReferenced = referenced;
    return k;
}

std::vector<std::string> names(const std::vector<std::shared_ptr<CatalogKeywordTreeNode>>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes)
        out.push_back(n->value() ? n->value()->name.value_or("?") : "NULL");
    return out;
}

} // namespace

TEST(CatalogKeywords, ValueRules) {
    auto sky = keyword(12, "Sky", std::nullopt, true);
    EXPECT_EQ(sky.description(), "Sky(*) [12]");
    EXPECT_EQ(keyword(7, std::nullopt).description(), "??? [7]");
    EXPECT_EQ(sky._uuid.size(), 36u);
    auto copy = sky;
    copy.name = "Other";
    EXPECT_EQ(copy, sky);
    auto unnamedA = keyword(1, std::nullopt), unnamedB = keyword(2, std::nullopt);
    EXPECT_FALSE(unnamedA < unnamedB);
    EXPECT_FALSE(unnamedB < unnamedA);
    EXPECT_TRUE(unnamedA < keyword(3, "A"));
    EXPECT_FALSE(catalogKeywordType(5));
}

TEST(CatalogKeywords, ManagerLookupsPathsAndRequiredKeywords) {
    KeywordManager manager;
    manager.add(keyword(5, "Sky"));
    manager.add(keyword(5, "Cloud"));
    EXPECT_EQ(manager.count(), 1u);
    EXPECT_EQ(manager.keyword(std::int64_t(5))->name, "Sky");
    EXPECT_TRUE(manager.requiredKeywords().empty());
    EXPECT_TRUE(manager.keywords("sky").empty());

    manager.add(keyword(1, "Places"));
    manager.add(keyword(2, "France", 1));
    manager.add(keyword(3, "Paris", 2, true));
    manager.add(keyword(4, std::nullopt, 1));
    auto required = manager.requiredKeywords();
    std::set<std::int64_t> ids;
    for (const auto& k : required)
        ids.insert(k.id);
    EXPECT_EQ(ids, (std::set<std::int64_t>{1, 2, 3}));
    manager.add(keyword(6, "Sea", std::nullopt, true));
    EXPECT_EQ(manager.requiredKeywords().size(), 4u);

    auto paris = *manager.keyword(std::int64_t(3));
    EXPECT_EQ(manager.path(paris), "Places|France|Paris");
    EXPECT_EQ(manager.path(paris, std::string("Root")), "Root|Places|France|Paris");
    EXPECT_EQ(manager.path(*manager.keyword(std::int64_t(4))), "Places|-");
    EXPECT_EQ(manager.ancestors(paris).size(), 2u);

    auto old = paris._uuid;
    manager.rebuildUUIDsFromPaths();
    auto digest = sha256Hex("Places|France|Paris");
    EXPECT_EQ(digest.size(), 64u);
    EXPECT_EQ(manager.keyword(digest)->id, 3);
    EXPECT_FALSE(manager.keyword(old));

    KeywordManager looping;
    looping.add(keyword(1, "A", 2));
    looping.add(keyword(2, "B", 1, true));
    EXPECT_EQ(looping.path(*looping.keyword(std::int64_t(2))), "A|B");
    EXPECT_EQ(looping.requiredKeywords().size(), 2u);
}

TEST(KeywordTree, BuildsUnderOneRootAndDropsOrphans) {
    KeywordManager empty;
    auto none = empty.keywordTree(false);
    EXPECT_EQ(none->description(), "???");
    EXPECT_EQ(none->debugDescription(), "ROOT [-1]");
    EXPECT_EQ(none->dumpDescription(), "ROOT [-1]");

    KeywordManager manager;
    manager.add(keyword(3, "C", 2));
    manager.add(keyword(2, "B", 1));
    manager.add(keyword(1, "A"));
    manager.add(keyword(8, "Self", 8));
    manager.add(keyword(9, "Orphan", 99));
    manager.add(keyword(10, "UnderOrphan", 9));
    auto root = manager.keywordTree(false);
    EXPECT_TRUE(root->isSyntheticRoot());
    auto a = root->node("A");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->parent(), root);
    EXPECT_EQ(names(a->descendants()), (std::vector<std::string>{"B", "C"}));
    EXPECT_TRUE(root->node("Self"));
    EXPECT_FALSE(root->node("Orphan"));
    EXPECT_FALSE(root->node("UnderOrphan"));
    for (const auto& node : root->descendants())
        EXPECT_TRUE(node->value());
}

TEST(KeywordTree, TextFormsAndSearches) {
    auto root = CatalogKeywordTreeNode::makeRoot();
    auto zebra = root->addChild(CatalogKeywordTreeNode::make(keyword(4, "Zebra")));
    auto apple = root->addChild(CatalogKeywordTreeNode::make(keyword(3, "Apple", std::nullopt, true)));
    EXPECT_EQ(root->dumpDescription(), "ROOT [-1]\n    Apple(*) [3]\n    Zebra [4]");
    zebra->addChild(CatalogKeywordTreeNode::make(keyword(5, "X")))->addChild(CatalogKeywordTreeNode::make(keyword(6, "X")));
    EXPECT_EQ(root->description(), "??? {Zebra {X {X}}, Apple}");
    EXPECT_EQ(root->nodes("X").size(), 1u);
    EXPECT_EQ(zebra->sourceId(), 4);
    zebra->setValue(std::nullopt);
    EXPECT_EQ(zebra->sourceId(), -1);
    EXPECT_EQ(apple->debugDescription(), "Apple");
}

TEST(KeywordTree, RenumberingFollowsSortedPreOrder) {
    auto root = CatalogKeywordTreeNode::makeRoot();
    auto b = root->addChild(CatalogKeywordTreeNode::make(keyword(20, "B")));
    auto a = root->addChild(CatalogKeywordTreeNode::make(keyword(10, "A")));
    auto a1 = a->addChild(CatalogKeywordTreeNode::make(keyword(11, "A1")));
    GenericEntityGenerator generator;
    assignKeywordIds(root, -1, generator);
    EXPECT_EQ(root->value()->id, 1);
    EXPECT_EQ(root->value()->parent, -1);
    EXPECT_EQ(a->value()->id, 2);
    EXPECT_EQ(a1->value()->id, 3);
    EXPECT_EQ(a1->value()->parent, 2);
    EXPECT_EQ(b->value()->id, 4);
    EXPECT_EQ(b->value()->parent, 1);
    EXPECT_EQ(root->children()[0], b); // the stored order is kept
}

TEST(GenericEntities, NumbersPerCategoryAndLookups) {
    GenericEntityGenerator generator;
    EXPECT_EQ(generator.currentEntityId(), 0);
    auto e1 = generator.makeEntity("r1", std::string("Image"), std::nullopt);
    auto e2 = generator.makeEntity("r2", std::string("Image"), std::nullopt);
    auto e3 = generator.makeEntity("r3", std::string("Image"), std::nullopt);
    auto f1 = generator.makeEntity("r1", std::string("Folder"), std::nullopt);
    EXPECT_EQ((std::vector<std::int64_t>{e1.id_local, e2.id_local, e3.id_local, f1.id_local}),
              (std::vector<std::int64_t>{1, 2, 3, 1}));
    auto loose = generator.makeEntity("free", std::nullopt, std::nullopt);
    EXPECT_EQ(loose.category, "NULL_CATEGORY");
    EXPECT_TRUE(generator.entity("free", std::string("NULL_CATEGORY")));
    EXPECT_FALSE(generator.entity("free", std::nullopt));
    auto again = generator.makeEntity("r1", std::string("Image"), std::nullopt);
    EXPECT_EQ(generator.entity("r1", std::string("Image"))->uuid, again.uuid);
    EXPECT_EQ(generator.entityCount("Image"), 4u);
    EXPECT_TRUE(generator.removeEntity(e2));
    EXPECT_FALSE(generator.removeEntity(e2));
    EXPECT_EQ(generator.entityCount("Image"), 3u);
    EXPECT_EQ(generator.nextEntityId(), 1);
    EXPECT_EQ(generator.currentEntityId(), 1);
    generator.reset();
    EXPECT_EQ(generator.currentEntityId(), 0);
    EXPECT_EQ(generator.categoryCount(), 0u);

    GenericEntity empty, named;
    named.data = "a";
    EXPECT_TRUE(empty < named);

    CatalogKitTest::FakeMaster master("M1");
    EXPECT_EQ(conversionReference(master), "Master(uuid:M1");
    master.path = "/x/IMG_2.jpg";
    EXPECT_EQ(conversionReference(master), "IMG_2.jpg");
}

TEST(GenericEntities, SeededFromTheTargetTables) {
    struct Table : GenericEntityGeneratorProtocol {
        std::string name, column;
        Table(std::string n, std::string c) : name(std::move(n)), column(std::move(c)) {}
        std::string tableName() const override { return name; }
        std::string localIdColumn() const override { return column; }
    };
    auto database = CorePersistence::Database::open(":memory:", {});
    auto& db = *database;
    db.execute("CREATE TABLE Image (id INTEGER PRIMARY KEY); INSERT INTO Image (id) VALUES (41), (7);"
               "CREATE TABLE Folder (id INTEGER PRIMARY KEY);");
    Table image("Image", "id"), folder("Folder", "id"), hostile("Image; DROP TABLE Image", "id");
    GenericEntityGenerator generator({&image, &folder, &hostile}, db);
    EXPECT_EQ(generator.makeEntity("a", std::string("Image"), std::nullopt).id_local, 42);
    EXPECT_EQ(generator.makeEntity("b", std::string("Folder"), std::nullopt).id_local, 1);
    EXPECT_FALSE(hostile.lastLocalId(db));
    EXPECT_EQ(db.fetchValue<std::int64_t>("SELECT COUNT(*) FROM Image"), 2);
}
