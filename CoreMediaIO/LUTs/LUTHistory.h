#pragma once

#include <set>
#include <string>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.h"

namespace CoreMediaIO {

// The most recently applied LUTs, oldest first. Thread-safe through its serial queue.
class LUTHistory {
public:
    struct Entry {
        std::string name;
        std::string source; // a source id
        bool operator==(const Entry&) const = default;
    };

    // A capacity below 5 becomes 5.
    explicit LUTHistory(int capacity);
    ~LUTHistory();
    LUTHistory(const LUTHistory&) = delete;
    LUTHistory& operator=(const LUTHistory&) = delete;

    const int capacity;
    // Returns at once; a name already present changes nothing.
    void add(const std::string& name, const std::string& source);
    std::vector<Entry> recentLUTs() const;

private:
    std::vector<Entry> history_;
    std::set<std::string> uniqueNames_;
    Platform::DispatchQueue queue_;
};

} // namespace CoreMediaIO
