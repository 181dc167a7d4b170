/*
 * Holds values in a tree whose links are shared pointers downward and weak pointers upward, and
 * builds such trees from flat lists. Identifiers are not stored; nodes and builder call the two id
 * functions on the value whenever they need one. TreeNodeBuilder first indexes the values by id,
 * then build groups the ids by parent and creates nodes from the roots down, linking them through
 * addChildren. Nothing here locks, so threads that share a tree must coordinate themselves.
 */
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Shared {

// Compares texts with digit runs compared as numbers ("file2" < "file10"),
// case-sensitively. Negative, zero or positive.
int numericCompare(const std::string& a, const std::string& b);

// A tree of values that name themselves and their parent by identifier.
template <typename Value, typename ID>
class TreeNode : public std::enable_shared_from_this<TreeNode<Value, ID>> {
public:
    using Ptr = std::shared_ptr<TreeNode>;
    using IdFunction = std::function<std::optional<ID>(const Value&)>;

    // The only way to create a node: the constructor is private because shared_from_this needs an
    // owning shared pointer.
    static Ptr make(Value value, IdFunction transformToId, IdFunction transformToParentId) {
        return Ptr(new TreeNode(std::move(value), std::move(transformToId), std::move(transformToParentId)));
    }

    Value value;
    std::vector<Ptr> children;
    const IdFunction transformToId;
    const IdFunction transformToParentId;
    // Weak, so that parent and child do not keep each other alive. Whoever wants to walk upward
    // must hold the root, or the link expires.
    std::weak_ptr<TreeNode> parent;

    std::optional<ID> id() const { return transformToId(value); }
    std::optional<ID> parentId() const { return transformToParentId(value); }

    void addChild(const Ptr& child) {
        children.push_back(child);
        child->parent = this->shared_from_this();
    }
    void addChildren(const std::vector<Ptr>& nodes) {
        for (const auto& c : nodes)
            addChild(c);
    }

    // Under every node whose id is the value's parent id; dropped when none is.
    void insert(const Value& v) {
        // Two missing ids also compare equal, so a value without a parent id goes under a node
        // without an id. After a match the search does not go deeper, so the new child is not
        // visited.
        if (id() == transformToParentId(v)) {
            addChild(make(v, transformToId, transformToParentId));
            return;
        }
        auto snapshot = children;
        for (const auto& c : snapshot)
            c->insert(v);
    }
    void insert(const std::vector<Value>& values) {
        // Order matters: a parent must come before its children, because a value that finds no
        // parent at its turn is dropped.
        for (const auto& v : values)
            insert(v);
    }

    // Removes the first descendant with that id, children walked last to first.
    bool remove(const ID& target) {
        // The node itself is not tested, so a root cannot remove itself. A removed child takes its
        // whole subtree along.
        for (auto i = children.size(); i-- > 0;) {
            auto child = children[i];
            if (auto cid = child->id(); cid && *cid == target) {
                // Erasing is followed by a return at once, so the index is not used on the
                // shortened list.
                children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
                return true;
            }
            if (child->remove(target))
                return true;
        }
        return false;
    }

    // Starts with the node's own id, then adds the parent id of each node on the way up. The last
    // one may name a parent that is not in the tree: for 3 under 2 under root 1, whose parent id
    // is 0, the result is 3, 2, 1, 0.
    std::vector<ID> ancestorIds() const {
        std::vector<ID> ids;
        if (auto own = id())
            ids.push_back(*own);
        auto node = this->shared_from_this();
        while (node) {
            auto pid = node->parentId();
            if (!pid)
                break;
            ids.push_back(*pid);
            node = node->parent.lock();
        }
        return ids;
    }

    Ptr root() {
        auto node = this->shared_from_this();
        while (auto p = node->parent.lock())
            node = p;
        return node;
    }

    // Nearest first, with the root last; empty for a root when the node itself is not included.
    std::vector<Ptr> ancestors(bool includingSelf) {
        std::vector<Ptr> out;
        auto node = this->shared_from_this();
        if (includingSelf)
            out.push_back(node);
        while (auto p = node->parent.lock()) {
            out.push_back(p);
            node = p;
        }
        return out;
    }

    // A matching node is returned itself with its whole subtree, and its descendants are not
    // tested. A node that does not match survives only as a copy above matches further down; with
    // none the result is null.
    Ptr filtered(const std::function<bool(const TreeNode&)>& predicate) {
        if (predicate(*this))
            return this->shared_from_this();
        std::vector<Ptr> kept;
        for (const auto& c : children)
            if (auto f = c->filtered(predicate))
                kept.push_back(f);
        if (kept.empty())
            return nullptr;
        auto copy = make(value, transformToId, transformToParentId);
        copy->addChildren(kept);
        return copy;
    }

    // Each node comes before its descendants, and siblings keep their order.
    std::vector<Ptr> flattenedNodes() {
        std::vector<Ptr> out{this->shared_from_this()};
        for (const auto& c : children) {
            auto sub = c->flattenedNodes();
            out.insert(out.end(), sub.begin(), sub.end());
        }
        return out;
    }
    std::vector<Value> flattenedValues() {
        std::vector<Value> out;
        for (const auto& n : flattenedNodes())
            out.push_back(n->value);
        return out;
    }

    // Keeps the shape of the tree: the new nodes are linked by position, so the new id functions
    // are stored but not consulted here.
    template <typename NewValue, typename NewID>
    typename TreeNode<NewValue, NewID>::Ptr
    map(const std::function<NewValue(const Value&)>& transform,
        typename TreeNode<NewValue, NewID>::IdFunction newToId,
        typename TreeNode<NewValue, NewID>::IdFunction newToParentId) const {
        auto node = TreeNode<NewValue, NewID>::make(transform(value), newToId, newToParentId);
        std::vector<typename TreeNode<NewValue, NewID>::Ptr> mapped;
        for (const auto& c : children)
            mapped.push_back(c->template map<NewValue, NewID>(transform, newToId, newToParentId));
        node->addChildren(mapped);
        return node;
    }

    // Works on a copy, so children keeps its order. The key function runs for each comparison and
    // should be cheap and steady; equal keys come out in no fixed order.
    std::vector<Ptr> sortedChildren(const std::function<std::string(const TreeNode&)>& key) const {
        auto out = children;
        std::sort(out.begin(), out.end(),
                  [&](const Ptr& a, const Ptr& b) { return numericCompare(key(*a), key(*b)) < 0; });
        return out;
    }

private:
    TreeNode(Value v, IdFunction toId, IdFunction toParent)
        : value(std::move(v)), transformToId(std::move(toId)), transformToParentId(std::move(toParent)) {}
};

// Sorts a list by a text key with numeric comparison of digit runs.
template <typename T>
std::vector<T> sortedByText(std::vector<T> list, const std::function<std::string(const T&)>& key,
                            bool ascending) {
    std::sort(list.begin(), list.end(), [&](const T& a, const T& b) {
        int c = numericCompare(key(a), key(b));
        // Descending tests c > 0 instead of negating the ascending result: equal elements must
        // give false both ways, or std::sort has undefined behaviour.
        return ascending ? c < 0 : c > 0;
    });
    return list;
}

// Turns a flat list of values into a forest: an element whose parent is
// missing becomes a root; cycles, self-parents and elements without an id
// are left out.
template <typename Value, typename ID> class TreeNodeBuilder {
public:
    using Node = TreeNode<Value, ID>;
    using IdFunction = typename Node::IdFunction;

    TreeNodeBuilder(const std::vector<Value>& values, IdFunction toId, IdFunction toParentId)
        : transformToId(std::move(toId)), transformToParentId(std::move(toParentId)) {
        for (const auto& v : values)
            valuesByIds.insert_or_assign(transformToId(v), v);
    }

    // Call it once per builder, since the parent lists are appended to and not cleared. Roots and
    // siblings come out in id order, because the map is walked by key, not in the order of the
    // input.
    std::vector<typename Node::Ptr> build() {
        for (const auto& [key, value] : valuesByIds) {
            auto parentKey = transformToParentId(value);
            // The empty key collects the roots. In a cycle such as 1 under 2 under 1 both parents
            // exist, so neither is filed here and neither is reached from a root.
            if (!parentKey || !valuesByIds.count(parentKey))
                parentKey = std::nullopt;
            valuesIdsByParentsIds[parentKey].push_back(transformToId(value));
        }
        std::vector<typename Node::Ptr> roots;
        auto it = valuesIdsByParentsIds.find(std::nullopt);
        if (it == valuesIdsByParentsIds.end())
            return roots;
        auto rootIds = it->second;
        for (const auto& rid : rootIds)
            if (auto n = buildNode(rid))
                roots.push_back(n);
        return roots;
    }

    typename Node::Ptr buildNode(const std::optional<ID>& id) {
        // The empty id is also the key of the root list, so going on would make an element without
        // an id take the roots, possibly itself, as children.
        if (!id)
            return nullptr;
        auto it = valuesByIds.find(id);
        if (it == valuesByIds.end())
            return nullptr;
        auto node = Node::make(it->second, transformToId, transformToParentId);
        // Recursion from a root ends because each id is filed under a single parent; its depth is
        // that of the tree.
        auto kids = valuesIdsByParentsIds.find(id);
        if (kids != valuesIdsByParentsIds.end()) {
            std::vector<typename Node::Ptr> built;
            for (const auto& cid : kids->second)
                if (auto c = buildNode(cid))
                    built.push_back(c);
            node->addChildren(built);
        }
        return node;
    }

    std::map<std::optional<ID>, Value> valuesByIds;
    std::map<std::optional<ID>, std::vector<std::optional<ID>>> valuesIdsByParentsIds;
    const IdFunction transformToId;
    const IdFunction transformToParentId;
};

} // namespace Shared
