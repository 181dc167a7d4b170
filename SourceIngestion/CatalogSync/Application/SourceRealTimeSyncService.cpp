/*
 * Watches the folder trees of file-based sources and applies their changes as batches while a
 * source is in the connected state. A monitor announces activity, two debounced subscriptions on a
 * serial delivery queue pick it up, updateChanges takes the batch on a global queue, and the
 * scheduler runs applyChanges. A failed batch ends monitoring, puts the source in needSync and
 * asks for a full sync; a tree that cannot be watched whole is handed back to periodic checks. The
 * service must be owned by a shared_ptr, because its callbacks hold weak references to it.
 * Announced and scheduled work is counted so that waitUntilIdle can wait for it.
 */
#include "SourceIngestion/CatalogSync/Application/SourceRealTimeSyncService.h"

#include "Core/FSMonitor/FSEventMonitor.h"
#include "Core/PathHelpers/PathText.h"
#include "Core/TimeTracker/TimeTracker.h"
#include "MessageQueue/Queue/MessageQueue.h"
#include "Persistence/Models/App/FileURL.h"
#include "Platform/FSEvents/FSEventTypes.h"
#include "Platform/Log/Logger.h"
#include "Platform/Reactive/Operators/Sink.h"
#include "Platform/Reactive/Operators/Timing.h"
#include "Shared/Utils/PoolTaskScheduler.h"
#include "Shared/Worker/CommandScheduler.h"
#include "SourceIngestion/CatalogSync/Application/SourceNeedSyncStateService.h"

