#pragma once

#include <mutex>

namespace Shared {

// Lets exactly one of several racing parties (a match, a timer) resume a wait.
class ResumeOnce {
public:
    // True for the first caller only.
    bool claim() {
        std::lock_guard guard(lock);
        if (claimed)
            return false;
        claimed = true;
        return true;
    }

    std::mutex lock;
    bool claimed = false;
};

} // namespace Shared
