#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace Core {

// One component of a stored path. Owns its children; refers to its parent weakly.
template <typename Component> class TrieNode : public std::enable_shared_from_this<TrieNode<Component>> {
public:
    TrieNode(std::optional<Component> value, std::weak_ptr<TrieNode> parentNode)
        : value(std::move(value)), parentNode(std::move(parentNode)) {
        // The folder of mounted volumes never groups masters on its own.
        auto parent = this->parentNode.lock();
        if (this->value && *this->value == "Volumes" && parent && parent->value && *parent->value == "/")
            canBeClusterNode = false;
    }

    std::optional<Component> value;
    std::weak_ptr<TrieNode> parentNode;
    std::map<Component, std::shared_ptr<TrieNode>> children;
    bool isTerminating = false;
    bool isClusterNode = false;
    bool canBeClusterNode = true;
    std::int64_t _weight = 0;
};

} // namespace Core
