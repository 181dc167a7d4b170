/*
 * Keeps the set of command names each consumer has claimed and tells whether a name is covered by
 * at least one of them. One mutex guards the map in both readers and writers. Sets may overlap, so
 * releasing one consumer leaves a name claimed while another still lists it.
 */
#include "Shared/Worker/CommandConsumerRegistry.h"

namespace Shared {

void CommandConsumerRegistry::claim(const std::set<std::string>& names, const std::string& consumer) {
    std::lock_guard lock(mutex_);
    // Replaces the consumer's earlier set: claiming A and later B leaves only B.
    claimsByConsumer_[consumer] = names;
}

void CommandConsumerRegistry::claimAll(const std::map<std::string, std::set<std::string>>& claims) {
    std::lock_guard lock(mutex_);
    for (const auto& [consumer, names] : claims)
        claimsByConsumer_[consumer] = names;
}

void CommandConsumerRegistry::release(const std::string& consumer) {
    std::lock_guard lock(mutex_);
    claimsByConsumer_.erase(consumer);
}

std::set<std::string> CommandConsumerRegistry::allClaimedNames() const {
    std::lock_guard lock(mutex_);
    std::set<std::string> all;
    for (const auto& [consumer, names] : claimsByConsumer_)
        all.insert(names.begin(), names.end());
    return all;
}

bool CommandConsumerRegistry::isClaimed(const std::string& name) const {
    std::lock_guard lock(mutex_);
    // A consumer that claimed an empty set still counts here, so the permissive answer ends with
    // the first registration.
    if (claimsByConsumer_.empty())
        return true;
    for (const auto& [consumer, names] : claimsByConsumer_)
        if (names.count(name))
            return true;
    return false;
}

} // namespace Shared
