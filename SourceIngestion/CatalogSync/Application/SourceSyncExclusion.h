#pragma once

// Lets one sync of a source run at a time in this process: a claim is held
// for a run's whole length and a second claim for the same source fails at
// once instead of waiting. Thread-safe.

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace SourceIngestion {

class SourceSyncExclusion : public std::enable_shared_from_this<SourceSyncExclusion> {
public:
    class Claim {
    public:
        Claim(std::shared_ptr<SourceSyncExclusion> owner, std::string sourceUuid)
            : owner_(std::move(owner)), sourceUuid_(std::move(sourceUuid)) {}
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        ~Claim() { owner_->release(sourceUuid_); }

    private:
        std::shared_ptr<SourceSyncExclusion> owner_;
        std::string sourceUuid_;
    };

    // None while another run holds the source.
    std::unique_ptr<Claim> claim(const std::string& sourceUuid) {
        std::lock_guard lock(mutex_);
        if (!running_.insert(sourceUuid).second)
            return nullptr;
        return std::make_unique<Claim>(shared_from_this(), sourceUuid);
    }

private:
    void release(const std::string& sourceUuid) {
        std::lock_guard lock(mutex_);
        running_.erase(sourceUuid);
    }

    std::mutex mutex_;
    std::set<std::string> running_;
};

} // namespace SourceIngestion
