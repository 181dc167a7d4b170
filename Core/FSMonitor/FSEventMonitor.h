#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/FSMonitor/FSChangeBookkeeping.h"
#include "Core/FSMonitor/FSMonitor.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/DispatchWorkItem.h"
#include "Platform/FSEvents/FSEventStream.h"

namespace Core {

// Watches one folder tree and reports changes once the paths have settled.
class FSEventMonitor : public FSMonitor, public std::enable_shared_from_this<FSEventMonitor> {
public:
    using RawEvent = FSEventMonitorTypes::RawEvent;
    using CompositeEvent = FSEventMonitorTypes::CompositeEvent;

    // `clock` drives the settle delays (a manual clock in tests).
    static std::shared_ptr<FSEventMonitor> make(const std::string& pathToWatch, std::uint64_t sinceEvent,
                                                double stabilityThreshold = 2.0, double retryInterval = 0.8,
                                                std::shared_ptr<Platform::Clock> clock = nullptr);
    ~FSEventMonitor() override;

    void start() override;
    void stop() override;
    bool hasChanged() override;
    Platform::CurrentValueSubject<std::uint64_t> fireChangePublisher() const override {
        return fireChangePublisher_;
    }
    FSChangeSet getAllChangesAndClear() override;
    FSChangeSet peekAllChanges() override;
    std::string getAllChangesAsText() override;
    bool watchesWholeTree() const override;

    void fireChange();
    bool isFileReady(const std::string& path);
    // Whether the path lies in the watched tree, by whole path components.
    bool isInsideWatchedPath(const std::string& path) const;

    // Feeds a batch of raw events as the stream delivers them (also the test seam).
    void ingest(std::vector<RawEvent> events);
    std::vector<CompositeEvent> composeEvents(const std::vector<RawEvent>& events) const;

    const std::string& pathToWatch() const { return pathToWatch_; }
    double stabilityThreshold() const { return stabilityThreshold_; }
    double retryInterval() const { return retryInterval_; }
    const Platform::DispatchQueue& monitorQueue() const { return monitorQueue_; }
    // Checks of a file that cannot be read (or stays empty) before it is given up.
    std::size_t maxUnreadyChecks = 150;

    FSEventMonitor(const std::string& pathToWatch, double stabilityThreshold, double retryInterval,
                   std::shared_ptr<Platform::Clock> clock);

private:
    enum class Handler { file, folder };
    struct KnownSize {
        std::uint64_t size;
        double timestamp;
        std::size_t unreadyChecks = 0;
    };
    void handleRawEvents(const std::vector<RawEvent>& events);
    void scheduleStabilityCheck(const CompositeEvent& event, Handler handler, std::size_t unreadyChecks = 0);
    void runCheck(const std::string& key, bool metadataMark, bool createdMark, const CompositeEvent& event,
                  Handler handler, std::size_t unreadyChecks);
    void handle(const CompositeEvent& event, Handler handler);
    double now() const;
    template <typename F> auto onQueue(F&& f) {
        if (monitorQueue_.isCurrent())
            return f();
        return monitorQueue_.sync(std::forward<F>(f));
    }

    std::unique_ptr<Platform::FSEventStream> eventStream_;
    std::uint64_t lastEventId_ = 0;
    FSChangeBookkeeping changes_;
    std::string pathToWatch_;
    double stabilityThreshold_;
    double retryInterval_;
    std::map<std::string, Platform::DispatchWorkItem> pendingWorkItems_;
    std::map<std::string, CompositeEvent> pendingEvents_;
    std::map<std::string, KnownSize> lastKnownSizes_;
    std::map<std::string, std::size_t> unreadyCounts_;
    std::shared_ptr<Platform::Clock> clock_;
    Platform::CurrentValueSubject<std::uint64_t> fireChangePublisher_{0};
    Platform::DispatchQueue monitorQueue_;
};

} // namespace Core
