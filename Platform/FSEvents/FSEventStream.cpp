/*
 * Turns inotify events for folder trees into batches of FSEvent for a callback. start() builds a
 * Reader, which watches each folder and runs a thread polling inotify and a wake signal. Raw
 * events pass through handle() to emit() and gather in pending until deliver() gives the batch to
 * the executor, or runs it on the reader thread if there is none. Shared holds what a queued batch
 * needs once its Reader is gone, and its generation number lets stop() void such batches. A
 * stopped stream can start again; an invalidated one cannot.
 */
#include "Platform/FSEvents/FSEventStream.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "Platform/Dispatch/ThreadJoiner.h"
#include "Platform/Log/Log.h"
#include "Platform/Process/Spawn.h"

namespace Platform {

namespace {

using InotifyClock = std::chrono::steady_clock;

// Ids grow across streams and, seeded from the clock, across runs.
std::atomic<FSEventStreamEventId>& eventCounter() {
    // Counting from microseconds keeps a later run's ids higher as long as the system clock is not
    // set back and ids are used up more slowly than one per microsecond.
    static std::atomic<FSEventStreamEventId> counter{
        static_cast<FSEventStreamEventId>(std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count())};
    return counter;
}

std::atomic<std::int64_t>& watchesLeftForTesting() {
    static std::atomic<std::int64_t> left{-1}; // -1: no limit of our own
    return left;
}

// inotify_add_watch, failing with ENOSPC once the test limit is used up.
int addWatch(int fd, const char* path, std::uint32_t mask) {
    auto& left = watchesLeftForTesting();
    // A negative count skips the loop. A failed exchange reloads n, so two streams cannot take the
    // same slot: with 1 left, one caller stores 0 and the other then sees 0 and fails.
    for (auto n = left.load(); n >= 0;) {
        if (n == 0) {
            errno = ENOSPC;
            return -1;
        }
        if (left.compare_exchange_weak(n, n - 1))
            break;
    }
    return ::inotify_add_watch(fd, path, mask);
}

FSEventStreamEventId nextEventId() {
    return ++eventCounter();
}

// IN_ONLYDIR refuses a path that has stopped being a folder since it was listed, and
// IN_EXCL_UNLINK silences files that are deleted but still open.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                     IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// Works on the text alone, so links are not resolved: "/a/b/../c/" becomes "/a/c", while "/" keeps
// its slash.
std::string normalised(const std::filesystem::path& p) {
    auto s = std::filesystem::absolute(p).lexically_normal().string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// A folder counts as inside itself. The character after the prefix must be a slash, so "/a/bc" is
// not inside "/a/b"; "/" has no such character and needs its own case.
bool isInside(const std::string& path, const std::string& folder) {
    if (folder == "/")
        return !path.empty() && path[0] == '/';
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

FSEventStreamEventFlags kindOf(const std::string& path, bool isDir) {
    if (isDir)
        return FSEventFlag::itemIsDir;
    // lstat describes a link itself, not its target. A path that is already gone is reported as a
    // file.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode))
            return FSEventFlag::itemIsSymlink;
        if (S_ISDIR(st.st_mode))
            return FSEventFlag::itemIsDir;
    }
    return FSEventFlag::itemIsFile;
}

} // namespace

// The mutex guards callback and executor; the atomics are read without it.
struct FSEventStream::Shared {
    std::mutex mutex;
    Callback callback;
    Executor executor;
    // Raised by stop(). A batch remembers the value its reader started with and is discarded if
    // the two differ.
    std::atomic<std::uint64_t> generation{0};
    std::atomic<FSEventStreamEventId> latestEventId{0};
    std::atomic<bool> watchLimitReached{false};
};

// State of one start(). Once the thread runs, only that thread touches the watches, pending events
// and held move, so they need no lock.
struct FSEventStream::Reader {
    std::shared_ptr<Shared> shared;
    std::vector<std::string> roots;
    double latency = 0;
    FSEventStreamCreateFlags flags = 0;
    std::uint64_t generation = 0;

    detail::UniqueFd inotify;
    detail::WakeSignal wake;
    std::atomic<bool> stopping{false};
    std::mutex startGate;
    std::thread thread;

