#pragma once

// The one keeper of every source's refresh state while the application runs,
// and of the online check of source locations. Every operation is safe from
// any thread and never fails; states live behind one lock, and probing the
// disk (bookmark resolution, file existence) runs on the global dispatch
// queue with a time-out, so a dead network mount cannot stall the store or
// its caller.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Persistence/Models/App/Source/Source.h"
#include "Platform/Foundation/Data.h"
#include "SourceIngestion/CatalogSync/Application/SourceRefreshState.h"

namespace Platform {
class Logger;
}

namespace SourceIngestion {

class SourceIngestionModuleConfig;

// Resolves bookmark data into a file URL text without mounting volumes;
// throws when it cannot.
using SourceNeedSyncStateBookmarkResolver = std::function<std::string(const Platform::Data&)>;

struct SourceNeedSyncStateOptions {
    // Seconds after a confirmed noChange during which monitoring may attach.
    double connectDelay = 2.0;
    // Past this the location counts as unreachable.
    std::chrono::milliseconds onlineCheckTimeout{10000};
    std::function<Platform::Date()> now;
    SourceNeedSyncStateBookmarkResolver resolveBookmark;
    std::function<bool(const std::filesystem::path&)> fileExists;
};

class SourceNeedSyncStateService {
public:
    using SourceId = std::optional<std::int64_t>;
    using States = std::map<SourceId, SourceState>;

    struct OnlineStatus {
        std::optional<bool> isOnline;
        // The file URL the bookmark now resolves to, when not the recorded one.
        std::optional<std::string> movedToUrl;
    };

    using BookmarkResolver = SourceNeedSyncStateBookmarkResolver;
    using Options = SourceNeedSyncStateOptions;

    SourceNeedSyncStateService(std::shared_ptr<Platform::Logger> logger,
                               std::shared_ptr<const SourceIngestionModuleConfig> config, Options options = {});

    bool shouldComputeIncrementalChange(const Persistence::Source& source);
    bool initializeSourceStates(const std::vector<Persistence::Source>& sources);
    bool initializeSourceStateIfNeeded(const Persistence::Source& source);
    std::optional<SourceState> sourceState(SourceId sourceId) const;
    void removeSourceState(SourceId sourceId);
    bool changeSourceRefreshState(const Persistence::Source& source, const SourceRefreshState& to);
    std::optional<bool> refreshOnlineStatus(const Persistence::Source& source);
    bool isSourceAvailable(const Persistence::Source& source);
    bool setOnlineStatus(const Persistence::Source& source, bool isOnline);
    States allSourceStates() const;
    std::optional<bool> isOnline(const Persistence::Source& source) const;
    void setInAutomaticSyncing(bool value);
    bool isInAutomaticSyncing() const;
    bool canConnect(const Persistence::Source& source) const;
    bool setBusy(const Persistence::Source& source, bool isBusy);
    bool markSyncNeededDuringSync(const Persistence::Source& source);
    bool setSyncing(const Persistence::Source& source);
    bool setCheckResult(const Persistence::Source& source, bool isUpToDate);
    bool setConnected(const Persistence::Source& source);
    bool setNoChange(const Persistence::Source& source);
    void initializeSourceState(const Persistence::Source& source);

    // The online check: where the source is, whether it is reachable.
    OnlineStatus processOnlineStatus(const Persistence::Source& source) const;

    // The default resolver: bookmark data holds the path, which must exist.
    static std::string resolvePathBookmark(const Platform::Data& data);

private:
    // The serialised store of the states.
    class SourceStateStorage {
    public:
        explicit SourceStateStorage(SourceNeedSyncStateService& owner) : owner_(owner) {}
        bool changeSourceRefreshState(const Persistence::Source& source, const SourceRefreshState& to);
        bool markSyncNeededIfSyncing(SourceId sourceId);
        std::optional<SourceState> state(SourceId sourceId) const;
        void store(const Persistence::Source& source, const SourceState& state);
        void remove(SourceId sourceId);
        States all() const;
        void setInAutomaticSyncing(bool value);
        bool inAutomaticSyncing() const;

    private:
        SourceNeedSyncStateService& owner_;
        mutable std::mutex mutex_;
        States sourceStates_;
        bool inAutomaticSyncing_ = false;
    };

    void logChangeRequest(const Persistence::Source& source, const SourceRefreshState& to) const;
    void logDebug(const std::string& text) const;
    Platform::Date now() const;

    std::shared_ptr<Platform::Logger> logger_;
    std::shared_ptr<const SourceIngestionModuleConfig> config_;
    Options options_;
    SourceStateStorage storage_;
};

} // namespace SourceIngestion
