/*
 * Watches a directory tree and records changes once the files involved have stopped growing. Raw
 * events enter through ingest, are filtered and paired into composite events, and then wait in
 * scheduleStabilityCheck until runCheck finds the path ready. handle then updates the change sets
 * and signals subscribers. The pending maps, the last event id and the change sets are shared
 * state without a lock, so work on them belongs on the serial monitorQueue_. Create the monitor
 * with make, then call start; stop discards the checks still waiting.
 */
#include "Core/FSMonitor/FSEventMonitor.h"

#include <charconv>
#include <fstream>
#include <sys/stat.h>

#include "Core/PathHelpers/PathText.h"
#include "Core/TavikCore/TavikCoreModule.h"

namespace Core {
using namespace FSEventMonitorTypes;

namespace {

void verbose(const std::string& text) {
    coreLogger()->logMessage(Platform::LogLevel::verbose, text);
}

bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Gives the shortest decimal text that reads back as the same double, so 0.5 is logged as 0.5 and
// not as 0.500000.
std::string shortest(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace

// Creates no event stream; make adds it. The queue is built from clock_, so clock_ must be
// declared before monitorQueue_ in the class. Sharing one clock keeps the delays of the queue in
// step with now().
FSEventMonitor::FSEventMonitor(const std::string& pathToWatch, double stabilityThreshold,
                               double retryInterval, std::shared_ptr<Platform::Clock> clock)
    : pathToWatch_(pathToWatch), stabilityThreshold_(stabilityThreshold), retryInterval_(retryInterval),
      clock_(clock ? clock : Platform::Clock::standard()),
      monitorQueue_("io.tavik.FSMonitor.syncQueue", Platform::DispatchQueue::Attributes::serial, clock_) {}

std::shared_ptr<FSEventMonitor> FSEventMonitor::make(const std::string& pathToWatch, std::uint64_t sinceEvent,
                                                     double stabilityThreshold, double retryInterval,
                                                     std::shared_ptr<Platform::Clock> clock) {
    auto monitor =
        std::make_shared<FSEventMonitor>(pathToWatch, stabilityThreshold, retryInterval, std::move(clock));
    // The monitor owns the stream and the stream owns this callback, so a strong pointer here
    // would form a cycle and the monitor would never be destroyed.
    std::weak_ptr<FSEventMonitor> weak = monitor;
    monitor->eventStream_ = std::make_unique<Platform::FSEventStream>(
        std::vector<std::filesystem::path>{pathToWatch},
        [weak](const std::vector<Platform::FSEvent>& events) {
            auto self = weak.lock();
            if (!self)
                return;
            std::vector<RawEvent> raw;
            raw.reserve(events.size());
            for (const auto& e : events)
                raw.push_back(RawEvent{e.path, e.flags, e.id});
            self->ingest(std::move(raw));
        },
        sinceEvent, 0.0,
        Platform::FSEventStreamCreateFlag::useCFTypes | Platform::FSEventStreamCreateFlag::fileEvents);
    // Delivers the callbacks on the monitor's own queue, where ingest can handle the batch
    // directly. It is set before start so that this holds from the first event.
    monitor->eventStream_->setDispatchQueue(monitor->monitorQueue_);
    return monitor;
}

FSEventMonitor::~FSEventMonitor() {
    if (eventStream_)
        eventStream_->invalidate();
}

void FSEventMonitor::start() {
    if (eventStream_)
        eventStream_->start();
}

// Ends watching for good: the stream is released, so a later start does nothing. Changes already
// recorded stay available to the getters.
void FSEventMonitor::stop() {
    if (eventStream_) {
        eventStream_->stop();
        eventStream_->invalidate();
        eventStream_.reset();
    }
    std::weak_ptr<FSEventMonitor> weak = weak_from_this();
    // The maps belong to the queue, so they are cleared there, after the jobs queued earlier. The
    // weak pointer lets the monitor go away before this job runs.
    monitorQueue_.async([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        for (auto& [path, item] : self->pendingWorkItems_)
            item.cancel();
        self->pendingWorkItems_.clear();
        self->pendingEvents_.clear();
        self->lastKnownSizes_.clear();
        self->unreadyCounts_.clear();
    });
}

// False before start, after stop, and when the stream has reached its watch limit and may
// therefore miss parts of the tree.
bool FSEventMonitor::watchesWholeTree() const {
    return eventStream_ && eventStream_->isRunning() && !eventStream_->watchLimitReached();
}

// Seconds as a double, the same unit as stabilityThreshold_; only differences between two readings
// are used.
double FSEventMonitor::now() const {
    return std::chrono::duration<double>(clock_->now().time_since_epoch()).count();
}

// May be called from other threads. The queued job holds a shared pointer, so the monitor must
// already be owned by a shared_ptr.
void FSEventMonitor::ingest(std::vector<RawEvent> events) {
    if (monitorQueue_.isCurrent()) {
        handleRawEvents(events);
        return;
    }
    auto self = shared_from_this();
    monitorQueue_.async([self, events = std::move(events)] { self->handleRawEvents(events); });
}

void FSEventMonitor::handleRawEvents(const std::vector<RawEvent>& events) {
    verbose("FSMonitor | Event | Process " + std::to_string(events.size()) + " events");
    std::vector<RawEvent> kept;
    for (const auto& e : events) {
        // Drops events already seen. The id advances inside the loop, so a repeated or
        // out-of-order id within the same batch is dropped as well.
        if (e.id <= lastEventId_)
            continue;
        auto name = std::filesystem::path(e.path).filename().string();
        // Skips hidden items by their last path component, without advancing lastEventId_. This
        // also affects pairing: if .tmp (id 10) is renamed to a.txt (id 11), only the second event
        // is kept, and it can become a MoveIn but not a Rename.
        if (!name.empty() && name[0] == '.')
            continue;
        verbose("FSMonitor | Event | Flag=" + std::to_string(e.flags) + " for event " + std::to_string(e.id) +
                " on path:" + e.path);
        kept.push_back(e);
        lastEventId_ = e.id;
    }
    auto self = shared_from_this();
    for (const auto& composite : composeEvents(kept)) {
        auto flags = composite.flags();
        Handler handler;
        // The file flag wins if both are set. Events with neither flag, such as those marked only
        // as a symlink, are not tracked.
        if (flags & Flags::itemIsFile)
            handler = Handler::file;
        else if (flags & Flags::itemIsDir)
            handler = Handler::folder;
        else
            continue;
        monitorQueue_.async([self, composite, handler] { self->scheduleStabilityCheck(composite, handler); });
    }
}

// Pairs the two halves of a rename and classifies the events left over. It asks the disk for the
// current state, so the result depends on when it runs as well as on the flags.
std::vector<FSEventMonitor::CompositeEvent>
FSEventMonitor::composeEvents(const std::vector<RawEvent>& events) const {
    std::vector<CompositeEvent> out;
    std::size_t i = 0;
    while (i < events.size()) {
        const auto& e = events[i];
        if (!(e.flags & Flags::itemRenamed)) {
            out.push_back({Other{e}});
            ++i;
            continue;
        }
        if (i + 1 < events.size()) {
            const auto& n = events[i + 1];
            bool sameKind = ((e.flags & Flags::itemIsFile) && (n.flags & Flags::itemIsFile)) ||
                            ((e.flags & Flags::itemIsDir) && (n.flags & Flags::itemIsDir));
            // Two halves belong together only if their ids are consecutive, they are of the same
            // kind, the first path is gone and the second exists. For example, /w/a with id 41 and
            // /w/b with id 42 become one Rename. Position in the list is not enough, since
            // filtering may have removed events between them.
            if (n.id == e.id + 1 && (n.flags & Flags::itemRenamed) && sameKind && !exists(e.path) &&
                exists(n.path)) {
                out.push_back({Rename{e.path, n.path, e.flags}});
                // Both halves are used up; stepping by one would report the new path a second time
                // as a MoveIn.
                i += 2;
                continue;
            }
        }
        // A single renamed event means the other side was outside the watched tree or filtered
        // out. Whether the path still exists tells leaving from arriving.
        if ((e.flags & Flags::itemRemoved) || !exists(e.path))
            out.push_back({MoveOut{e.path, e.flags}});
        else if ((e.flags & Flags::itemModified) && (e.flags & Flags::metadata))
            out.push_back({Other{e}});
        else
            out.push_back({MoveIn{e.path, e.flags}});
        ++i;
    }
    return out;
}

// Keeps at most one waiting check per key. A new event for the same key replaces the waiting one
// and restarts the delay, so a burst of writes leads to one check after it calms down.
void FSEventMonitor::scheduleStabilityCheck(const CompositeEvent& incoming, Handler handler,
                                            std::size_t unreadyChecks) {
    CompositeEvent event = incoming;
    std::string key = event.key();
    // Item flags of a path accumulate until its event is handled, so a file
    // created and then written is still seen as created.
    if (auto pending = pendingEvents_.find(key); pending != pendingEvents_.end()) {
        auto* now = std::get_if<Other>(&event.value);
        auto* before = std::get_if<Other>(&pending->second.value);
        // Merging applies only when both are Other. Created (0x10100) followed by modified
        // (0x11000) gives 0x11100; an event of another kind simply replaces the waiting one.
        if (now && before)
            now->event.flags |= before->event.flags;
    }
    pendingEvents_.insert_or_assign(key, event);
    bool metadataMark = false, createdMark = false;
    if (auto* other = std::get_if<Other>(&event.value)) {
        metadataMark = other->event.flags & Flags::metadata;
        createdMark = other->event.flags & Flags::itemCreated;
    }
    // Without this cancel, the older check would still fire and could handle the event with
    // outdated flags.
    if (auto it = pendingWorkItems_.find(key); it != pendingWorkItems_.end())
        it->second.cancel();
    auto self = shared_from_this();
    // The item holds the monitor strongly, so the monitor stays alive while a check is waiting.
    Platform::DispatchWorkItem item([self, key, metadataMark, createdMark, event, handler, unreadyChecks] {
        self->runCheck(key, metadataMark, createdMark, event, handler, unreadyChecks);
    });
    pendingWorkItems_.insert_or_assign(key, item);
    monitorQueue_.asyncAfter(clock_->now() + std::chrono::duration_cast<Platform::DispatchTimeInterval>(
                                                 std::chrono::duration<double>(retryInterval_)),
                             item);
}

void FSEventMonitor::runCheck(const std::string& key, bool metadataMark, bool createdMark,
                              const CompositeEvent& event, Handler handler, std::size_t unreadyChecks) {
    // A pure metadata change does not alter the content, so there is no size to wait for. A newly
    // created file still has to settle, even if its metadata changed too.
    if (!(metadataMark && !createdMark)) {
        if (!isFileReady(key)) {
            // Without progress a file that never becomes readable is not checked forever.
            std::size_t count = unreadyCounts_[key];
            // isFileReady raises this count on failures without progress and erases it on
            // progress, so the limit applies to failures in a row. When it is reached, the event
            // is dropped without being recorded and no change is signalled.
            if (count >= maxUnreadyChecks) {
                verbose("FSMonitor | isFileReady | Giving up on " + key);
                pendingWorkItems_.erase(key);
                pendingEvents_.erase(key);
                lastKnownSizes_.erase(key);
                unreadyCounts_.erase(key);
                return;
            }
            auto self = shared_from_this();
            // Schedules the same event again, which adds another retryInterval_ before the next
            // look. pendingEvents_ keeps its entry meanwhile, so flags arriving in between are
            // still merged.
            monitorQueue_.async([self, event, handler, unreadyChecks] {
                self->scheduleStabilityCheck(event, handler, unreadyChecks + 1);
            });
            return;
        }
    }
    handle(event, handler);
    // Forgets the path once it is handled. Otherwise the next event would inherit old flags, and
    // an old size with its timestamp could make a file look settled at once.
    pendingWorkItems_.erase(key);
    pendingEvents_.erase(key);
    lastKnownSizes_.erase(key);
    unreadyCounts_.erase(key);
}

// Decides readiness from the size seen by earlier checks, so an existing file needs at least two
// calls before it is ready.
bool FSEventMonitor::isFileReady(const std::string& path) {
    double t = now();
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    // A missing path or a folder has no growing content to wait for. Returning true here is what
    // lets removals and folder events through.
    if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) {
        lastKnownSizes_.erase(path);
        unreadyCounts_.erase(path);
        return true;
    }
    struct stat st {};
    // An empty file, or one that cannot be examined, is treated as not yet written and counts
    // towards the limit in runCheck.
    if (::stat(path.c_str(), &st) != 0 || st.st_size <= 0) {
        ++unreadyCounts_[path];
        return false;
    }
    auto size = std::uint64_t(st.st_size);
    {
        // Opening the file shows whether it can be read; the inner scope closes it again at once.
        std::ifstream probe(path, std::ios::binary);
        if (!probe.is_open()) {
            verbose("FSMonitor | isFileReady | File NOT Openable: " + path);
            ++unreadyCounts_[path];
            return false;
        }
    }
    auto it = lastKnownSizes_.find(path);
    if (it != lastKnownSizes_.end() && it->second.size == size) {
        // Measured from the first sighting of this size, because the timestamp is not renewed
        // while the size stays equal. With a threshold of 2.0, a size first seen at 10.0 is not
        // ready at 11.0 (elapsed 1.0) but is at 12.0.
        double elapsed = t - it->second.timestamp;
        if (elapsed >= stabilityThreshold_) {
            verbose("FSMonitor | isFileReady | Size is final " + std::to_string(size) + " : " + path);
            return true;
        }
        verbose("FSMonitor | isFileReady | Size is stable " + std::to_string(size) + "->" +
                std::to_string(size) + " over " + shortest(elapsed) + "s : " + path);
        unreadyCounts_.erase(path); // a readable file with a size is making progress
        return false;
    }
    if (it != lastKnownSizes_.end()) {
        verbose("FSMonitor | isFileReady | Size unstable " + std::to_string(it->second.size) + "->" +
                std::to_string(size) + ": " + path);
    }
    // A first sighting or a changed size restarts the waiting period from this check.
    lastKnownSizes_[path] = KnownSize{size, t};
    unreadyCounts_.erase(path);
    return false;
}

// Records the event before signalling, so a subscriber that reacts by asking for changes finds it
// included.
void FSEventMonitor::handle(const CompositeEvent& event, Handler handler) {
    if (handler == Handler::file) {
        std::visit(
            [](const auto& e) {
                using T = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<T, Rename>)
                    verbose("FSMonitor | Event | processing .rename (old: " + e.oldPath +
                            ", new: " + e.newPath + ")");
                else if constexpr (std::is_same_v<T, MoveIn>)
                    verbose("FSMonitor | Event | processing .movein event: " + e.path);
                else if constexpr (std::is_same_v<T, MoveOut>)
                    verbose("FSMonitor | Event | processing .moveout event: " + e.path);
                else if constexpr (std::is_same_v<T, Touched>)
                    verbose("FSMonitor | Event | processing .touched event: " + e.path);
                else
                    verbose("FSMonitor | Event | processing .other event: " + e.event.description());
            },
            event.value);
        changes_.processFileEvent(event);
    } else {
        changes_.processFolderEvent(event);
    }
    fireChange();
}

// The published number is only a counter that makes each signal differ from the last; subscribers
// fetch the changes themselves. It also fires when an event cancelled an earlier one and the sets
// ended up empty.
void FSEventMonitor::fireChange() {
    auto v = fireChangePublisher_.value();
    verbose("FSMonitor | ChangePublisher | Fire value=" + std::to_string(v));
    fireChangePublisher_.send(v + 1);
}

bool FSEventMonitor::isInsideWatchedPath(const std::string& path) const {
    std::string standardized = PathText::standardizedPath(path);
    // Rejects an empty path and a relative one that still climbs upwards after being standardised.
    // Both sides are standardised below so that they compare in the same form.
    if (standardized.empty() || standardized.rfind("..", 0) == 0)
        return false;
    return Platform::FSEventStream::isPathInside(standardized, PathText::standardizedPath(pathToWatch_));
}

// The change sets have no lock of their own, so this and the getters below reach them through
// onQueue.
bool FSEventMonitor::hasChanged() {
    return onQueue([this] { return changes_.hasChanged(); });
}

FSChangeSet FSEventMonitor::getAllChangesAndClear() {
    // The id is read in the same job as the sets. It belongs to the newest accepted event, whose
    // stability check may still be waiting, so that change can turn up in a later batch.
    return onQueue([this] { return changes_.getAllChangesAndClear(lastEventId_); });
}

FSChangeSet FSEventMonitor::peekAllChanges() {
    return onQueue([this] { return changes_.peekAllChanges(lastEventId_); });
}

std::string FSEventMonitor::getAllChangesAsText() {
    return onQueue([this] { return changes_.getAllChangesAsText(); });
}

} // namespace Core