    std::unordered_map<int, std::string> watches; // wd -> folder path
    // Tells a deleted or moved root, which is reported, from a subfolder, whose parent's watch
    // reports it.
    std::unordered_set<int> rootWatches;
    std::vector<FSEvent> pending;
    // Holds a value exactly while pending is not empty.
    std::optional<InotifyClock::time_point> pendingSince;
    // First half of a rename, held until the IN_MOVED_TO with the same cookie arrives or is given
    // up.
    struct MoveFrom {
        std::uint32_t cookie;
        std::string path;
        bool isDir;
    };
    std::optional<MoveFrom> moveFrom;
    bool warnedLimit = false;

    bool setUp() {
        inotify.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (!inotify.valid()) {
            Platform::Log::logger("FSEventStream")->error("inotify is unavailable: {}", std::strerror(errno));
            return false;
        }
        // Missing roots are skipped with a warning; setting up fails only when no root at all
        // could be watched. stat follows links, so a root may be a link to a folder.
        for (auto& root : roots) {
            struct stat st {};
            if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                Platform::Log::logger("FSEventStream")->warning("Not a folder, not watched: {}", root);
                continue;
            }
            int wd = addWatchTree(root, false, true);
            if (wd >= 0)
                rootWatches.insert(wd);
        }
        return !rootWatches.empty();
    }

    // Watches `folder` and every folder below it; returns the folder's own
    // watch. With emitCreated, reports what is already inside as created
    // (a new folder may fill before its watch exists).
    int addWatchTree(const std::string& folder, bool emitCreated, bool isRoot = false) {
        // The folder itself is popped first and its children are pushed only once it is watched,
        // so top ends as its own descriptor or -1.
        int top = -1;
        std::vector<std::string> stack{folder};
        while (!stack.empty()) {
            auto dir = std::move(stack.back());
            stack.pop_back();
            // A root may be a link to a folder; links met below it are not followed.
            auto mask = isRoot && dir == folder ? kWatchMask & ~IN_DONT_FOLLOW : kWatchMask;
            // The watch comes before the listing, so a child created in between is found by one or
            // the other. It may be reported by both.
            int wd = addWatch(inotify.get(), dir.c_str(), mask);
            // A folder that cannot be watched is skipped along with everything below it. The limit
            // is logged once per reader; other failures, such as a folder that has just vanished,
            // pass silently.
            if (wd < 0) {
                if (errno == ENOSPC)
                    shared->watchLimitReached = true;
                if (errno == ENOSPC && !warnedLimit) {
                    warnedLimit = true;
                    Platform::Log::logger("FSEventStream")
                        ->error("The inotify watch limit is reached; {} and the folders "
                                "below it are not watched",
                                dir);
                }
                continue;
            }
            // inotify returns the same descriptor for a folder it already watches, so a second
            // visit only replaces the stored path.
            watches[wd] = dir;
            if (top < 0)
                top = wd;
            std::error_code ec;
            // An error while opening or advancing ends this folder's listing instead of throwing.
            for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
                auto child = it->path().string();
                bool isDir = it->symlink_status(ec).type() == std::filesystem::file_type::directory;
                if (emitCreated)
                    emit(child, FSEventFlag::itemCreated | kindOf(child, isDir));
                if (isDir)
                    stack.push_back(child);
            }
        }
        return top;
    }

    void removeWatchTree(const std::string& folder) {
        // Removing a watch makes the kernel queue an IN_IGNORED for it; handle() no longer finds
        // the descriptor and drops that event.
        for (auto it = watches.begin(); it != watches.end();) {
            if (isInside(it->second, folder)) {
                ::inotify_rm_watch(inotify.get(), it->first);
                it = watches.erase(it);
            } else {
                ++it;
            }
        }
    }

    void renameWatches(const std::string& from, const std::string& to) {
        // Watches follow the folder, not its name, so only the stored paths change: moving "/a/x"
        // to "/b/y" turns "/a/x/sub" into "/b/y/sub".
        for (auto& [wd, path] : watches)
            if (isInside(path, from))
                path = to + path.substr(from.size());
    }

    void emit(std::string path, FSEventStreamEventFlags eventFlags) {
        constexpr FSEventStreamEventFlags itemFlags = 0x7FFF00;
        if (!(flags & FSEventStreamCreateFlag::fileEvents) && (eventFlags & itemFlags)) {
            // Folder-level stream: name the folder that changed.
            auto slash = path.rfind('/');
            // "/a/b/f" becomes "/a/b" and "/f" becomes "/". An event with none of the item bits
            // keeps its path.
            path = slash == 0 ? "/" : path.substr(0, slash);
            eventFlags &= ~itemFlags;
        }
        // Latency counts from the first event of a batch, so a steady flow of changes cannot put
        // delivery off.
        if (pending.empty())
            pendingSince = InotifyClock::now();
        pending.push_back({std::move(path), eventFlags, nextEventId()});
    }

