#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace CatalogKit {

// Which tree a virtual root node roots.
enum class OrganizableRootType { unset, albums, projects };

namespace OrganizableRootTypes {
std::string rawValue(OrganizableRootType type); // "__UNSET__", "__ALBUMS__", "__PROJECTS__"
std::optional<OrganizableRootType> fromRawValue(const std::string& rawValue);
} // namespace OrganizableRootTypes

class OrganizablePathResolver;

// One node of a catalog's album, project or folder tree.
class Organizable {
public:
    virtual ~Organizable() = default;
    virtual std::string uuid() const = 0;
    virtual std::optional<std::string> parentUuid() const = 0;
    virtual std::string name() const = 0;
    virtual std::optional<int> orderNumber() const { return std::nullopt; }
    virtual OrganizableRootType typeOfRoot() const { return OrganizableRootType::unset; }
    virtual std::string description() const { return name(); }

    // The resolver's ancestry of this node; empty without resolver or answer.
    std::vector<std::shared_ptr<const Organizable>> path(const OrganizablePathResolver* resolver,
                                                         bool includingSelf) const;
};

using OrganizablePtr = std::shared_ptr<const Organizable>;

class OrganizablePathResolver {
public:
    virtual ~OrganizablePathResolver() = default;
    virtual std::optional<std::vector<OrganizablePtr>> path(const std::string& uuid, bool includingSelf) const = 0;
    virtual OrganizablePtr root() const = 0;
    virtual bool hasChildren(const Organizable& node) const = 0;
};

// The in-memory ancestry of the nodes a reader has seen. Not locked: the
// reader fills it while loading and reads it afterwards.
class OrganizableHelper : public OrganizablePathResolver {
public:
    void add(OrganizablePtr node);
    void setRoot(OrganizablePtr root) { _root = std::move(root); }
    const std::map<std::string, OrganizablePtr>& items() const { return _items; }

    // Root first; a parent that is not known ends the chain. A chain that
    // loops back stops at the first node seen twice.
    std::optional<std::vector<OrganizablePtr>> path(const std::string& uuid, bool includingSelf) const override;
    OrganizablePtr root() const override { return _root; }
    bool hasChildren(const Organizable& node) const override;
    std::string description() const;

private:
    std::map<std::string, OrganizablePtr> _items;
    OrganizablePtr _root;
};

// Orders nodes so that every parent comes before its children.
class OrganizableTreeSorter {
public:
    explicit OrganizableTreeSorter(const std::vector<OrganizablePtr>& nodes);
    bool isLeaf(const std::string& uuid) const;
    // By depth, then by name; siblings are never ordered by order number.
    std::vector<OrganizablePtr> sorted() const;

    const std::map<std::string, OrganizablePtr>& nodes() const { return nodes_; }
    const std::set<std::string>& parentNodes() const { return parentNodes_; }

private:
    int depth(const Organizable& node, std::map<std::string, int>& memo) const;
    std::map<std::string, OrganizablePtr> nodes_;
    std::set<std::string> parentNodes_;
};

} // namespace CatalogKit
