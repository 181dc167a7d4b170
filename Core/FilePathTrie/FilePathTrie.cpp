/*
 * Splits paths into standardised components and walks a tree with one node per component, below a
 * root that has no component of its own. A node stands for a stored path when isTerminating is
 * set; other nodes merely lead to deeper ones. Weights count insertions and drive the clustering,
 * which flags folders on the nodes themselves and whose answers may be cached until the tree
 * changes. The private helpers take no lock and rely on the public method that calls them to hold
 * it, since the mutex is not recursive.
 */
#include "Core/FilePathTrie/FilePathTrie.h"

#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace Core {

namespace fs = std::filesystem;

namespace {
// Canonically equivalent spellings of a component must meet in one node.
std::string canonical(const std::string& component) {
    // An ICU failure at any step returns the component as it came, so the path can still be
    // stored, just without normalisation.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return component;
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(component);
    if (nfc->isNormalized(text, status) && U_SUCCESS(status))
        return component;
    // ICU calls do nothing when handed a failing status, so an error left by isNormalized has to
    // be cleared first.
    status = U_ZERO_ERROR;
    icu::UnicodeString normalized = nfc->normalize(text, status);
    if (U_FAILURE(status))
        return component;
    std::string out;
    normalized.toUTF8String(out);
    return out;
}
} // namespace

std::vector<std::string> FilePathTrie::normalizedComponents(const std::string& path) {
    fs::path p(path);
    // Relative paths are anchored at the directory current during this call, so the same text can
    // lead to another node after that directory changes.
    if (p.is_relative()) {
        std::error_code ec;
        auto cwd = fs::current_path(ec);
        if (!ec)
            p = cwd / p;
    }
    // Dots are resolved by text alone, without following links: "/a/./b/../c/" yields "/", "a" and
    // "c".
    p = p.lexically_normal();
    std::vector<std::string> components;
    for (const auto& part : p) {
        const std::string s = part.string();
        if (s.empty())
            continue; // trailing separator
        components.push_back(canonical(s));
    }
    return components;
}

FilePathTrie::FilePathTrie(bool useClusterCaching)
    : _root(std::make_shared<Node>(std::nullopt, std::weak_ptr<Node>())),
      _useClusterCaching(useClusterCaching) {}

std::shared_ptr<FilePathTrie::Node> FilePathTrie::store(const std::string& path) {
    if (path.empty())
        return nullptr;
    _clusterCache.reset();
    auto node = _root;
    for (const auto& component : normalizedComponents(path)) {
        auto it = node->children.find(component);
        if (it == node->children.end()) {
            auto child = std::make_shared<Node>(component, node);
            node->children.emplace(component, child);
            node = child;
        } else {
            node = it->second;
        }
    }
    // Storing a path again leaves the count alone, while insert still adds weight: two inserts of
    // "/a" give weight 2 and a pathCount of 1.
    if (!node->isTerminating) {
        node->isTerminating = true;
        ++_pathCount;
    }
    return node;
}

// May return a node that is merely a folder above stored paths, so callers that need a stored path
// also test isTerminating.
std::shared_ptr<FilePathTrie::Node> FilePathTrie::find(const std::string& path) const {
    if (path.empty())
        return nullptr;
    auto node = _root;
    for (const auto& component : normalizedComponents(path)) {
        auto it = node->children.find(component);
        if (it == node->children.end())
            return nullptr;
        node = it->second;
    }
    return node;
}

void FilePathTrie::insert(const std::string& path) {
    std::unique_lock lock(queue_);
    if (auto node = store(path))
        node->_weight += 1;
}

void FilePathTrie::insertWithoutWeight(const std::string& path) {
    std::unique_lock lock(queue_);
    store(path);
}

bool FilePathTrie::contains(const std::string& path) {
    std::unique_lock lock(queue_);
    auto node = find(path);
    return node && node->isTerminating;
}

std::int64_t FilePathTrie::weight(const std::string& path) {
    std::unique_lock lock(queue_);
    auto node = find(path);
    return node && node->isTerminating ? node->_weight : 0;
}

void FilePathTrie::remove(const std::string& path) {
    std::unique_lock lock(queue_);
    auto node = find(path);
    if (!node || !node->isTerminating)
        return;
    _clusterCache.reset();
    if (!node->children.empty()) {
        node->isTerminating = false;
    } else {
        auto current = node;
        // Prunes upwards until a node still has children or the parent is itself a stored path.
        // With "/a" and "/a/b/c" stored, removing the latter erases "c", then the now empty "b",
        // and stops at "a". Holding current as a shared pointer keeps its value alive while the
        // parent's map drops it.
        while (current->children.empty()) {
            auto parent = current->parentNode.lock();
            if (!parent)
                break;
            parent->children.erase(*current->value);
            if (parent->isTerminating)
                break;
            current = parent;
        }
    }
    --_pathCount;
}

std::string FilePathTrie::appendComponent(const std::string& base, const std::string& component) {
    if (base.empty())
        return component;
    if (base.back() == '/')
        return base + component;
    return base + "/" + component;
}

