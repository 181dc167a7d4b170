/*
 * Covers two utilities: a tree built from flat items, and a map that runs a function over a list
 * with a limit on parallel calls. Tree nodes find their place through id and parent functions
 * supplied by the caller, and the tests check what happens to items that don't fit. The map tests
 * use counters, short sleeps and a promise to observe threads, so they assert bounds wherever the
 * exact timing is open.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "Shared/Utils/BoundedConcurrentMap.h"
#include "Shared/Utils/TreeNode.h"

using namespace Shared;
using namespace std::chrono_literals;

namespace {
// Both ids are optional because the tree has to handle items without an id as well as items
// without a parent.
struct Item {
    std::optional<int> id;
    std::optional<int> parent;
    std::string name;
};
using Node = TreeNode<Item, int>;
auto toId = [](const Item& i) { return i.id; };
auto toParent = [](const Item& i) { return i.parent; };

std::vector<std::string> names(const std::vector<Node::Ptr>& nodes) {
    std::vector<std::string> out;
    for (auto& n : nodes)
        out.push_back(n->value.name);
    return out;
}
} // namespace

TEST(TreeNodeBuilder, MissingParentsBecomeRootsCyclesAndDuplicatesDrop) {
    // A has no parent and C names the absent parent 9, so both become roots. B and B2 share id 2
    // and the later one replaces the earlier. X and Y are each other's parent and Self is its own,
    // so no root reaches them, and NoId can't be placed without an id.
    TreeNodeBuilder<Item, int> builder({{1, {}, "A"},
                                        {2, 1, "B"},
                                        {3, 9, "C"},
                                        {4, 5, "X"},
                                        {5, 4, "Y"},
                                        {6, 6, "Self"},
                                        {{}, 1, "NoId"},
                                        {2, 1, "B2"}},
                                       toId, toParent);
    auto roots = builder.build();
    // Sorted first so that the checks don't depend on the order in which build returns the roots.
    std::sort(roots.begin(), roots.end(), [](auto& a, auto& b) { return a->value.name < b->value.name; });
    ASSERT_EQ(names(roots), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(names(roots[0]->children), (std::vector<std::string>{"B2"}));
    // The link to the parent is weak, so it resolves only while something else, here the list of
    // roots, keeps the parent alive.
    EXPECT_EQ(roots[0]->children[0]->parent.lock(), roots[0]);
}

TEST(TreeNode, InsertRemoveAncestorsFilterMap) {
    auto root = Node::make({1, 7, "root"}, toId, toParent);
    // Item 4 hangs under item 2 from the same batch. Item 5 names parent 42, which isn't in the
    // tree, so it is left out and four nodes remain.
    root->insert(std::vector<Item>{{2, 1, "a"}, {3, 1, "b"}, {4, 2, "a1"}, {5, 42, "lost"}});
    EXPECT_EQ(root->flattenedNodes().size(), 4u);
    auto a1 = root->children[0]->children[0];
    // The list starts with the node's own id and ends with 7, the root's parent id, although no
    // node 7 exists in this tree.
    EXPECT_EQ(a1->ancestorIds(), (std::vector<int>{4, 2, 1, 7}));
    EXPECT_EQ(a1->root(), root);
    EXPECT_EQ(names(a1->ancestors(true)), (std::vector<std::string>{"a1", "a", "root"}));

    // The same id twice: the one met first from the last child is removed.
    root->children[1]->addChild(Node::make({4, 3, "dup"}, toId, toParent));
    EXPECT_TRUE(root->remove(4));
    EXPECT_TRUE(root->children[1]->children.empty());
    EXPECT_EQ(root->children[0]->children.size(), 1u);
    EXPECT_FALSE(root->remove(99));

    // A match keeps its chain of ancestors, so "root" and "a" stay while "b" goes. The result is a
    // new tree, or null when nothing matches.
    auto filtered = root->filtered([](const Node& n) { return n.value.name == "a1"; });
    ASSERT_TRUE(filtered);
    EXPECT_NE(filtered, root);
    EXPECT_EQ(names(filtered->flattenedNodes()), (std::vector<std::string>{"root", "a", "a1"}));
    EXPECT_FALSE(root->filtered([](const Node&) { return false; }));

    // The mapped parent function returns nothing, yet no node is lost: the shape is taken from the
    // source tree and not rebuilt from ids.
    auto mapped = root->map<std::string, std::string>(
        [](const Item& i) { return i.name; }, [](const std::string& s) { return std::optional(s); },
        [](const std::string&) { return std::optional<std::string>(); });
    EXPECT_EQ(mapped->flattenedValues().size(), root->flattenedValues().size());

    auto anonymous = Node::make({{}, {}, "top"}, toId, toParent);
    // The root has no id and the child has no parent; the two empty values match, so the child is
    // accepted.
    anonymous->insert(Item{9, {}, "child"});
    EXPECT_EQ(anonymous->children.size(), 1u);
}

TEST(TreeNode, NumericTextSort) {
    std::vector<std::string> files{"file10", "file2", "file3"};
    auto id = [](const std::string& s) { return s; };
    EXPECT_EQ(sortedByText<std::string>(files, id, true),
              (std::vector<std::string>{"file2", "file3", "file10"}));
    EXPECT_EQ(sortedByText<std::string>(files, id, false),
              (std::vector<std::string>{"file10", "file3", "file2"}));
    // Case still matters, with capitals first, while leading zeros don't: 01 and 1 are the same
    // number.
    EXPECT_LT(numericCompare("File", "file"), 0);
    EXPECT_EQ(numericCompare("a01", "a1"), 0);
}

TEST(BoundedConcurrentMap, LimitsConcurrencyAndReturnsInCompletionOrder) {
    std::vector<int> ten{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::atomic<int> running{0}, peak{0};
    auto results = boundedConcurrentMap<int, int>(ten, 3, [&](const int& v) {
        int now = ++running;
        int p = peak;
        // Raises the peak to the highest count seen. A failed exchange reloads p with the current
        // peak, so the loop ends as soon as another thread has stored a value at least as high.
        while (now > p && !peak.compare_exchange_weak(p, now)) {
        }
        // Keeps calls overlapping long enough for a broken limit to show up in the peak.
        std::this_thread::sleep_for(2ms);
        --running;
        return v * 2;
    });
    EXPECT_EQ(results.size(), 10u);
    EXPECT_LE(peak.load(), 3);
    auto identity = [](const int& v) { return v; };
    auto none = boundedConcurrentMap<int, int>({}, 3, identity);
    EXPECT_TRUE(none.empty());
    // A limit of zero returns an empty result, even though there are ten elements.
    auto zero = boundedConcurrentMap<int, int>(ten, 0, identity);
    EXPECT_TRUE(zero.empty());

    // A later element finishes first. Two at once: 0 waits until 2 has
    // started, and 2 starts only once a result has been taken, which can
    // only be 1's.
    std::vector<int> three{0, 1, 2};
    std::promise<void> twoStarted;
    auto started = twoStarted.get_future().share();
    auto reordered = boundedConcurrentMap<int, int>(three, 2, [&](const int& v) {
        if (v == 0) {
            // The timeout turns a wrong schedule into a failed check instead of a test that hangs.
            EXPECT_EQ(started.wait_for(10s), std::future_status::ready);
        }
        if (v == 2) {
            twoStarted.set_value();
        }
        return v;
    });
    ASSERT_EQ(reordered.size(), 3u);
    // Only the first place is certain; 0 and 2 may finish in either order, hence the sort before
    // the full comparison.
    EXPECT_EQ(reordered[0], 1);
    std::sort(reordered.begin(), reordered.end());
    EXPECT_EQ(reordered, three);
}

TEST(BoundedConcurrentMap, CancellationStopsEarly) {
    Platform::CancellationToken token;
    std::vector<int> many(20, 1);
    std::atomic<int> started{0};
    auto results = boundedConcurrentMap<int, int>(
        many, 1,
        [&](const int& v) {
            ++started;
            // Cancels from inside the first call. With one call at a time, that call's result is
            // still kept and none of the other 19 elements starts.
            token.cancel();
            return v;
        },
        token);
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(started.load(), 1);
}

TEST(BoundedConcurrentMap, TryMapRethrowsAndStartsNothingMore) {
    std::vector<int> six{0, 1, 2, 3, 4, 5};
    std::atomic<int> started{0};
    auto failing = [&](const int& v) {
        ++started;
        if (v == 2)
            throw std::runtime_error("boom");
        // Slows the successful calls so that the failure is noticed before the remaining elements
        // have been started.
        std::this_thread::sleep_for(1ms);
        return v;
    };
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_THROW((boundedConcurrentTryMap<int, int>(six, 2, failing)), std::runtime_error);
    // How many calls had started by then depends on timing, so the check only demands that at
    // least one never began.
    EXPECT_LT(started.load(), 6);
    auto ok = boundedConcurrentTryMap<int, int>(six, 2, [](const int& v) { return v; });
    EXPECT_EQ(ok.size(), 6u);
}
