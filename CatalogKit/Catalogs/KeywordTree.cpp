#include "CatalogKit/Catalogs/KeywordTree.h"

#include <algorithm>
#include <map>

#include "CatalogKit/Catalogs/GenericEntities.h"
#include "Platform/Foundation/UUID.h"

namespace CatalogKit {

CatalogKeywordTreeNode::CatalogKeywordTreeNode(std::optional<CatalogKeyword> value, bool isSyntheticRoot)
    : _isSyntheticRoot(isSyntheticRoot) {
    setValue(std::move(value));
}

std::shared_ptr<CatalogKeywordTreeNode> CatalogKeywordTreeNode::makeRoot() {
    return std::shared_ptr<CatalogKeywordTreeNode>(new CatalogKeywordTreeNode(CatalogKeyword(-1), true));
}

std::shared_ptr<CatalogKeywordTreeNode> CatalogKeywordTreeNode::make(std::optional<CatalogKeyword> value) {
    return std::shared_ptr<CatalogKeywordTreeNode>(new CatalogKeywordTreeNode(std::move(value), false));
}

void CatalogKeywordTreeNode::setValue(std::optional<CatalogKeyword> value) {
    value_ = std::move(value);
    _sourceId = value_ ? value_->id : -1;
}

std::shared_ptr<CatalogKeywordTreeNode> CatalogKeywordTreeNode::addChild(std::shared_ptr<CatalogKeywordTreeNode> child) {
    child->parent_ = weak_from_this();
    children_.push_back(child);
    return child;
}

void CatalogKeywordTreeNode::addChildren(const std::vector<std::shared_ptr<CatalogKeywordTreeNode>>& children) {
    for (const auto& child : children)
        addChild(child);
}

CatalogKeywordSet CatalogKeywordTreeNode::childKeywords() const {
    CatalogKeywordSet keywords;
    for (const auto& child : children_)
        if (child->value_)
            keywords.insert(*child->value_);
    return keywords;
}

std::vector<std::shared_ptr<CatalogKeywordTreeNode>> CatalogKeywordTreeNode::descendants() const {
    std::vector<std::shared_ptr<CatalogKeywordTreeNode>> out;
    for (const auto& child : children_) {
        out.push_back(child);
        auto below = child->descendants();
        out.insert(out.end(), below.begin(), below.end());
    }
    return out;
}

std::vector<std::shared_ptr<CatalogKeywordTreeNode>> CatalogKeywordTreeNode::allNodes() {
    std::vector<std::shared_ptr<CatalogKeywordTreeNode>> out{shared_from_this()};
    auto below = descendants();
    out.insert(out.end(), below.begin(), below.end());
    return out;
}

bool CatalogKeywordTreeNode::matches(const std::string& name) const {
    return value_ && value_->name && *value_->name == name;
}

std::shared_ptr<CatalogKeywordTreeNode> CatalogKeywordTreeNode::node(const std::string& named) {
    if (matches(named))
        return shared_from_this();
    for (const auto& child : children_)
        if (auto found = child->node(named))
            return found;
    return nullptr;
}

std::vector<std::shared_ptr<CatalogKeywordTreeNode>> CatalogKeywordTreeNode::nodes(const std::string& named) {
    std::vector<std::shared_ptr<CatalogKeywordTreeNode>> out;
    if (matches(named))
        out.push_back(shared_from_this());
    for (const auto& child : children_)
        if (auto found = child->node(named))
            out.push_back(found);
    return out;
}

std::string CatalogKeywordTreeNode::description() const {
    if (!value_)
        return "NULL";
    std::string text = value_->name.value_or("???");
    if (!children_.empty()) {
        text += " {";
        for (std::size_t i = 0; i < children_.size(); ++i)
            text += (i ? ", " : "") + children_[i]->description();
        text += "}";
    }
    return text;
}

std::string CatalogKeywordTreeNode::debugDescription() const {
    if (_isSyntheticRoot)
        return "ROOT [" + std::to_string(value_ ? value_->id : -1) + "]";
    if (!value_)
        return "NULL";
    return value_->name.value_or("");
}

namespace {

std::vector<std::shared_ptr<CatalogKeywordTreeNode>>
byDescription(const std::vector<std::shared_ptr<CatalogKeywordTreeNode>>& children) {
    std::vector<std::pair<std::string, std::shared_ptr<CatalogKeywordTreeNode>>> keyed;
    for (const auto& child : children)
        keyed.emplace_back(child->description(), child);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::shared_ptr<CatalogKeywordTreeNode>> out;
    for (auto& [text, child] : keyed)
        out.push_back(child);
    return out;
}

} // namespace

void CatalogKeywordTreeNode::dumpLines(std::vector<std::string>& lines, const std::string& indent) const {
    if (_isSyntheticRoot)
        lines.push_back(indent + debugDescription());
    else if (!value_)
        lines.push_back(indent + "NULL");
    else
        lines.push_back(indent + value_->description());
    for (const auto& child : byDescription(children_))
        child->dumpLines(lines, indent + "    ");
}

std::string CatalogKeywordTreeNode::dumpDescription() const {
    std::vector<std::string> lines;
    dumpLines(lines, "");
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i ? "\n" : "") + lines[i];
    return text;
}

std::shared_ptr<CatalogKeywordTreeNode> KeywordManager::keywordTree(bool requiredOnly) {
    auto root = CatalogKeywordTreeNode::makeRoot();
    std::map<std::int64_t, std::shared_ptr<CatalogKeywordTreeNode>> nodes;
    std::vector<std::shared_ptr<CatalogKeywordTreeNode>> topLevel;
    for (const auto& keyword : requiredOnly ? requiredKeywords() : allKeywords()) {
        auto& slot = nodes[keyword.id];
        if (slot)
            slot->setValue(keyword);
        else
            slot = CatalogKeywordTreeNode::make(keyword);
        auto node = slot;
        if (!keyword.parent || *keyword.parent == keyword.id) {
            topLevel.push_back(node);
            continue;
        }
        auto& parent = nodes[*keyword.parent];
        if (!parent)
            parent = CatalogKeywordTreeNode::make(std::nullopt);
        parent->addChild(node);
    }
    root->addChildren(topLevel);
    return root;
}

std::shared_ptr<CatalogKeywordTreeNode> assignKeywordIds(const std::shared_ptr<CatalogKeywordTreeNode>& node,
                                                         std::int64_t parentId, CatalogEntityGenerator& generator) {
    const auto id = generator.nextEntityId();
    CatalogKeyword renumbered;
    if (node->value()) {
        const auto& old = *node->value();
        renumbered._uuid = old._uuid;
        renumbered.name = old.name;
        renumbered.searchName = old.searchName;
        renumbered.isReferenced = old.isReferenced;
        renumbered.parent = parentId;
    } else {
        renumbered._uuid = Platform::UUID().uuidString();
    }
    renumbered.id = id;
    node->setValue(renumbered);
    for (const auto& child : byDescription(node->children()))
        assignKeywordIds(child, id, generator);
    return node;
}

} // namespace CatalogKit
