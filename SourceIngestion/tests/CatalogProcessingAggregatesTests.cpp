/*
 * Covers the in-memory aggregates of catalog processing: the index of a source's nodes and
 * keywords, the structure attached to a version, and the edit fields of a master. Nodes start
 * without row ids; updateNodesIds assigns them from a map of external ids, and buildNodesTrees
 * then links the saved nodes into trees, so it has to run second. The remaining tests pin down
 * equality and JSON coding.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "SourceIngestion/CatalogProcessing/MasterEditFields.h"
#include "SourceIngestion/CatalogProcessing/SourceStructuresAggregate.h"

using namespace SourceIngestion;
using Persistence::Keyword;
using Persistence::Node;

namespace {

// Leaves id unset, so the node counts as unsaved until updateNodesIds gives it one.
Node node(const std::string& externalId, std::optional<std::string> parent = std::nullopt) {
    Node n;
    n.externalId = externalId;
    n.parentExternalId = std::move(parent);
    n.name = externalId;
    n.type = Node::NodeType::folder;
    return n;
}

Keyword keyword(const std::string& externalId, std::optional<std::int64_t> id) {
    Keyword k;
    k.externalId = externalId;
    k.name = externalId;
    k.id = id;
    return k;
}

std::vector<std::string> externalIdsOf(const std::vector<Node>& nodes) {
    std::vector<std::string> ids;
    for (const auto& n : nodes)
        ids.push_back(n.externalId);
    return ids;
}

} // namespace

TEST(SourceStructuresAggregate, EmptyListsGiveEmptyIndexesAndNoTrees) {
    SourceStructuresAggregate aggregate({}, {}, {}, "S");
    aggregate.buildNodesTrees();
    EXPECT_TRUE(aggregate.allNodes().empty());
    EXPECT_TRUE(aggregate.structuresTreeNodes.empty());
    EXPECT_TRUE(aggregate.structuresTreeNodesByIds.empty());
    EXPECT_TRUE(aggregate.nodes({}).empty());
}

TEST(SourceStructuresAggregate, LooksNodesUpInTheGivenOrderSkippingUnknownAndUnsavedOnes) {
    SourceStructuresAggregate aggregate({node("a"), node("b"), node("c")}, {}, {}, "S");
    // "c" is left out of the map and stays unsaved: nodes() could still return it, but nodesIds()
    // has nothing to give.
    aggregate.updateNodesIds({{"a", 1}, {"b", 2}});
    // The unknown "x" is skipped, while the repeated "b" is returned twice. For the ids, "c" and
    // "x" both drop out, which leaves 2 and 1.
    EXPECT_EQ(externalIdsOf(aggregate.nodes({"b", "x", "a", "b"})), (std::vector<std::string>{"b", "a", "b"}));
    EXPECT_EQ(aggregate.nodesIds({"c", "b", "x", "a"}), (std::vector<std::int64_t>{2, 1}));
    EXPECT_EQ(aggregate.nodeId("a"), 1);
    EXPECT_EQ(aggregate.nodeId("c"), std::nullopt);
    EXPECT_EQ(aggregate.nodeId("x"), std::nullopt);
}

TEST(SourceStructuresAggregate, TakesParentIdsFromTheMapOnly) {
    // Its parent "gone" is not in the map, so the old parent id 77 must be cleared and not kept as
    // a stale link.
    auto orphan = node("orphan", "gone");
    orphan.parentId = 77;
    // Absent from the map itself, so it is not changed at all: it keeps parent id 41 even though
    // its parent "root" receives id 10.
    auto untouched = node("untouched", "root");
    untouched.id = 40;
    untouched.parentId = 41;
    auto rootless = node("root");
    rootless.parentId = 5; // no parent external id: kept
    SourceStructuresAggregate aggregate({rootless, node("child", "root"), orphan, untouched}, {}, {}, "S");
    aggregate.updateNodesIds({{"root", 10}, {"child", 11}, {"orphan", 12}});

    const auto& byId = aggregate.nodesByExternalId;
    EXPECT_EQ(byId.at("child").parentId, 10);
    EXPECT_EQ(byId.at("orphan").parentId, std::nullopt);
    EXPECT_EQ(byId.at("root").parentId, 5);
    EXPECT_EQ(byId.at("untouched").id, 40);
    EXPECT_EQ(byId.at("untouched").parentId, 41);
}

TEST(SourceStructuresAggregate, BuildsTheForestFromSavedNodesOnly) {
    SourceStructuresAggregate aggregate(
        {node("r1"), node("r2"), node("c1", "r1"), node("g1", "c1"), node("stray", "missing"), node("unsaved", "r1")},
        {}, {}, "S");
    aggregate.updateNodesIds({{"r1", 1}, {"r2", 2}, {"c1", 3}, {"g1", 4}, {"stray", 5}});
    // Set after updateNodesIds, which clears the parent id of a node whose parent is not in the
    // map. With 99 the node has an id but a parent that does not exist.
    aggregate.nodesByExternalId.at("stray").parentId = 99; // names no node
    aggregate.buildNodesTrees();

    std::vector<std::int64_t> roots;
    for (const auto& r : aggregate.structuresTreeNodes)
        roots.push_back(*r->value.id);
    // The order of the roots is not part of the contract, so they are sorted before comparing.
    std::sort(roots.begin(), roots.end());
    EXPECT_EQ(roots, (std::vector<std::int64_t>{1, 2}));

    // Of six nodes four remain: "unsaved" has no id, and "stray" hangs from a parent that is not
    // there, so it is neither a root nor indexed.
    ASSERT_EQ(aggregate.structuresTreeNodesByIds.size(), 4u);
    EXPECT_FALSE(aggregate.structuresTreeNodesByIds.count(5));
    auto child = aggregate.structuresTreeNodesByIds.at(3);
    ASSERT_EQ(child->children.size(), 1u);
    EXPECT_EQ(child->children[0]->value.externalId, "g1");
    // The link to the parent is weak, so parent and child do not keep each other alive; lock works
    // here because the aggregate still holds the tree.
    EXPECT_EQ(child->parent.lock()->value.externalId, "r1");

    auto flat = flattenTreeNodes(aggregate.structuresTreeNodes);
    EXPECT_EQ(flat.size(), 4u);
}

TEST(SourceStructuresAggregate, AddedKeywordsReplaceTheIndexedOneIdIncluded) {
    SourceStructuresAggregate aggregate({}, {}, {keyword("k", 1)}, "S");
    // The entry for "k" is replaced as a whole, so id 9 takes over from 1, and "new" is added
    // without an id.
    aggregate.addKeywords({keyword("k", 9), keyword("new", std::nullopt)});
    EXPECT_EQ(aggregate.keywordId("k"), 9);
    EXPECT_EQ(aggregate.keywordsByExternalId.size(), 2u);
    EXPECT_EQ(aggregate.keywordId("new"), std::nullopt);
}

TEST(SourceStructuresAggregate, IsEqualBySourceAloneAndIsNotDecodable) {
    SourceStructuresAggregate a({node("a")}, {}, {}, "S");
    // Nodes and keywords differ, yet the two are equal because they share source "S".
    SourceStructuresAggregate b({}, {}, {keyword("k", 1)}, "S");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, SourceStructuresAggregate({}, {}, {}, "T"));
    // Encoding gives a JSON null instead of the content, and decoding throws, so the aggregate
    // cannot make a round trip through JSON.
    Platform::JSON j = a;
    EXPECT_TRUE(j.is_null());
    EXPECT_THROW((void)Platform::JSON::object().get<SourceStructuresAggregate>(), SourceStructuresAggregate::Errors);
}

TEST(StructureOfVersionAggregate, CodesOptionalKeysOnlyWhenPresentAndRequiresTheOthers) {
    StructureOfVersionAggregate structure;
    structure.versionUuid = "V";
    structure.masterUuid = "M";
    structure.sourceUuid = "S";
    structure.addNodes({node("a")});
    // Adding the same node again appends it: duplicates are not filtered.
    structure.addNodes({node("a")});
    EXPECT_EQ(structure.nodes.size(), 2u);

    Platform::JSON j = structure;
    // Unset optionals are left out of the JSON entirely, not written as null, and read back as
    // empty.
    EXPECT_FALSE(j.contains("versionId"));
    EXPECT_FALSE(j.contains("representationDates"));
    auto back = j.get<StructureOfVersionAggregate>();
    EXPECT_EQ(back.versionUuid, "V");
    EXPECT_EQ(back.nodes.size(), 2u);
    EXPECT_EQ(back.versionId, std::nullopt);

    // The master uuid is required, so decoding without it must fail and not fall back to an empty
    // string.
    j.erase("masterUuid");
    EXPECT_ANY_THROW((void)j.get<StructureOfVersionAggregate>());

    // Has no master, source or nodes, yet compares equal: the version uuid alone decides.
    StructureOfVersionAggregate other;
    other.versionUuid = "V";
    EXPECT_EQ(structure, other);
}

TEST(MasterEditFields, ComparesEveryFieldExactly) {
    auto t = Platform::Date(std::chrono::seconds(1000));
    EXPECT_EQ(MasterEditFields({}, {}, {}, {}), MasterEditFields({}, {}, {}, {}));
    // A difference of one millisecond is enough, so dates are compared without rounding.
    EXPECT_NE(MasterEditFields({}, {}, {}, t), MasterEditFields({}, {}, {}, t + std::chrono::milliseconds(1)));
    // An absent value is not the same as 0; treating the two alike would hide a change.
    EXPECT_NE(MasterEditFields(t, t, std::nullopt, t), MasterEditFields(t, t, 0, t));
    EXPECT_NE(MasterEditFields(std::nullopt, t, 1, t), MasterEditFields(t, t, 1, t));
    EXPECT_EQ(MasterEditFields(t, t, 1, t), MasterEditFields(t, t, 1, t));
}
