#include "CatalogKit/Catalogs/SwiftFSWatcher.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "Platform/FSEvents/FSEventStream.h"

namespace CatalogKit {

SwiftFSWatcher::SwiftFSWatcher() = default;

SwiftFSWatcher::~SwiftFSWatcher() {
    std::unique_ptr<Platform::FSEventStream> stream;
    {
        std::lock_guard lock(mutex_);
        stream = std::move(stream_);
    }
    if (stream)
        stream->invalidate();
}

std::optional<std::vector<std::string>> SwiftFSWatcher::watchingPaths() const {
    std::lock_guard lock(mutex_);
    return watchingPaths_;
}

void SwiftFSWatcher::setWatchingPaths(std::optional<std::vector<std::string>> paths) {
    std::unique_ptr<Platform::FSEventStream> old;
    {
        std::lock_guard lock(mutex_);
        watchingPaths_ = std::move(paths);
        if (!stream_)
            return;
        old = std::move(stream_);
        if (watchingPaths_ && onChangeCallback_) {
            makeStreamLocked();
            stream_->start();
        }
    }
    old->invalidate();
}

void SwiftFSWatcher::watch(ChangeBlock onChange) {
    std::lock_guard lock(mutex_);
    if (!watchingPaths_ || stream_)
        return;
    onChangeCallback_ = std::make_shared<ChangeBlock>(std::move(onChange));
    makeStreamLocked();
    stream_->start();
}

void SwiftFSWatcher::start() {
    std::lock_guard lock(mutex_);
    if (stream_)
        stream_->start();
}

void SwiftFSWatcher::stop() {
    std::lock_guard lock(mutex_);
    if (stream_)
        stream_->stop();
}

bool SwiftFSWatcher::hasStream() const {
    std::lock_guard lock(mutex_);
    return stream_ != nullptr;
}

void SwiftFSWatcher::makeStreamLocked() {
    std::set<std::filesystem::path> folders;
    for (const auto& path : *watchingPaths_)
        folders.insert(std::filesystem::path(path).parent_path());
    auto files = std::make_shared<std::set<std::string>>(watchingPaths_->begin(), watchingPaths_->end());
    auto block = onChangeCallback_;
    stream_ = std::make_unique<Platform::FSEventStream>(
        std::vector<std::filesystem::path>(folders.begin(), folders.end()),
        [files, block](const std::vector<Platform::FSEvent>& events) {
            std::vector<FileEvent> ours;
            for (const auto& event : events)
                if (files->count(event.path))
                    ours.push_back({event.path, event.flags, event.id});
            if (!ours.empty() && block && *block)
                (*block)(ours);
        },
        Platform::kFSEventStreamEventIdSinceNow, 0.0, Platform::FSEventStreamCreateFlag::fileEvents);
}

} // namespace CatalogKit
