#include "CatalogKit/Catalogs/Organizable.h"

#include <algorithm>

namespace CatalogKit {

namespace OrganizableRootTypes {

std::string rawValue(OrganizableRootType type) {
    switch (type) {
    case OrganizableRootType::unset: return "__UNSET__";
    case OrganizableRootType::albums: return "__ALBUMS__";
    case OrganizableRootType::projects: return "__PROJECTS__";
    }
    return "__UNSET__";
}

std::optional<OrganizableRootType> fromRawValue(const std::string& rawValue) {
    for (auto type : {OrganizableRootType::unset, OrganizableRootType::albums, OrganizableRootType::projects})
        if (OrganizableRootTypes::rawValue(type) == rawValue)
            return type;
    return std::nullopt;
}

} // namespace OrganizableRootTypes

std::vector<OrganizablePtr> Organizable::path(const OrganizablePathResolver* resolver, bool includingSelf) const {
    if (!resolver)
        return {};
    return resolver->path(uuid(), includingSelf).value_or(std::vector<OrganizablePtr>{});
}

void OrganizableHelper::add(OrganizablePtr node) {
    if (!node)
        return;
    auto id = node->uuid();
    _items[id] = std::move(node);
}

std::optional<std::vector<OrganizablePtr>> OrganizableHelper::path(const std::string& uuid,
                                                                   bool includingSelf) const {
    auto found = _items.find(uuid);
    if (found == _items.end())
        return std::nullopt;
    auto parentOf = [this](const Organizable& node) -> OrganizablePtr {
        auto parent = node.parentUuid();
        if (!parent)
            return nullptr;
        auto it = _items.find(*parent);
        return it == _items.end() ? nullptr : it->second;
    };
    std::vector<OrganizablePtr> chain;
    std::set<std::string> seen{uuid};
    if (includingSelf)
        chain.push_back(found->second);
    for (auto current = parentOf(*found->second); current; current = parentOf(*current)) {
        if (!seen.insert(current->uuid()).second)
            break; // a loop in the catalog's data
        chain.push_back(current);
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

bool OrganizableHelper::hasChildren(const Organizable& node) const {
    auto id = node.uuid();
    return std::any_of(_items.begin(), _items.end(), [&](const auto& item) { return item.second->parentUuid() == id; });
}

std::string OrganizableHelper::description() const {
    std::string text = "OrganizableHelper:\n[";
    bool first = true;
    for (const auto& [id, node] : _items) {
        text += (first ? "" : ", ") + ("\"" + id + "\": " + node->description());
        first = false;
    }
    return text + "]";
}

OrganizableTreeSorter::OrganizableTreeSorter(const std::vector<OrganizablePtr>& nodes) {
    for (const auto& node : nodes)
        if (node)
            nodes_[node->uuid()] = node;
    for (const auto& [id, node] : nodes_)
        if (auto parent = node->parentUuid())
            parentNodes_.insert(*parent);
}

bool OrganizableTreeSorter::isLeaf(const std::string& uuid) const {
    auto it = nodes_.find(uuid);
    if (it == nodes_.end())
        return false;
    return !parentNodes_.count(it->second->uuid());
}

int OrganizableTreeSorter::depth(const Organizable& node, std::map<std::string, int>& memo) const {
    // Walks up without storing, as far as the nodes reach; a loop ends the walk.
    int steps = 0;
    std::set<std::string> seen{node.uuid()};
    const Organizable* current = &node;
    while (true) {
        auto parent = current->parentUuid();
        if (!parent)
            return steps;
        if (auto known = memo.find(*parent); known != memo.end())
            return steps + known->second + 1;
        auto it = nodes_.find(*parent);
        if (it == nodes_.end())
            return steps + 1;
        if (!seen.insert(*parent).second)
            return steps + 1;
        ++steps;
        current = it->second.get();
    }
}

std::vector<OrganizablePtr> OrganizableTreeSorter::sorted() const {
    std::vector<OrganizablePtr> list;
    std::map<std::string, int> memo;
    for (const auto& [id, node] : nodes_) {
        list.push_back(node);
        memo[id] = depth(*node, memo);
    }
    std::stable_sort(list.begin(), list.end(), [&memo](const OrganizablePtr& a, const OrganizablePtr& b) {
        auto da = memo.count(a->uuid()) ? memo.at(a->uuid()) : 0;
        auto db = memo.count(b->uuid()) ? memo.at(b->uuid()) : 0;
        if (da != db)
            return da < db;
        return a->name() < b->name();
    });
    return list;
}

} // namespace CatalogKit
