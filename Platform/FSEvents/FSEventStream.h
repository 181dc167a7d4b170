#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/FSEvents/FSEventTypes.h"

namespace Platform {

// A stream of file-system events for folder trees, over inotify. Every
// folder below the watched paths is watched, and folders that appear later
// get watches as they come. Each event has a process-wide increasing id; a
// rename inside the trees is two events with consecutive ids, the old path
// first, both flagged itemRenamed. A rename whose other side lies outside
// the trees is one itemRenamed event. A queue overflow is reported as
// mustScanSubDirs|kernelDropped on each root, the removal or move of a root
// as rootChanged.
//
// Batches go to the callback on the dispatch queue or executor set before
// start(), otherwise on the stream's own reader thread. History is not kept:
// a since-event id other than kFSEventStreamEventIdSinceNow gives one
// historyDone event and then live events.
class FSEventStream {
public:
    using Callback = std::function<void(const std::vector<FSEvent>& events)>;
    using Executor = std::function<void(std::function<void()>)>;

    FSEventStream(std::vector<std::filesystem::path> paths, Callback callback,
                  FSEventStreamEventId sinceWhen = kFSEventStreamEventIdSinceNow, double latency = 0.0,
                  FSEventStreamCreateFlags flags = FSEventStreamCreateFlag::fileEvents);
    // Invalidates the stream.
    ~FSEventStream();
    FSEventStream(const FSEventStream&) = delete;
    FSEventStream& operator=(const FSEventStream&) = delete;

    void setDispatchQueue(DispatchQueue queue);
    void setExecutor(Executor executor);

    // Sets up the watches and starts reading; changes made after start()
    // returns are reported. False when inotify is unavailable, no path exists,
    // or the stream was invalidated. Starting a started stream does nothing.
    bool start();
    // Stops reading and joins the reader; no batch starts after stop()
    // returns. start() may follow.
    void stop();
    // Stops for good.
    void invalidate();
    bool isRunning() const;

    const std::vector<std::filesystem::path>& pathsBeingWatched() const;
    // The id of the last event this stream delivered (0 before any).
    FSEventStreamEventId latestEventId() const;
    // The id the next event of any stream will be above.
    static FSEventStreamEventId currentEventId();

    // True when `path` is `folder` or lies below it, by whole path components
    // ("/A/Bc" is not inside "/A/B").
    static bool isPathInside(const std::filesystem::path& path, const std::filesystem::path& folder);

    // True once a folder of the trees could not be watched because the
    // user's inotify watch limit (fs.inotify.max_user_watches) was reached:
    // changes below it go unreported.
    bool watchLimitReached() const;
    // Lets at most `count` watches be added by all streams of the process
    // from now on, as if the system limit were that low; none lifts it.
    // For tests: the real limit is a machine-wide setting.
    static void limitWatchesForTesting(std::optional<std::size_t> count);

    struct Shared;

private:
    struct Reader;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<Reader> reader_; // also held by its thread
    std::vector<std::filesystem::path> paths_;
    FSEventStreamEventId sinceWhen_;
    double latency_;
    FSEventStreamCreateFlags flags_;
    bool invalidated_ = false;
    bool historyDoneSent_ = false;
};

} // namespace Platform
