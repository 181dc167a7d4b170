#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/FSWatcher/FileEvent.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/FSEvents/FSEventStream.h"

namespace Core {

// A thin, unfiltered watcher over one event stream: every batch of raw events
// goes to one callback as FileEvent objects, with no pairing or settling.
// Batches are delivered on the delivery queue (the main queue, which the
// application's run loop pumps, unless another is given). Used from one thread.
class SwiftFSWatcher {
public:
    using OnChange = std::function<void(const std::vector<std::shared_ptr<FileEvent>>& events)>;

    explicit SwiftFSWatcher(std::optional<Platform::DispatchQueue> deliveryQueue = std::nullopt);
    ~SwiftFSWatcher();
    SwiftFSWatcher(const SwiftFSWatcher&) = delete;
    SwiftFSWatcher& operator=(const SwiftFSWatcher&) = delete;

    const std::optional<std::vector<std::string>>& watchingPaths() const { return watchingPaths_; }
    // A watching watcher moves to a fresh stream on the new paths with its callback.
    void setWatchingPaths(std::optional<std::vector<std::string>> paths);

    // Creates and starts the stream. Nothing without paths, or when a stream
    // exists already (the new callback is not kept).
    void watch(OnChange onChange);
    // Resume and pause delivery of the existing stream; nothing without one.
    void start();
    void stop();

    bool hasStream() const { return stream_ != nullptr; }
    bool isRunning() const { return stream_ && stream_->isRunning(); }

private:
    // Holds the callback for the stream; batches already queued when the
    // watcher goes away find it empty.
    struct Relay;

    std::optional<Platform::DispatchQueue> deliveryQueue_;
    std::shared_ptr<Relay> relay_;
    std::optional<std::vector<std::string>> watchingPaths_;
    OnChange onChangeCallback_;
    std::unique_ptr<Platform::FSEventStream> stream_;
};

} // namespace Core
