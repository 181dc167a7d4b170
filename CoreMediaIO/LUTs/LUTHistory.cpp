#include "CoreMediaIO/LUTs/LUTHistory.h"

#include <algorithm>

namespace CoreMediaIO {

LUTHistory::LUTHistory(int requested)
    : capacity(std::max(requested, 5)), queue_("LUTHistory") {}

LUTHistory::~LUTHistory() {
    // Pending additions refer to this object: let them finish first.
    queue_.sync([] {});
}

void LUTHistory::add(const std::string& name, const std::string& source) {
    queue_.async(Platform::DispatchWorkItemFlags::barrier, [this, name, source] {
        if (uniqueNames_.count(name))
            return;
        history_.push_back({name, source});
        uniqueNames_.insert(name);
        if (history_.size() > static_cast<std::size_t>(capacity)) {
            uniqueNames_.erase(history_.front().name);
            history_.erase(history_.begin());
        }
    });
}

std::vector<LUTHistory::Entry> LUTHistory::recentLUTs() const {
    return queue_.sync([this] { return history_; });
}

} // namespace CoreMediaIO
