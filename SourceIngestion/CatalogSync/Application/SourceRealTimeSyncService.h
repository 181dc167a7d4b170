#pragma once

// Keeps folder sources in step with the disk while the application runs:
// one file-system monitor per connected source, whose settled changes are
// taken as one batch after a quiet period and applied at once, outside the
// message queue.
//
// Threads: monitors, their subscriptions and the path decision live behind
// one lock (the monitor storage); the debounced notifications are delivered
// on the service's own serial queue (the delivery queue), where the set of
// sources being synced is also kept; each delivery takes its batch on the
// global queue; batches of all sources are applied one at a time by a pool
// of one. Every operation may be called from any thread and never throws.
// Work still queued when the service is released does nothing.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Core/FSMonitor/FSMonitor.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Reactive/AnyCancellable.h"
#include "Platform/Reactive/CurrentValueSubject.h"

namespace Platform {
class Logger;
}
namespace Shared {
class CommandHandlerFactory;
class CommandScheduler;
class PoolTaskScheduler;
} // namespace Shared

namespace SourceIngestion {

class SourceNeedSyncStateService;

// What applying one batch came to.
struct RealTimeBatchOutcome {
    enum class Kind { skipped, ok, failed };
    Kind kind = Kind::skipped;
    // For a failure: the failure event's source name and error text.
    std::string sourceName;
    std::string error;
};

// The two things the service asks of the command pipeline.
struct SourceRealTimeSyncActions {
    // Runs the apply saga for one batch in process and waits for it.
    std::function<RealTimeBatchOutcome(const Persistence::Source&, const Core::FSChangeSet&)> applyBatch;
    // Queues a full synchronisation of the source; throws when it cannot.
    std::function<void(const Persistence::Source&)> scheduleSync;
    // Queued-message names of the ingestions that make a self-healing sync
    // unnecessary.
    std::set<std::string> ingestionMessageNames;
};

struct SourceRealTimeSyncOptions {
    // The clock of the quiet windows (a manual clock in tests).
    std::shared_ptr<Platform::Clock> clock;
    double slowWindow = 3.0;
    double fastWindow = 0.4;
    double stabilityThreshold = 2.0;
    double retryInterval = 0.8;
    // Makes the monitor of a root folder; the default watches it with inotify.
    std::function<std::shared_ptr<Core::FSMonitor>(const std::string& rootPath)> makeMonitor;
};

class SourceRealTimeSyncService : public std::enable_shared_from_this<SourceRealTimeSyncService> {
public:
    using Options = SourceRealTimeSyncOptions;
    using Actions = SourceRealTimeSyncActions;

    static std::shared_ptr<SourceRealTimeSyncService>
    make(std::shared_ptr<SourceNeedSyncStateService> sourceNeedSyncStateService,
         std::shared_ptr<Shared::CommandScheduler> commandScheduler, std::shared_ptr<Platform::Logger> logger,
         Actions actions, Options options = {});
    ~SourceRealTimeSyncService();
    SourceRealTimeSyncService(const SourceRealTimeSyncService&) = delete;
    SourceRealTimeSyncService& operator=(const SourceRealTimeSyncService&) = delete;

    // Sources of the types Finder, GooglePhotos and iMovie.
    static bool isMonitored(const Persistence::Source& source);

    bool connectSourcesIfPossible(const std::vector<Persistence::Source>& sources);
    bool disconnectSources(const std::vector<Persistence::Source>& sources);
    bool markSourceOffline(const Persistence::Source& source);
    bool startMonitor(const Persistence::Source& source);
    bool stopMonitor(const Persistence::Source& source);
    void updateChanges(const std::shared_ptr<Core::FSMonitor>& fsMonitor, const Persistence::Source& source);
    void scheduleSelfHealingSync(const Persistence::Source& source);
    bool hasActiveIngestionSession(const Persistence::Source& source);

