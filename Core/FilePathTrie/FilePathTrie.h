#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Core/FilePathTrie/TrieNode.h"
#include "Platform/Foundation/QuilloError.h"

namespace Core {

// Raised when an archived trie lacks its "paths" list or holds something else.
class FilePathTrieDecodingError : public Platform::QuilloError {
public:
    using QuilloError::QuilloError;
};

// Stores file-system paths component by component and answers prefix and
// root-folder ("cluster") questions about them. Thread-safe.
class FilePathTrie {
public:
    using Node = TrieNode<std::string>;

    explicit FilePathTrie(bool useClusterCaching);
    FilePathTrie() = delete;

    void insert(const std::string& path);
    void insertWithoutWeight(const std::string& path);
    bool contains(const std::string& path);
    std::int64_t weight(const std::string& path);
    void remove(const std::string& path);
    std::vector<std::string> paths(const std::string& prefix);
    std::vector<std::string> clusterPaths();
    std::optional<std::string> clusterPath(const std::string& path);

    std::int64_t pathCount() const;
    bool isEmpty() const;
    std::vector<std::string> allPaths();

    // Keyed archive: {"paths": [...]} in the order of allPaths().
    void encode(nlohmann::json& coder);
    // Throws FilePathTrieDecodingError when "paths" is missing or not a list of text.
    static std::unique_ptr<FilePathTrie> decode(const nlohmann::json& coder);

    // The components a path is split into after standardisation ("/" first for absolute paths).
    static std::vector<std::string> normalizedComponents(const std::string& path);

private:
    std::shared_ptr<Node> store(const std::string& path);
    std::shared_ptr<Node> find(const std::string& path) const;
    void collect(const std::shared_ptr<Node>& node, const std::string& parentPath,
                 std::vector<std::string>& out) const;
    std::vector<std::string> computeClusters(const std::shared_ptr<Node>& node);
    static std::string nodePath(const std::shared_ptr<Node>& node);
    static std::string appendComponent(const std::string& base, const std::string& component);

    mutable std::shared_mutex queue_;
    std::shared_ptr<Node> _root;
    std::int64_t _pathCount = 0;
    bool _useClusterCaching;
    std::optional<std::map<std::string, std::string>> _clusterCache;
};

} // namespace Core
