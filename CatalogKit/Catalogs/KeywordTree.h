#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CatalogKit/Catalogs/CatalogKeywords.h"

namespace CatalogKit {

class CatalogEntityGenerator;

// A node of a keyword tree; the root owns the tree through its children and
// a node holds its parent weakly.
class CatalogKeywordTreeNode : public std::enable_shared_from_this<CatalogKeywordTreeNode> {
public:
    // The synthetic root, holding a keyword with id -1.
    static std::shared_ptr<CatalogKeywordTreeNode> makeRoot();
    static std::shared_ptr<CatalogKeywordTreeNode> make(std::optional<CatalogKeyword> value);

    std::int64_t sourceId() const { return _sourceId; }
    bool isSyntheticRoot() const { return _isSyntheticRoot; }
    const std::optional<CatalogKeyword>& value() const { return value_; }
    // Keeps the source id in step with the value.
    void setValue(std::optional<CatalogKeyword> value);
    std::shared_ptr<CatalogKeywordTreeNode> parent() const { return parent_.lock(); }
    const std::vector<std::shared_ptr<CatalogKeywordTreeNode>>& children() const { return children_; }

    std::shared_ptr<CatalogKeywordTreeNode> addChild(std::shared_ptr<CatalogKeywordTreeNode> child);
    void addChildren(const std::vector<std::shared_ptr<CatalogKeywordTreeNode>>& children);
    // The values of the children that hold one.
    CatalogKeywordSet childKeywords() const;
    std::vector<std::shared_ptr<CatalogKeywordTreeNode>> descendants() const;
    std::vector<std::shared_ptr<CatalogKeywordTreeNode>> allNodes();
    std::shared_ptr<CatalogKeywordTreeNode> node(const std::string& named);
    std::vector<std::shared_ptr<CatalogKeywordTreeNode>> nodes(const std::string& named);

    std::string description() const;
    std::string debugDescription() const;
    std::string dumpDescription() const;

private:
    CatalogKeywordTreeNode(std::optional<CatalogKeyword> value, bool isSyntheticRoot);
    void dumpLines(std::vector<std::string>& lines, const std::string& indent) const;
    bool matches(const std::string& name) const;

    std::int64_t _sourceId = -1;
    bool _isSyntheticRoot = false;
    std::optional<CatalogKeyword> value_;
    std::weak_ptr<CatalogKeywordTreeNode> parent_;
    std::vector<std::shared_ptr<CatalogKeywordTreeNode>> children_;
};

// Renumbers a tree in place for conversion, children in description order.
std::shared_ptr<CatalogKeywordTreeNode> assignKeywordIds(const std::shared_ptr<CatalogKeywordTreeNode>& to,
                                                         std::int64_t parentId, CatalogEntityGenerator& using_);

} // namespace CatalogKit
