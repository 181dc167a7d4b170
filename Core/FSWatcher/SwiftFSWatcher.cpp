#include "Core/FSWatcher/SwiftFSWatcher.h"

#include <mutex>

#include "Core/TavikCore/TavikCoreModule.h"

namespace Core {

struct SwiftFSWatcher::Relay {
    std::mutex mutex;
    OnChange onChange;

    void deliver(const std::vector<Platform::FSEvent>& raw) {
        OnChange callback;
        {
            std::lock_guard lock(mutex);
            callback = onChange;
        }
        if (!callback)
            return;
        std::vector<std::shared_ptr<FileEvent>> events;
        events.reserve(raw.size());
        for (const auto& event : raw)
            events.push_back(std::make_shared<FileEvent>(event.path, event.flags, event.id));
        callback(events);
    }
};

SwiftFSWatcher::SwiftFSWatcher(std::optional<Platform::DispatchQueue> deliveryQueue)
    : deliveryQueue_(std::move(deliveryQueue)), relay_(std::make_shared<Relay>()) {}

SwiftFSWatcher::~SwiftFSWatcher() {
    {
        std::lock_guard lock(relay_->mutex);
        relay_->onChange = nullptr;
    }
    stream_.reset(); // invalidates and joins its reader
}

void SwiftFSWatcher::setWatchingPaths(std::optional<std::vector<std::string>> paths) {
    watchingPaths_ = std::move(paths);
    if (!stream_)
        return;
    stop();
    stream_.reset();
    watch(onChangeCallback_);
}

void SwiftFSWatcher::watch(OnChange onChange) {
    if (!watchingPaths_ || stream_)
        return;
    onChangeCallback_ = std::move(onChange);
    {
        std::lock_guard lock(relay_->mutex);
        relay_->onChange = onChangeCallback_;
    }
    std::vector<std::filesystem::path> paths(watchingPaths_->begin(), watchingPaths_->end());
    std::weak_ptr<Relay> relay = relay_;
    stream_ = std::make_unique<Platform::FSEventStream>(
        std::move(paths),
        [relay](const std::vector<Platform::FSEvent>& events) {
            if (auto target = relay.lock())
                target->deliver(events);
        },
        Platform::kFSEventStreamEventIdSinceNow, 0.0,
        Platform::FSEventStreamCreateFlag::useCFTypes | Platform::FSEventStreamCreateFlag::fileEvents);
    stream_->setDispatchQueue(deliveryQueue_ ? *deliveryQueue_ : Platform::DispatchQueue::main());
    start();
}

void SwiftFSWatcher::start() {
    if (!stream_)
        return;
    if (!stream_->start())
        coreLogger()->logMessage(
            Platform::LogLevel::error,
            "SwiftFSWatcher | the event stream could not start (no watched path exists)");
}

void SwiftFSWatcher::stop() {
    if (stream_)
        stream_->stop();
}

} // namespace Core
