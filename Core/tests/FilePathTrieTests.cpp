/*
 * Exercises a trie of file paths and a quad tree through their public calls. Trie paths are
 * normalised on the way in, repeated insertions add weight, and weight together with branching
 * decides which folders are reported as clusters. A cluster answer depends on the calls made
 * before it, so several tests interleave insertions with queries. The quad tree tests check how a
 * point maps to a leaf id and how a cell size maps to a depth.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "Core/FilePathTrie/FilePathTrie.h"
#include "Core/FilePathTrie/QuadTree.h"

using namespace Core;

namespace {
std::set<std::string> asSet(const std::vector<std::string>& v) {
    return {v.begin(), v.end()};
}
} // namespace

// The trailing slash is dropped, so both insertions hit one path of weight 2. /a exists merely as
// a step on the way: it is not contained and weighs 0.
TEST(FilePathTrie, InsertNormalisesAndWeighs) {
    FilePathTrie trie(false);
    trie.insert("/a/b/");
    trie.insert("/a/b");
    EXPECT_EQ(trie.pathCount(), 1);
    EXPECT_EQ(trie.weight("/a/b"), 2);
    EXPECT_TRUE(trie.contains("/a/./b"));
    // ".." is resolved on the text alone, since /a/c was not inserted.
    EXPECT_TRUE(trie.contains("/a/c/../b"));
    EXPECT_FALSE(trie.contains("/a"));
    EXPECT_EQ(trie.weight("/a"), 0);
    EXPECT_FALSE(trie.contains(""));
    EXPECT_EQ(trie.allPaths(), std::vector<std::string>{"/a/b"});
    // Precomposed and decomposed é are the same component.
    trie.insert("/caf\xc3\xa9");
    EXPECT_TRUE(trie.contains("/cafe\xcc\x81"));
}

TEST(FilePathTrie, EmptyInsertKeepsCache) {
    FilePathTrie trie(true);
    trie.insert("/x/p");
    EXPECT_EQ(trie.clusterPath("/x/p"), "/x/p");
    trie.insert("");
    trie.insertWithoutWeight("");
    EXPECT_EQ(trie.pathCount(), 1);
    EXPECT_TRUE(trie.isEmpty() == false);
}

TEST(FilePathTrie, RemovePrunesAndKeepsBranches) {
    FilePathTrie trie(false);
    trie.insert("/a");
    trie.insert("/a/b/c");
    // With its last path gone, the branch below /a yields nothing, while /a stays because it was
    // inserted itself.
    trie.remove("/a/b/c");
    EXPECT_EQ(trie.pathCount(), 1);
    EXPECT_TRUE(trie.paths("/a/b").empty());
    EXPECT_EQ(trie.allPaths(), std::vector<std::string>{"/a"});

    FilePathTrie t2(false);
    t2.insert("/p");
    t2.insert("/p");
    t2.insert("/p/q");
    // One removal takes away the whole weight of 2, but the node's child /p/q survives.
    t2.remove("/p");
    EXPECT_FALSE(t2.contains("/p"));
    EXPECT_TRUE(t2.contains("/p/q"));
    EXPECT_EQ(t2.pathCount(), 1);
    t2.remove("/nothing");
    t2.remove("");
    EXPECT_EQ(t2.pathCount(), 1);
    t2.remove("/p/q");
    EXPECT_TRUE(t2.isEmpty());
    EXPECT_TRUE(t2.allPaths().empty());
}

TEST(FilePathTrie, PathsUnderPrefix) {
    FilePathTrie trie(false);
    for (auto p : {"/r/a", "/r/a/b", "/r/c", "/s"})
        trie.insert(p);
    EXPECT_EQ(asSet(trie.paths("/r")), (std::set<std::string>{"/r/a", "/r/a/b", "/r/c"}));
    EXPECT_EQ(asSet(trie.paths("/r/a/")), (std::set<std::string>{"/r/a", "/r/a/b"}));
    // The prefix itself comes first; the order of the rest is left open, hence the set
    // comparisons.
    EXPECT_EQ(trie.paths("/r/a").front(), "/r/a");
    EXPECT_TRUE(trie.paths("/zzz").empty());
    EXPECT_EQ(asSet(trie.paths("/")), asSet(trie.allPaths()));
}

TEST(FilePathTrie, ClusterTable) {
    struct Case {
        // Path and number of insertions, which becomes its weight.
        std::vector<std::pair<std::string, int>> inserts;
        std::set<std::string> clusters;
    };
    std::vector<Case> cases{
        {{{"/x/p", 3}, {"/x/q", 2}}, {"/x"}},
        {{{"/x/p", 3}}, {"/x/p"}},
        {{{"/x", 1}, {"/x/p", 1}, {"/x/z/m", 1}, {"/x/z/n", 1}}, {"/x", "/x/z"}},
        {{{"/Volumes/A", 1}, {"/Volumes/B", 1}}, {"/Volumes/A", "/Volumes/B"}},
        {{{"/Users/A", 1}, {"/Users/B", 1}}, {"/Users"}},
    };
    for (const auto& c : cases) {
        FilePathTrie trie(false);
        for (const auto& [p, n] : c.inserts)
            for (int i = 0; i < n; ++i)
                trie.insert(p);
        // Siblings are joined into their parent, so /x/p and /x/q give /x, and a lone path is its
        // own cluster. /Volumes is an exception: A and B stay apart, where the same shape under
        // /Users gives /Users.
        EXPECT_EQ(asSet(trie.clusterPaths()), c.clusters);
    }
}

TEST(FilePathTrie, ClusterPathForAndCaching) {
    FilePathTrie trie(true);
    trie.insert("/Volumes/A");
    trie.insert("/Volumes/B");
    trie.insertWithoutWeight("/Volumes/A/p/q");
    // A weightless path is answered with the cluster above it.
    EXPECT_EQ(trie.clusterPath("/Volumes/A/p/q"), "/Volumes/A");
    EXPECT_EQ(trie.clusterPath("/Volumes/missing"), std::nullopt);
    EXPECT_EQ(trie.clusterPath("/Volumes"), std::nullopt);

    // Caching: second answer comes from the cache; an insertion forces recomputation.
    FilePathTrie cached(true);
    cached.insert("/x/p");
    EXPECT_EQ(cached.clusterPath("/x/p"), "/x/p");
    cached.insert("/x/q");
    EXPECT_EQ(cached.clusterPath("/x/p"), "/x/p"); // /x/p was marked earlier and marks stay
    // The second child makes /x a cluster although /x was not inserted.
    EXPECT_EQ(cached.clusterPath("/x"), "/x");
}

TEST(FilePathTrie, ArchiveRoundTrip) {
    FilePathTrie trie(true);
    for (auto p : {"/a/b", "/a/c", "/d"})
        trie.insert(p);
    nlohmann::json archive;
    trie.encode(archive);
    auto decoded = FilePathTrie::decode(archive);
    EXPECT_EQ(asSet(decoded->allPaths()), asSet(trie.allPaths()));
    // The archive carries paths without weights, so nothing clusters until a new insertion gives
    // /d weight.
    EXPECT_EQ(decoded->weight("/a/b"), 0);
    EXPECT_TRUE(decoded->clusterPaths().empty());
    decoded->insert("/d");
    EXPECT_EQ(decoded->clusterPaths(), std::vector<std::string>{"/d"});
    EXPECT_THROW(FilePathTrie::decode(nlohmann::json::object()), FilePathTrieDecodingError);
    EXPECT_THROW(FilePathTrie::decode(nlohmann::json{{"paths", {1, 2}}}), FilePathTrieDecodingError);
}

TEST(QuadTree, LeafIds) {
    QuadTree tree(Rect{0, 0, 1, 1}, 1, 0, "");
    EXPECT_EQ(tree.leafId({0.1, 0.1}), "0");
    EXPECT_EQ(tree.leafId({0.6, 0.1}), "1");
    EXPECT_EQ(tree.leafId({0.1, 0.6}), "2");
    EXPECT_EQ(tree.leafId({0.6, 0.6}), "3");
    EXPECT_EQ(tree.leafId({0.0, 0.0}), "0");
    // The lower edges belong to the square, the upper ones do not. Inside, the right half adds 1
    // and the half of larger y adds 2 to the digit of a level.
    EXPECT_EQ(tree.leafId({1.0, 0.5}), std::nullopt);
    QuadTree deep(Rect{0, 0, 1, 1}, 10, 0, "");
    EXPECT_EQ(deep.leafId({0.99, 0.99})->size(), 10u);
}

TEST(QuadTree, MaxDepthForCellSize) {
    EXPECT_EQ(QuadTree::maxDepth(0, Rect{0, 0, 8.5, 2}), std::nullopt);
    // Halvings of the width before cells would fall below the given size: log2(8.5) is about 3.09,
    // giving 3. A cell wider than the area gives a negative depth, and size 0 gives none.
    EXPECT_EQ(QuadTree::maxDepth(1, Rect{0, 0, 8.5, 2}), 3);
    EXPECT_EQ(QuadTree::maxDepth(8.5, Rect{0, 0, 8.5, 2}), 0);
    EXPECT_EQ(QuadTree::maxDepth(1, Rect{0, 0, 8, 2}), 3);
    EXPECT_LT(*QuadTree::maxDepth(10, Rect{0, 0, 8, 2}), 0);
}