    void flushMoveFrom() {
        if (!moveFrom)
            return;
        // Taken out and cleared first, so the half is reported once, as a rename with no partner.
        auto m = std::move(*moveFrom);
        moveFrom.reset();
        emit(m.path, FSEventFlag::itemRenamed | (m.isDir ? FSEventFlag::itemIsDir : FSEventFlag::itemIsFile));
        if (m.isDir)
            removeWatchTree(m.path); // it left the trees
    }

    void handle(const inotify_event& ev) {
        // Checked before the lookup because an overflow event belongs to no watch. Events were
        // lost, so each root is marked for a rescan.
        if (ev.mask & IN_Q_OVERFLOW) {
            flushMoveFrom();
            for (auto& root : roots)
                emit(root, FSEventFlag::mustScanSubDirs | FSEventFlag::kernelDropped);
            return;
        }
        // Events queued before a watch was removed can still arrive; they are dropped here.
        auto found = watches.find(ev.wd);
        if (found == watches.end())
            return;
        // The kernel has ended this watch, for example because the folder was deleted, so the
        // descriptor must stop mapping to a path.
        if (ev.mask & IN_IGNORED) {
            watches.erase(found);
            return;
        }
        // Copied because flushMoveFrom() may erase this entry and addWatchTree() may insert
        // others, which invalidates the iterator.
        const std::string dir = found->second;
        const bool isDir = ev.mask & IN_ISDIR;
        // An event about a child carries its name, giving "/a/f" for "f" in "/a"; an event about
        // the folder itself has none.
        std::string full = ev.len > 0 && ev.name[0] ? dir + "/" + ev.name : dir;

        // Anything but the matching second half first releases the held one, so the lone rename is
        // reported before this event.
        if (moveFrom && !((ev.mask & IN_MOVED_TO) && ev.cookie == moveFrom->cookie))
            flushMoveFrom();

        if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            if (rootWatches.count(ev.wd))
                emit(dir, FSEventFlag::rootChanged);
            return;
        }
        if (ev.mask & IN_UNMOUNT) {
            emit(dir, FSEventFlag::unmount);
            return;
        }
        if (ev.mask & IN_CREATE) {
            emit(full, FSEventFlag::itemCreated | kindOf(full, isDir));
            // Also reports what the folder already holds, since files may have been put there
            // before it was watched.
            if (isDir)
                addWatchTree(full, true);
        }
        if (ev.mask & IN_DELETE)
            emit(full, FSEventFlag::itemRemoved | (isDir ? FSEventFlag::itemIsDir : FSEventFlag::itemIsFile));
        if (ev.mask & IN_MODIFY)
            emit(full, FSEventFlag::itemModified | kindOf(full, isDir));
        if (ev.mask & IN_ATTRIB)
            emit(full, FSEventFlag::itemInodeMetaMod | kindOf(full, isDir));
        if (ev.mask & IN_MOVED_FROM)
            moveFrom = MoveFrom{ev.cookie, full, isDir};
        if (ev.mask & IN_MOVED_TO) {
            // The old name no longer exists, so the kind is read from the new one and used for
            // both events.
            auto kind = isDir ? FSEventFlag::itemIsDir : kindOf(full, false);
            // Both halves lie in watched folders: the old name is emitted directly before the new
            // one, and existing watches are renamed, not rebuilt.
            if (moveFrom && moveFrom->cookie == ev.cookie) {
                auto from = std::move(*moveFrom);
                moveFrom.reset();
                emit(from.path, FSEventFlag::itemRenamed | kind);
                emit(full, FSEventFlag::itemRenamed | kind);
                if (isDir)
                    renameWatches(from.path, full);
            } else {
                // The item came from outside the watched folders. A folder's contents moved in
                // with it, so they are watched but not reported as created.
                emit(full, FSEventFlag::itemRenamed | kind);
                if (isDir)
                    addWatchTree(full, false);
            }
        }
    }

    // Reads everything queued; false when inotify failed.
    bool readAvailable() {
        // Aligned because the bytes are read in place as inotify_event records.
        alignas(inotify_event) char buffer[65536];
        for (;;) {
            ssize_t n = ::read(inotify.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            // The descriptor does not block, so EAGAIN just means that the queue is empty.
            if (n < 0)
                return errno == EAGAIN;
            if (n == 0)
                return false;
            for (char* p = buffer; p < buffer + n;) {
                auto* ev = reinterpret_cast<inotify_event*>(p);
                handle(*ev);
                // len covers the name and its zero padding, so this lands on the next record.
                p += sizeof(inotify_event) + ev->len;
            }
        }
    }

    void coalesce() {
        // Events of one path within the latency become one, flags combined;
        // renames stay apart, their pairs must stay adjacent.
        std::vector<FSEvent> merged;
        // Index in merged of the entry that later events of a path may join. A rename erases it,
        // so modify, rename, create on one path stay three entries in that order.
        std::unordered_map<std::string, std::size_t> at;
        for (auto& e : pending) {
            if (!(e.flags & FSEventFlag::itemRenamed)) {
                auto it = at.find(e.path);
                if (it != at.end()) {
                    merged[it->second].flags |= e.flags;
                    // The entry keeps its place but takes the newer id, so ids in a batch may be
                    // out of order: A1, B2, A3 becomes A3, B2.
                    merged[it->second].id = e.id;
                    continue;
                }
                at[e.path] = merged.size();
            } else {
                at.erase(e.path);
            }
            merged.push_back(std::move(e));
        }
        pending = std::move(merged);
    }

    void deliver() {
        if (pending.empty())
            return;
        // A file-level stream without latency keeps its events apart. Folder-level ones are merged
        // even then, as changes to many files name the same folder.
        if (latency > 0 || !(flags & FSEventStreamCreateFlag::fileEvents))
            coalesce();
        // Shared so that copying the job does not copy the events. The job captures no Reader and
        // can therefore run after stop().
        auto batch = std::make_shared<std::vector<FSEvent>>(std::move(pending));
        pending.clear();
        pendingSince.reset();
        auto state = shared;
        auto gen = generation;
        auto job = [state, batch, gen] {
            // Checked once, as the job starts: a callback already past this point finishes even if
            // stop() is called meanwhile.
            if (state->generation.load() != gen)
                return; // stopped since
            FSEventStreamEventId last = 0;
            // The last element need not have the highest id after merging.
            for (auto& e : *batch)
                last = std::max(last, e.id);
            // Stored before the callback, which can thus read an id that covers its own batch.
            state->latestEventId = last;
            Callback callback;
            {
                // Only the copy is made under the lock, so the callback may call setExecutor()
                // without deadlock.
                std::lock_guard lock(state->mutex);
                callback = state->callback;
            }
            try {
                if (callback)
                    callback(*batch);
            } catch (const std::exception& e) {
                Platform::Log::logger("FSEventStream")->error("callback threw: {}", e.what());
            }
        };
        // Called after unlocking, because an executor may run the job at once and the job takes
        // the same mutex.
        Executor executor;
        {
            std::lock_guard lock(shared->mutex);
            executor = shared->executor;
        }
        if (executor)
            executor(std::move(job));
        else
            job();
    }

    std::optional<InotifyClock::time_point> deliveryTime() const {
        if (pending.empty())
            return std::nullopt;
        // Without latency the time has already passed, so the batch goes out in the same pass of
        // run(). A latency of 0.5 means 500 ms after the first event.
        if (latency <= 0)
            return *pendingSince;
        return *pendingSince +
               std::chrono::duration_cast<InotifyClock::duration>(std::chrono::duration<double>(latency));
    }

    void run() {
        while (!stopping) {
            auto deadline = deliveryTime();
            pollfd fds[2] = {{inotify.get(), POLLIN, 0}, {wake.fd(), POLLIN, 0}};
            int rc = ::poll(fds, 2, detail::pollTimeout(deadline));
            if (rc < 0 && errno != EINTR)
                break;
            // Checked again after the wait, so a stop ends the loop without delivering what is
            // pending.
            if (stopping)
                break;
            if (rc > 0 && fds[1].revents)
                wake.drain();
            if (rc > 0 && fds[0].revents) {
                if (!readAvailable())
                    break;
                if (moveFrom) {
                    // The partner of a move may still be on its way.
                    pollfd p{inotify.get(), POLLIN, 0};
                    // Waits up to 10 ms for the second half, so a rename split over two reads is
                    // still paired; after that it is reported alone.
                    if (::poll(&p, 1, 10) > 0)
                        readAvailable();
                    flushMoveFrom();
                }
            }
            // Reached after a timeout too, which is how a batch goes out when no further event
            // arrives.
            if (auto due = deliveryTime(); due && InotifyClock::now() >= *due)
                deliver();
        }
    }
};

