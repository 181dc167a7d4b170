#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Platform {
class FSEventStream;
struct FSEvent;
} // namespace Platform

namespace CatalogKit {

// One change the watcher saw.
struct FileEvent {
    std::optional<std::string> eventPath;
    std::optional<std::uint32_t> eventFlag; // the raw event flags
    std::optional<std::uint64_t> eventId;
};

// Watches single files. The event stream watches folders, so the watcher
// follows the folders that hold the files and passes on the events of the
// files alone, with their flags as the stream gives them. Thread-safe; the
// block runs on the stream's thread, once per delivery.
class SwiftFSWatcher {
public:
    using ChangeBlock = std::function<void(const std::vector<FileEvent>&)>;

    SwiftFSWatcher();
    ~SwiftFSWatcher();
    SwiftFSWatcher(const SwiftFSWatcher&) = delete;
    SwiftFSWatcher& operator=(const SwiftFSWatcher&) = delete;

    std::optional<std::vector<std::string>> watchingPaths() const;
    // With a stream, the stream is discarded and watching starts again on
    // the new paths with the stored block; without one the paths are stored.
    void setWatchingPaths(std::optional<std::vector<std::string>> paths);

    // Nothing without paths or when a stream exists.
    void watch(ChangeBlock onChange);
    void start();
    void stop();
    bool hasStream() const;

private:
    void makeStreamLocked();

    mutable std::mutex mutex_;
    std::unique_ptr<Platform::FSEventStream> stream_;
    std::shared_ptr<ChangeBlock> onChangeCallback_;
    std::optional<std::vector<std::string>> watchingPaths_;
};

} // namespace CatalogKit
