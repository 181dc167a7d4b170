#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

namespace Shared {

// Which worker pool runs which command names, so that a command nobody runs
// can be reported when it is queued.
class CommandConsumerRegistry {
public:
    void claim(const std::set<std::string>& names, const std::string& consumer);
    void claimAll(const std::map<std::string, std::set<std::string>>& claims);
    void release(const std::string& consumer);
    std::set<std::string> allClaimedNames() const;
    // True while no consumer is registered at all.
    bool isClaimed(const std::string& name) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::set<std::string>> claimsByConsumer_;
};

} // namespace Shared