FSEventStream::FSEventStream(std::vector<std::filesystem::path> paths, Callback callback,
                             FSEventStreamEventId sinceWhen, double latency, FSEventStreamCreateFlags flags)
    : shared_(std::make_shared<Shared>()), paths_(std::move(paths)), sinceWhen_(sinceWhen), latency_(latency),
      flags_(flags) {
    shared_->callback = std::move(callback);
}

FSEventStream::~FSEventStream() {
    invalidate();
}

void FSEventStream::setDispatchQueue(DispatchQueue queue) {
    // The lambda holds a copy of the queue handle, which keeps the queue open while it is the
    // executor.
    setExecutor([queue](std::function<void()> work) { queue.async(std::move(work)); });
}

void FSEventStream::setExecutor(Executor executor) {
    // Read anew for each batch, so a change while running applies from the next batch on.
    std::lock_guard lock(shared_->mutex);
    shared_->executor = std::move(executor);
}

bool FSEventStream::start() {
    if (invalidated_)
        return false;
    if (reader_)
        return true;
    auto reader = std::make_shared<Reader>();
    reader->shared = shared_;
    for (auto& p : paths_)
        reader->roots.push_back(normalised(p));
    reader->latency = latency_;
    reader->flags = flags_;
    // Taken after any earlier stop() raised it, so batches of a previous run stay void while new
    // ones pass.
    reader->generation = shared_->generation.load();
    // reader_ is still empty here, so a failed start can be tried again.
    if (!reader->setUp())
        return false;
    // No past events are replayed; the marker alone is sent, once per stream even across restarts.
    // Adding it needs no lock because the thread does not exist yet.
    if (sinceWhen_ != kFSEventStreamEventIdSinceNow && !historyDoneSent_) {
        historyDoneSent_ = true;
        reader->emit(reader->roots.front(), FSEventFlag::historyDone);
    }
    // The thread waits until this object is set up: a callback may stop the stream at once.
    std::unique_lock gate(reader->startGate);
    // The thread's own reference keeps the reader alive when stop() is called on it and clears
    // reader_.
    reader->thread = std::thread([reader] {
        { std::lock_guard wait(reader->startGate); }
        reader->run();
    });
    reader_ = reader;
    return true;
}

