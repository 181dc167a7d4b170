#include "MessageQueue/Queue/PopPriority.h"

namespace MessageQueue {

const PopPriority& PopPriority::empty() {
    static const PopPriority value;
    return value;
}

bool PopPriority::isEmpty() const {
    for (const auto& tier : tiers)
        if (!tier.empty())
            return false;
    return true;
}

std::vector<std::pair<std::string, std::size_t>> PopPriority::flattened() const {
    std::vector<std::pair<std::string, std::size_t>> pairs;
    for (std::size_t i = 0; i < tiers.size(); ++i)
        for (const auto& name : tiers[i])
            pairs.emplace_back(name, i);
    return pairs;
}

} // namespace MessageQueue