    // Ids of the sources whose batch is being handed to the apply pool;
    // changed on the delivery queue.
    Platform::CurrentValueSubject<std::set<std::int64_t>> syncingSourceIds() const { return syncingSourceIds_; }
    // Ids of the sources watched now.
    std::set<std::int64_t> monitoredSourceIds() const;
    // Blocks until the deliveries due so far have run and their batches have
    // been applied (tests, shutdown).
    bool waitUntilIdle(std::chrono::milliseconds timeout);
    // Stops every monitor without changing any refresh state (shutdown).
    void stopAll();

    // The path of the source's folder as the monitor reports paths under it.
    static std::string rootPath(const Persistence::Source& source);
    // Every path of the batch, both ends of moves included, standardised.
    static Core::FSChangeSet standardized(const Core::FSChangeSet& batch);
    // The batch line's counts: "files+=… files-=… … folderMoves=…".
    static std::string batchCounts(const Core::FSChangeSet& batch);

    SourceRealTimeSyncService(std::shared_ptr<SourceNeedSyncStateService> sourceNeedSyncStateService,
                              std::shared_ptr<Shared::CommandScheduler> commandScheduler,
                              std::shared_ptr<Platform::Logger> logger, Actions actions, Options options);

private:
    // The monitors, their subscriptions and path decisions by source id.
    class SourceRealTimeMonitorStorage {
    public:
        explicit SourceRealTimeMonitorStorage(std::shared_ptr<Platform::Logger> logger) : logger_(std::move(logger)) {}
        using MakeMonitor = std::function<std::shared_ptr<Core::FSMonitor>(const std::string&)>;
        std::shared_ptr<Core::FSMonitor> startMonitor(std::int64_t sourceId, const std::string& rootPath,
                                                      const MakeMonitor& make);
        void stopMonitor(std::int64_t sourceId);
        void addCancellable(Platform::AnyCancellable cancellable, std::int64_t sourceId);
        bool isRunning(std::int64_t sourceId) const;
        // The monitor of the id when it is still this one.
        bool holds(std::int64_t sourceId, const std::shared_ptr<Core::FSMonitor>& monitor) const;
        std::optional<bool> shouldStandardize(std::int64_t sourceId) const;
        void setShouldStandardize(std::int64_t sourceId, bool value);
        std::optional<bool> watchesWholeTree(std::int64_t sourceId) const;
        std::set<std::int64_t> ids() const;

    private:
        std::shared_ptr<Platform::Logger> logger_;
        mutable std::mutex mutex_;
        std::map<std::int64_t, std::shared_ptr<Core::FSMonitor>> runningMonitors_;
        std::map<std::int64_t, std::vector<Platform::AnyCancellable>> cancellables_;
        std::map<std::int64_t, bool> shouldStandizePath_;
    };

    void applyChanges(const Persistence::Source& source, const Core::FSChangeSet& batch);
    bool decideStandardization(const Persistence::Source& source, const Core::FSChangeSet& batch);
    void changeSyncingIds(const std::function<void(std::set<std::int64_t>&)>& change);
    void reportWatchLimit(const Persistence::Source& source);
    void beginWork();
    void endWork();

    std::shared_ptr<SourceNeedSyncStateService> sourceNeedSyncStateService_;
    std::shared_ptr<Shared::CommandScheduler> commandScheduler_;
    std::shared_ptr<Platform::Logger> logger_;
    Actions actions_;
    Options options_;
    SourceRealTimeMonitorStorage sourceMonitorStorage_;
    Platform::DispatchQueue deliveryQueue_;
    Platform::CurrentValueSubject<std::set<std::int64_t>> syncingSourceIds_{{}};
    std::shared_ptr<Shared::PoolTaskScheduler> scheduler_;
    std::mutex watchLimitMutex_;
    bool watchLimitReported_ = false;
    std::mutex pendingMutex_;
    std::condition_variable pendingChanged_;
    // Deliveries and batches under way.
    std::int64_t pendingWork_ = 0;
};

} // namespace SourceIngestion