// Visits a node before its children, and those in map order, so sorting is by component: "/a/b"
// comes before "/a-b", unlike in a plain text sort.
void FilePathTrie::collect(const std::shared_ptr<Node>& node, const std::string& parentPath,
                           std::vector<std::string>& out) const {
    const std::string path = node->value ? appendComponent(parentPath, *node->value) : parentPath;
    if (node->isTerminating)
        out.push_back(path);
    for (const auto& [_, child] : node->children)
        collect(child, path, out);
}

std::vector<std::string> FilePathTrie::paths(const std::string& prefix) {
    std::unique_lock lock(queue_);
    std::vector<std::string> out;
    auto node = find(prefix);
    if (!node)
        return out;
    std::string normalized;
    for (const auto& c : normalizedComponents(prefix))
        normalized = appendComponent(normalized, c);
    if (node->isTerminating)
        out.push_back(normalized);
    // Starts at the children because collect appends a node's own component, which the normalized
    // prefix already ends with.
    for (const auto& [_, child] : node->children)
        collect(child, normalized, out);
    return out;
}

std::string FilePathTrie::nodePath(const std::shared_ptr<Node>& node) {
    std::vector<std::string> parts;
    for (auto n = node; n; n = n->parentNode.lock())
        if (n->value)
            parts.push_back(*n->value);
    std::string path;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        path = appendComponent(path, *it);
    return path;
}

// A weighted node is a cluster itself. A weightless one becomes a cluster when two or more direct
// children have weight: inserting "/a/x" and "/a/y" gives "/a", while "/a/x" alone gives "/a/x".
// The caller gets the paths, and the nodes keep the flag that clusterPath looks for.
std::vector<std::string> FilePathTrie::computeClusters(const std::shared_ptr<Node>& node) {
    std::vector<std::string> result;
    if (node->_weight != 0) {
        node->isClusterNode = true;
        result.push_back(nodePath(node));
        for (const auto& [_, child] : node->children) {
            // A weighted child is already covered by this cluster, so its whole subtree is
            // skipped.
            if (child->_weight != 0)
                continue;
            auto sub = computeClusters(child);
            result.insert(result.end(), sub.begin(), sub.end());
        }
        return result;
    }
    if (node->canBeClusterNode) {
        int weighted = 0;
        for (const auto& [_, child] : node->children)
            if (child->_weight > 0)
                ++weighted;
        if (weighted >= 2) {
            node->isClusterNode = true;
            result.push_back(nodePath(node));
            return result;
        }
    }
    for (const auto& [_, child] : node->children) {
        auto sub = computeClusters(child);
        result.insert(result.end(), sub.begin(), sub.end());
    }
    return result;
}

std::vector<std::string> FilePathTrie::clusterPaths() {
    std::unique_lock lock(queue_);
    return computeClusters(_root);
}

std::optional<std::string> FilePathTrie::clusterPath(const std::string& path) {
    std::unique_lock lock(queue_);
    auto node = find(path);
    if (!node)
        return std::nullopt;
    if (_clusterCache) {
        // The key is the text as passed in, so two spellings of one path get separate entries.
        auto it = _clusterCache->find(path);
        if (it != _clusterCache->end())
            return it->second;
    }
    // Run for the flags it sets on the nodes; the returned list is not needed. The walk below then
    // takes the nearest flagged node, starting with the path's own.
    computeClusters(_root);
    std::shared_ptr<Node> cluster;
    for (auto n = node; n; n = n->parentNode.lock()) {
        if (n->isClusterNode) {
            cluster = n;
            break;
        }
    }
    if (!cluster)
        return std::nullopt;
    std::string result = cluster == _root ? std::string() : nodePath(cluster);
    if (_useClusterCaching) {
        if (!_clusterCache)
            _clusterCache.emplace();
        (*_clusterCache)[path] = result;
    }
    return result;
}

std::int64_t FilePathTrie::pathCount() const {
    std::shared_lock lock(queue_);
    return _pathCount;
}

bool FilePathTrie::isEmpty() const {
    return pathCount() == 0;
}

std::vector<std::string> FilePathTrie::allPaths() {
    std::unique_lock lock(queue_);
    std::vector<std::string> out;
    collect(_root, std::string(), out);
    return out;
}

// Weights are not archived, so a decoded trie reports no clusters until paths are inserted with
// weight.
void FilePathTrie::encode(nlohmann::json& coder) {
    auto list = allPaths();
    coder["paths"] = list;
}

std::unique_ptr<FilePathTrie> FilePathTrie::decode(const nlohmann::json& coder) {
    if (!coder.is_object() || !coder.contains("paths") || !coder["paths"].is_array())
        throw FilePathTrieDecodingError("The archive holds no list of paths under \"paths\".");
    // All entries are checked before the trie is built, so bad input throws without any partial
    // result.
    for (const auto& p : coder["paths"])
        if (!p.is_string())
            throw FilePathTrieDecodingError("The archived paths are not all text.");
    auto trie = std::make_unique<FilePathTrie>(false);
    for (const auto& p : coder["paths"])
        trie->insertWithoutWeight(p.get<std::string>());
    return trie;
}

} // namespace Core