void FSEventStream::stop() {
    if (!reader_)
        return;
    ++shared_->generation; // batches still queued on the executor are dropped
    // Set before the wake signal, so the woken thread sees it and leaves its loop.
    reader_->stopping = true;
    reader_->wake.notify();
    // From the callback on the reader thread itself the thread ends after it returns.
    detail::joinOrHandOff(reader_->thread);
    reader_.reset();
}

void FSEventStream::invalidate() {
    stop();
    invalidated_ = true;
}

bool FSEventStream::isRunning() const {
    return reader_ != nullptr;
}

const std::vector<std::filesystem::path>& FSEventStream::pathsBeingWatched() const {
    return paths_;
}

FSEventStreamEventId FSEventStream::latestEventId() const {
    // Zero until the first batch reaches its callback.
    return shared_->latestEventId.load();
}

bool FSEventStream::watchLimitReached() const {
    return shared_->watchLimitReached.load();
}

void FSEventStream::limitWatchesForTesting(std::optional<std::size_t> count) {
    // The count is shared by all streams. Each attempt uses one up, and removing a watch gives
    // none back.
    watchesLeftForTesting() = count ? static_cast<std::int64_t>(*count) : -1;
}

FSEventStreamEventId FSEventStream::currentEventId() {
    // The last id given to any stream, or the starting value if there was none.
    return eventCounter().load();
}

bool FSEventStream::isPathInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    // Compares names only, so neither path has to exist; an empty one is never inside.
    if (path.empty() || folder.empty())
        return false;
    return isInside(normalised(path), normalised(folder));
}

} // namespace Platform
