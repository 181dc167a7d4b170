#pragma once
#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace MessageQueue {

// Ordered tiers of message names: a name in tier i is popped before names of
// later tiers; names in no tier come last.
struct PopPriority {
    std::vector<std::set<std::string>> tiers;

    PopPriority() = default;
    explicit PopPriority(std::vector<std::set<std::string>> tiers) : tiers(std::move(tiers)) {}

    static const PopPriority& empty();
    // True when there are no tiers or every tier is empty.
    bool isEmpty() const;
    // (name, tier index), tier by tier from tier 0.
    std::vector<std::pair<std::string, std::size_t>> flattened() const;

    friend bool operator==(const PopPriority&, const PopPriority&) = default;
};

} // namespace MessageQueue