namespace SourceIngestion {

using Core::FSChangeSet;
using Core::FSMonitor;
using Persistence::Source;
using Platform::LogLevel;

namespace {

const std::string kPrefix = "[SourceRealTimeSyncService] | RealTime | ";

Platform::DispatchTimeInterval seconds(double value) {
    return std::chrono::duration_cast<Platform::DispatchTimeInterval>(std::chrono::duration<double>(value));
}

// Looks at the path lists only; a batch that carries nothing but an event id is empty. A list
// added to FSChangeSet must be added here too, or batches with only that kind of change are
// discarded by updateChanges.
bool isEmpty(const FSChangeSet& b) {
    return b.addedFiles.empty() && b.deletedFiles.empty() && b.touchedFiles.empty() && b.renamedFiles.empty() &&
           b.addedFolders.empty() && b.addedHierarchies.empty() && b.deletedFolders.empty() &&
           b.touchedFolders.empty() && b.renamedFolders.empty();
}

// Clears the folder renames in a copy and tests whether anything is left. One renamed folder alone
// gives true; the same rename together with one touched file gives false.
bool onlyFolderRenames(const FSChangeSet& b) {
    if (b.renamedFolders.empty())
        return false;
    FSChangeSet rest = b;
    rest.renamedFolders.clear();
    return isEmpty(rest);
}

// The first path of the batch by which paths are judged: added before
// deleted before moved before touched, a move by its origin.
std::optional<std::string> firstUsablePath(const FSChangeSet& b) {
    for (const auto* list : {&b.addedFiles, &b.addedFolders, &b.addedHierarchies, &b.deletedFiles})
        if (!list->empty())
            return list->front();
    // The origin is used since a move is judged by where it started.
    for (const auto* moves : {&b.renamedFiles, &b.renamedFolders})
        if (!moves->empty())
            return moves->front().from;
    for (const auto* list : {&b.touchedFiles, &b.touchedFolders})
        if (!list->empty())
            return list->front();
    return std::nullopt;
}

std::string printed(const FSChangeSet& b) {
    using Core::FSMonitorText::list;
    return "addedFiles: " + list(b.addedFiles) + " deletedFiles: " + list(b.deletedFiles) +
           " touchedFiles: " + list(b.touchedFiles) + " renamedFiles: " + list(b.renamedFiles) +
           " addedFolders: " + list(b.addedFolders) + " addedHierarchies: " + list(b.addedHierarchies) +
           " deletedFolders: " + list(b.deletedFolders) + " touchedFolders: " + list(b.touchedFolders) +
           " renamedFolders: " + list(b.renamedFolders);
}

} // namespace

// MARK: Monitor storage

std::shared_ptr<FSMonitor>
SourceRealTimeSyncService::SourceRealTimeMonitorStorage::startMonitor(std::int64_t sourceId,
                                                                      const std::string& rootPath,
                                                                      const MakeMonitor& make) {
    // Held from the lookup to the registration, so two callers cannot both start a monitor for one
    // source. The factory and start() therefore run under this lock.
    std::lock_guard lock(mutex_);
    if (runningMonitors_.count(sourceId)) {
        if (logger_)
            logger_->logMessage(LogLevel::debug, "[SourceRealTimeSyncService] source with id " +
                                                     std::to_string(sourceId) + " is already monitored");
        return nullptr;
    }
    // Null tells the caller only that no new monitor was started: either one is already running or
    // the factory gave none.
    auto monitor = make(rootPath);
    if (!monitor)
        return nullptr;
    monitor->start();
    runningMonitors_[sourceId] = monitor;
    return monitor;
}

// Detaches everything kept for the source under the lock, then cancels the subscriptions after
// releasing it. The local pointer keeps the monitor alive until the method returns, so if this was
// the last reference its destructor also runs without the lock. An unknown id does nothing.
void SourceRealTimeSyncService::SourceRealTimeMonitorStorage::stopMonitor(std::int64_t sourceId) {
    std::shared_ptr<FSMonitor> monitor;
    std::vector<Platform::AnyCancellable> subscriptions;
    {
        std::lock_guard lock(mutex_);
        auto it = runningMonitors_.find(sourceId);
        if (it == runningMonitors_.end())
            return;
        monitor = it->second;
        monitor->stop();
        runningMonitors_.erase(it);
        if (auto c = cancellables_.find(sourceId); c != cancellables_.end()) {
            subscriptions = std::move(c->second);
            cancellables_.erase(c);
        }
        // The path decision belongs to one run of the monitor; the next start decides again from
        // its own first batch.
        shouldStandizePath_.erase(sourceId);
    }
    // Outside the lock: a delivery under way may be waiting for it.
    for (auto& s : subscriptions)
        s.cancel();
}

// Collects several subscriptions per source; stopMonitor cancels them all together.
void SourceRealTimeSyncService::SourceRealTimeMonitorStorage::addCancellable(Platform::AnyCancellable cancellable,
                                                                              std::int64_t sourceId) {
    std::lock_guard lock(mutex_);
    cancellables_[sourceId].push_back(std::move(cancellable));
}

bool SourceRealTimeSyncService::SourceRealTimeMonitorStorage::isRunning(std::int64_t sourceId) const {
    std::lock_guard lock(mutex_);
    return runningMonitors_.count(sourceId) > 0;
}

// Compares the monitor's identity, so it is false for an old monitor once the source has been
// restarted with another.
bool SourceRealTimeSyncService::SourceRealTimeMonitorStorage::holds(std::int64_t sourceId,
                                                                     const std::shared_ptr<FSMonitor>& monitor) const {
    std::lock_guard lock(mutex_);
    auto it = runningMonitors_.find(sourceId);
    return it != runningMonitors_.end() && it->second == monitor;
}

// An empty result means that no monitor is running, which callers must keep apart from false, a
// monitor that misses part of the tree.
std::optional<bool> SourceRealTimeSyncService::SourceRealTimeMonitorStorage::watchesWholeTree(std::int64_t sourceId) const {
    std::lock_guard lock(mutex_);
    auto it = runningMonitors_.find(sourceId);
    if (it == runningMonitors_.end())
        return std::nullopt;
    return it->second->watchesWholeTree();
}

// Empty means not decided yet, as opposed to a decision against standardising.
std::optional<bool>
SourceRealTimeSyncService::SourceRealTimeMonitorStorage::shouldStandardize(std::int64_t sourceId) const {
    std::lock_guard lock(mutex_);
    auto it = shouldStandizePath_.find(sourceId);
    if (it == shouldStandizePath_.end())
        return std::nullopt;
    return it->second;
}

void SourceRealTimeSyncService::SourceRealTimeMonitorStorage::setShouldStandardize(std::int64_t sourceId,
                                                                                    bool value) {
    std::lock_guard lock(mutex_);
    shouldStandizePath_[sourceId] = value;
}

// Returns a copy of the ids, so callers can stop monitors while looping over it; stopMonitor
// erases from the map itself.
std::set<std::int64_t> SourceRealTimeSyncService::SourceRealTimeMonitorStorage::ids() const {
    std::lock_guard lock(mutex_);
    std::set<std::int64_t> out;
    for (const auto& [id, monitor] : runningMonitors_)
        out.insert(id);
    return out;
}

// MARK: Service

SourceRealTimeSyncService::SourceRealTimeSyncService(std::shared_ptr<SourceNeedSyncStateService> stateService,
                                                     std::shared_ptr<Shared::CommandScheduler> commandScheduler,
                                                     std::shared_ptr<Platform::Logger> logger, Actions actions,
                                                     Options options)
    : sourceNeedSyncStateService_(std::move(stateService)), commandScheduler_(std::move(commandScheduler)),
      logger_(std::move(logger)), actions_(std::move(actions)), options_(std::move(options)),
      sourceMonitorStorage_(logger_),
      deliveryQueue_("io.tavik.SourceRealTimeSyncService.delivery", Platform::DispatchQueue::Attributes::serial,
                     options_.clock),
      scheduler_(Shared::PoolTaskScheduler::make(1)) {
    // The default factory copies the two settings instead of capturing the service. Its monitors
    // report events from the moment they start, which is why a source must have been checked
    // shortly before.
    if (!options_.makeMonitor) {
        const double threshold = options_.stabilityThreshold, retry = options_.retryInterval;
        options_.makeMonitor = [threshold, retry](const std::string& root) -> std::shared_ptr<FSMonitor> {
            return Core::FSEventMonitor::make(root, Platform::kFSEventStreamEventIdSinceNow, threshold, retry);
        };
    }
}

std::shared_ptr<SourceRealTimeSyncService>
SourceRealTimeSyncService::make(std::shared_ptr<SourceNeedSyncStateService> stateService,
                                std::shared_ptr<Shared::CommandScheduler> commandScheduler,
                                std::shared_ptr<Platform::Logger> logger, Actions actions, Options options) {
    // Creation goes through a shared_ptr because startMonitor and updateChanges use
    // weak_from_this, which would stay empty for an object owned in another way.
    return std::make_shared<SourceRealTimeSyncService>(std::move(stateService), std::move(commandScheduler),
                                                       std::move(logger), std::move(actions), std::move(options));
}

// Stops the sources of new batches first, then cancels what is still scheduled.
SourceRealTimeSyncService::~SourceRealTimeSyncService() {
    for (auto id : sourceMonitorStorage_.ids())
        sourceMonitorStorage_.stopMonitor(id);
    scheduler_->cancelAll();
}

bool SourceRealTimeSyncService::isMonitored(const Source& source) {
    using Persistence::SourceType;
    return source.type == SourceType::Finder || source.type == SourceType::GooglePhotos ||
           source.type == SourceType::iMovie;
}

// Falls back to the raw text when the URL holds no path. Trailing slashes go, so "/data/photos/"
// becomes "/data/photos", the form used as a prefix in decideStandardization.
std::string SourceRealTimeSyncService::rootPath(const Source& source) {
    auto path = Persistence::FileURL::path(source.url);
    return Core::PathText::removingTrailingSlashes(path ? path->string() : source.url);
}

// Works on a copy and rewrites every path list, including both ends of each move, so that all
// paths of a batch stay comparable with one another. The event id is carried over unchanged.
FSChangeSet SourceRealTimeSyncService::standardized(const FSChangeSet& batch) {
    using Core::PathText::standardizedPath;
    FSChangeSet out = batch;
    for (auto* list : {&out.addedFiles, &out.deletedFiles, &out.touchedFiles, &out.addedFolders,
                       &out.addedHierarchies, &out.deletedFolders, &out.touchedFolders})
        for (auto& path : *list)
            path = standardizedPath(path);
    for (auto* moves : {&out.renamedFiles, &out.renamedFolders})
        for (auto& move : *moves) {
            move.from = standardizedPath(move.from);
            move.to = standardizedPath(move.to);
        }
    return out;
}

// Added hierarchies count as added folders: two folders and one hierarchy give "folders+=3".
// Touched folders are not part of the summary.
std::string SourceRealTimeSyncService::batchCounts(const FSChangeSet& b) {
    return "files+=" + std::to_string(b.addedFiles.size()) + " files-=" + std::to_string(b.deletedFiles.size()) +
           " files~=" + std::to_string(b.touchedFiles.size()) + " fileMoves=" +
           std::to_string(b.renamedFiles.size()) + " folders+=" +
           std::to_string(b.addedFolders.size() + b.addedHierarchies.size()) + " folders-=" +
           std::to_string(b.deletedFolders.size()) + " folderMoves=" + std::to_string(b.renamedFolders.size());
}

// Sources that are not monitored or not ready are passed over, and one failing source does not
// stop the others. Returns true when at least one was connected.
bool SourceRealTimeSyncService::connectSourcesIfPossible(const std::vector<Source>& sources) {
    if (logger_)
        logger_->logMessage(LogLevel::verbose, kPrefix + "connectSourcesIfPossible");
    bool connected = false;
    for (const auto& source : sources) {
        if (!isMonitored(source) || !sourceNeedSyncStateService_->canConnect(source))
            continue;
        if (startMonitor(source)) {
            // Set only after the monitor runs. applyChanges refuses batches of a source that is
            // not connected, so a caller that uses startMonitor directly has to make this change
            // itself.
            sourceNeedSyncStateService_->changeSourceRefreshState(source, SourceRefreshState::connected());
            connected = true;
        }
    }
    return connected;
}

// Starts watching without changing the refresh state. The conditions are tested here as well,
// since this method can be called without connectSourcesIfPossible.
bool SourceRealTimeSyncService::startMonitor(const Source& source) {
    if (!isMonitored(source) || !source.id)
        return false;
    if (!sourceNeedSyncStateService_->canConnect(source))
        return false;
    const auto id = *source.id;
    auto monitor = sourceMonitorStorage_.startMonitor(id, rootPath(source), options_.makeMonitor);
    if (!monitor)
        return false;
    // Anything but a definite true is refused, including the empty value seen when the monitor has
    // been stopped in the meantime.
    if (sourceMonitorStorage_.watchesWholeTree(id) != std::optional<bool>(true)) {
        // A partly watched folder would miss changes: the periodic checks keep it in step instead.
        sourceMonitorStorage_.stopMonitor(id);
        reportWatchLimit(source);
        return false;
    }

    // The subscriptions are kept in the storage that the service owns; strong references in their
    // callbacks would form a cycle and keep the service and monitor alive.
    std::weak_ptr<SourceRealTimeSyncService> weakService = weak_from_this();
    std::weak_ptr<FSMonitor> weakMonitor = monitor;
    auto publisher = monitor->fireChangePublisher();
    // Debouncing waits until no signal has come for the whole window, so a burst of file
    // operations ends up in one batch. This subscription takes whatever has gathered.
    auto slow = publisher.debounce(seconds(options_.slowWindow), deliveryQueue_)
                    .sink([weakService, weakMonitor, source](const std::uint64_t&) {
                        // Counted before the hand-over to the global queue, so waitUntilIdle
                        // cannot see zero while the block is waiting to run.
                        if (auto service = weakService.lock())
                            service->beginWork();
                        // The work leaves the delivery queue, keeping it free for further signals
                        // and for the updates that changeSyncingIds runs on it.
                        Platform::DispatchQueue::global().async([weakService, weakMonitor, source] {
                            auto service = weakService.lock();
                            if (!service)
                                return;
                            if (auto monitor = weakMonitor.lock())
                                service->updateChanges(monitor, source);
                            // Pairs with the beginWork above and must run even when the monitor is
                            // gone, or the count never returns to zero.
                            service->endWork();
                        });
                    });
    // A second window with its own delay that acts only on batches made up entirely of folder
    // renames.
    auto fast = publisher.debounce(seconds(options_.fastWindow), deliveryQueue_)
                    .sink([weakService, weakMonitor, source](const std::uint64_t&) {
                        if (auto service = weakService.lock())
                            service->beginWork();
                        Platform::DispatchQueue::global().async([weakService, weakMonitor, source] {
                            auto service = weakService.lock();
                            if (!service)
                                return;
                            auto monitor = weakMonitor.lock();
                            // Peeking leaves the changes in the monitor, so a mixed batch stays
                            // whole for the slow window. If this window takes the batch, the slow
                            // one finds nothing and returns early.
                            if (monitor && onlyFolderRenames(monitor->peekAllChanges()))
                                service->updateChanges(monitor, source);
                            service->endWork();
                        });
                    });
    // Tied to the source id so that stopMonitor can cancel both; without being stored, the
    // subscriptions would end with this method.
    sourceMonitorStorage_.addCancellable(std::move(slow), id);
    sourceMonitorStorage_.addCancellable(std::move(fast), id);
    if (logger_)
        logger_->logMessage(LogLevel::info, kPrefix + "Start to monitor: '" + source.name + "'");
    return true;
}

// Returns true for any source with an id, whether or not a monitor was running, and does not
// change the refresh state.
bool SourceRealTimeSyncService::stopMonitor(const Source& source) {
    if (!source.id)
        return false;
    sourceMonitorStorage_.stopMonitor(*source.id);
    if (logger_)
        logger_->logMessage(LogLevel::info, kPrefix + "Stop to monitor: '" + source.name + "'");
    return true;
}

// Stops monitoring and takes each source out of connected, which also makes applyChanges refuse
// batches still waiting for it. Returns true if at least one source qualified, even if it was not
// being watched.
bool SourceRealTimeSyncService::disconnectSources(const std::vector<Source>& sources) {
    bool handled = false;
    for (const auto& source : sources) {
        if (!isMonitored(source) || !source.id)
            continue;
        stopMonitor(source);
        // Requesting noChange probes the location, so this can block up to the online time-out and
        // may end in the moved state instead.
        sourceNeedSyncStateService_->changeSourceRefreshState(source, SourceRefreshState::noChange());
        handled = true;
    }
    return handled;
}

// Needs no separate state change: setOnlineStatus itself turns a connected source into noChange,
// and does so without probing a location already known to be gone.
bool SourceRealTimeSyncService::markSourceOffline(const Source& source) {
    if (source.id && sourceMonitorStorage_.isRunning(*source.id))
        stopMonitor(source);
    return sourceNeedSyncStateService_->setOnlineStatus(source, false);
}

// Reads, changes and republishes the set on the delivery queue, so that concurrent changes from
// different sources do not overwrite each other. Capturing `change` by reference works because
// sync returns only after the block has run.
void SourceRealTimeSyncService::changeSyncingIds(const std::function<void(std::set<std::int64_t>&)>& change) {
    auto apply = [this, &change] {
        auto ids = syncingSourceIds_.value();
        change(ids);
        syncingSourceIds_.send(ids);
    };
    // A synchronous call from the serial queue onto itself would wait for itself forever.
    if (deliveryQueue_.isCurrent())
        apply();
    else
        deliveryQueue_.sync(apply);
}

// Decides once per monitor run whether reported paths must be standardised, by checking whether
// the first one begins with the source's root. The answer is cached, so later batches are treated
// alike.
bool SourceRealTimeSyncService::decideStandardization(const Source& source, const FSChangeSet& batch) {
    if (!source.id)
        return false;
    if (auto cached = sourceMonitorStorage_.shouldStandardize(*source.id))
        return *cached;
    auto first = firstUsablePath(batch);
    // Without a path to judge by, nothing is cached and the next batch decides.
    if (!first)
        return false;
    const auto root = rootPath(source);
    // With the root "/data/photos", the path "/data/photos/a.jpg" matches and is left alone, while
    // "/mnt/../data/photos/a.jpg" differs and turns standardising on. A path shorter than the root
    // also counts as different.
    const bool decision = first->compare(0, root.size(), root) != 0;
    sourceMonitorStorage_.setShouldStandardize(*source.id, decision);
    return decision;
}

// Takes the collected changes from the monitor and schedules them for application. Both windows
// call it, so it must cope with finding nothing left.
void SourceRealTimeSyncService::updateChanges(const std::shared_ptr<FSMonitor>& fsMonitor, const Source& source) {
    if (!fsMonitor)
        return;
    const auto& name = source.name;
    if (logger_)
        logger_->logMessage(LogLevel::verbose, kPrefix + "Checking Changes for '" + name + "'");
    if (!fsMonitor->hasChanged()) {
        if (logger_ && logger_->shouldLog(LogLevel::verbose))
            logger_->logMessage(LogLevel::verbose, kPrefix + "No Changes for '" + name + "': " +
                                                       fsMonitor->getAllChangesAsText());
        return;
    }
    // Reading and clearing in one call gives the batch to a single caller. From here on the
    // monitor no longer holds these changes.
    auto batch = fsMonitor->getAllChangesAndClear();
    // Both windows can pass the hasChanged test before either takes the batch; the later one stops
    // here.
    if (isEmpty(batch)) {
        if (logger_)
            logger_->logMessage(LogLevel::verbose,
                                kPrefix + "empty batch for '" + name + "', already consumed by the other window");
        return;
    }
    if (source.id)
        changeSyncingIds([&](std::set<std::int64_t>& ids) { ids.insert(*source.id); });
    if (decideStandardization(source, batch))
        batch = standardized(batch);
    // The full path lists are built only if the level is logged, since a large batch makes a long
    // text.
    if (logger_)
        logger_->logLazy(LogLevel::debug,
                         [&] { return kPrefix + "Receive Changes for '" + name + "' : " + printed(batch); });
    // A second count for the scheduled task, taken before the delivering block gives up its own.
    // The total goes from 1 to 2 and back to 1, so waitUntilIdle sees no gap between the two
    // stages.
    beginWork();
    std::weak_ptr<SourceRealTimeSyncService> weak = weak_from_this();
    // The source and batch are captured by value because the task may run after this call has
    // returned. The weak reference lets the service be destroyed while tasks are waiting.
    scheduler_->schedule(kPrefix + "Apply change for " + std::to_string(batch.lastFsId),
                         [weak, source, batch](const Platform::CancellationToken&) {
                             if (auto self = weak.lock()) {
                                 self->applyChanges(source, batch);
                                 self->endWork();
                             }
                         });
    if (source.id)
        changeSyncingIds([&](std::set<std::int64_t>& ids) { ids.erase(*source.id); });
}

void SourceRealTimeSyncService::applyChanges(const Source& source, const FSChangeSet& batch) {
    const auto& name = source.name;
    auto state = sourceNeedSyncStateService_->sourceState(source.id);
    // Tested when the task runs, not when it is scheduled, because the source may have been
    // disconnected in between. After a failed batch this turns away the ones queued behind it,
    // whose changes are left to the requested sync.
    if (!state || state->sourceRefreshState.caseType() != SourceRefreshState::Case::connected) {
        if (logger_)
            logger_->logMessage(LogLevel::error,
                                kPrefix + "can't apply changes for source '" + name + "', Source isn't connected.");
        return;
    }
    const auto fsId = std::to_string(batch.lastFsId);
    Core::TimeTracker tracker("SourceRealTimeSyncService | RealTime | execution Apply change for " + fsId);
    tracker.start();
    // A steady clock keeps the measured time right if the system clock is adjusted meanwhile.
    const auto start = std::chrono::steady_clock::now();
    RealTimeBatchOutcome outcome;
    // Without this action the default outcome stands. An exception derived from std::exception
    // becomes a failed outcome, so it is handled like a failure that the action reports itself.
    if (actions_.applyBatch) {
        try {
            outcome = actions_.applyBatch(source, batch);
        } catch (const std::exception& e) {
            outcome.kind = RealTimeBatchOutcome::Kind::failed;
            outcome.sourceName = name;
            outcome.error = e.what();
        }
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // Stays "skipped" for any outcome that is neither ok nor failed.
    std::string outcomeText = "skipped";
    if (outcome.kind == RealTimeBatchOutcome::Kind::ok)
        outcomeText = "ok";
    else if (outcome.kind == RealTimeBatchOutcome::Kind::failed)
        outcomeText = "failed(" + outcome.error + ")";
    if (logger_)
        logger_->logMessage(LogLevel::info, kPrefix + "batch=" + fsId + " source='" + name + "' " +
                                                batchCounts(batch) + " | " + std::to_string(ms) + " ms | " +
                                                outcomeText);
    if (outcome.kind == RealTimeBatchOutcome::Kind::failed) {
        if (logger_)
            logger_->logMessage(LogLevel::error, kPrefix + "an error occurs during sync for source '" +
                                                     (outcome.sourceName.empty() ? name : outcome.sourceName) +
                                                     "': " + outcome.error);
        // The order matters: disconnectSources leaves the source in noChange, so needSync has to
        // be set after it or it would be overwritten. The sync is requested last, when the monitor
        // is stopped and the state already says why.
        disconnectSources({source});
        sourceNeedSyncStateService_->changeSourceRefreshState(source, SourceRefreshState::needSync());
        scheduleSelfHealingSync(source);
    } else if (source.id && sourceMonitorStorage_.watchesWholeTree(*source.id) == std::optional<bool>(false)) {
        // Folders added since the start went beyond the watch limit.
        reportWatchLimit(source);
        // Leaving connected is what brings the periodic checks back, because
        // shouldComputeIncrementalChange returns false for a connected source. An empty answer
        // from watchesWholeTree, meaning no monitor, does not lead here.
        disconnectSources({source});
    }
    tracker.stop();
    tracker.logDuration(LogLevel::debug, std::nullopt);
}

// Warns once in the lifetime of the service, naming only the first source affected. The flag is
// tested and set under the lock, so sources hitting the limit at the same moment still give one
// warning, and the logging happens outside it.
void SourceRealTimeSyncService::reportWatchLimit(const Source& source) {
    {
        std::lock_guard lock(watchLimitMutex_);
        if (watchLimitReported_)
            return;
        watchLimitReported_ = true;
    }
    if (logger_)
        logger_->logMessage(LogLevel::warning,
                            kPrefix + "'" + source.name +
                                "' cannot be watched whole: the inotify watch limit (fs.inotify.max_user_watches) "
                                "is reached; folder sources are kept in step by periodic checks instead");
}

// Asks the message queue whether an ingestion for this source is under way, matching on its
// internal uuid.
bool SourceRealTimeSyncService::hasActiveIngestionSession(const Source& source) {
    try {
        // Thrown into the handler below, so a missing queue is treated like a failed query.
        if (!commandScheduler_ || !commandScheduler_->messageQueue())
            throw std::runtime_error("no message queue");
        return !commandScheduler_->messageQueue()->activeSessions(actions_.ingestionMessageNames,
                                                                  source.internalUuid()).empty();
    } catch (const std::exception& e) {
        if (logger_)
            logger_->logMessage(LogLevel::error,
                                kPrefix + "cannot check active sessions for '" + source.name + "': " + e.what());
        // When the answer cannot be had, a session is assumed to be active: scheduling is then
        // skipped instead of risking a second ingestion beside a running one.
        return true;
    }
}

// Requests one full sync after a failed batch, unless an ingestion is active. If it is skipped or
// cannot be scheduled, the source simply remains in needSync; the errors caught here are logged
// and do not reach applyChanges.
void SourceRealTimeSyncService::scheduleSelfHealingSync(const Source& source) {
    const auto& name = source.name;
    if (hasActiveIngestionSession(source)) {
        if (logger_)
            logger_->logMessage(LogLevel::info,
                                kPrefix + "'" + name + "' stays in needSync: an ingestion is already running");
        return;
    }
    try {
        if (!actions_.scheduleSync)
            throw std::runtime_error("no sync can be scheduled");
        actions_.scheduleSync(source);
        if (logger_)
            logger_->logMessage(LogLevel::info, kPrefix + "scheduled a self-healing sync for '" + name + "'");
    } catch (const std::exception& e) {
        if (logger_)
            logger_->logMessage(LogLevel::error,
                                kPrefix + "could not schedule a self-healing sync for '" + name + "': " + e.what());
    }
}

std::set<std::int64_t> SourceRealTimeSyncService::monitoredSourceIds() const {
    return sourceMonitorStorage_.ids();
}

// Each call needs exactly one matching endWork. The count covers delivery blocks and scheduled
// batches.
void SourceRealTimeSyncService::beginWork() {
    std::lock_guard lock(pendingMutex_);
    ++pendingWork_;
}

void SourceRealTimeSyncService::endWork() {
    std::lock_guard lock(pendingMutex_);
    --pendingWork_;
    // Wakes the waiters on every decrement; they test for zero themselves.
    pendingChanged_.notify_all();
}

// Waits until no counted work is left and returns false if the time-out comes first. Signals still
// inside a debounce window are not counted yet, so they do not hold it up.
bool SourceRealTimeSyncService::waitUntilIdle(std::chrono::milliseconds timeout) {
    // Deliveries already due reach the queue first.
    if (!deliveryQueue_.isCurrent())
        deliveryQueue_.sync([] {});
    std::unique_lock lock(pendingMutex_);
    // The condition is tested before waiting, so an idle service returns true at once, and again
    // after each wake-up.
    return pendingChanged_.wait_for(lock, timeout, [this] { return pendingWork_ == 0; });
}

// Stops the monitors but leaves the refresh states as they are, unlike disconnectSources; batches
// already scheduled are not cancelled either.
void SourceRealTimeSyncService::stopAll() {
    for (auto id : sourceMonitorStorage_.ids())
        sourceMonitorStorage_.stopMonitor(id);
}

} // namespace SourceIngestion
