/*
 * Exercises a file-system event stream against real temporary folders. The usual path is to build
 * a stream over a folder with a collector's callback, start it, change the disk, and then wait for
 * the matching event. Events may arrive on another thread, so what callbacks record is kept under
 * a mutex, and waits run on condition variables with a ten-second limit instead of fixed sleeps.
 * Changes meant to be seen must come after the start call, while folders and links that are part
 * of the setup are made before it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/FSEvents/FSEventStream.h"
#include "tests/support/TempDir.h"

using namespace Platform;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using TempDir = QuilloTest::TempDir;

// Gathers delivered batches and waits for expected events.
class Collector {
public:
    // The returned function captures a raw this pointer, so the collector must outlive the stream
    // that calls it. The tests get this by declaring the collector before the stream, since locals
    // are destroyed in reverse order.
    FSEventStream::Callback callback() {
        return [this](const std::vector<FSEvent>& batch) {
            {
                // The inner scope frees the mutex before the notify, so a woken waiter can take it
                // at once. Each batch is stored twice: whole, for checks on grouping, and
                // flattened, for checks on order across batches.
                std::lock_guard lock(mutex_);
                batches_.push_back(batch);
                events_.insert(events_.end(), batch.begin(), batch.end());
            }
            cv_.notify_all();
        };
    }
    // Waits until an event for path carries all of `flags`; answers its index.
    std::optional<std::size_t> waitFor(const fs::path& path, FSEventStreamEventFlags flags) {
        // The predicate runs before the first sleep, so an event that arrived before this call is
        // still found. Each search starts at index 0 and answers the earliest match, so an older
        // event can satisfy a later wait. On timeout the result is empty. Index 0 still counts as
        // found, because the optional is tested for having a value. With flags of 0 the mask test
        // is always true, and any event for the path matches.
        std::unique_lock lock(mutex_);
        std::optional<std::size_t> index;
        cv_.wait_for(lock, 10s, [&] {
            for (std::size_t i = 0; i < events_.size(); ++i)
                if (events_[i].path == path.string() && (events_[i].flags & flags) == flags) {
                    index = i;
                    return true;
                }
            return false;
        });
        return index;
    }
    // Returns a copy made under the lock, so a test can walk it while the stream goes on
    // delivering.
    std::vector<FSEvent> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::vector<FSEvent>> batches() {
        std::lock_guard lock(mutex_);
        return batches_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<FSEvent> events_;
    std::vector<std::vector<FSEvent>> batches_;
};

// The stream object is a temporary, destroyed at the end of the statement, so the text is flushed
// and the file closed before the function returns. Either mode creates a missing file.
void writeFile(const fs::path& p, const std::string& text, bool append = false) {
    std::ofstream(p, append ? std::ios::app : std::ios::trunc) << text;
}

using namespace FSEventFlag;

} // namespace

TEST(FSEventStreamTest, ReportsFileLifecycleWithIncreasingIds) {
    TempDir dir;
    Collector c;
    FSEventStream stream({dir.path()}, c.callback());
    // Read before the start, so that even the first delivered event must have a greater id.
    auto before = FSEventStream::currentEventId();
    ASSERT_TRUE(stream.start());
    auto file = dir.path() / "photo.jpg";
    writeFile(file, "x");
    // Waiting after each step keeps the changes apart and stops the file from being removed before
    // its creation has been seen.
    ASSERT_TRUE(c.waitFor(file, itemCreated | itemIsFile));
    writeFile(file, "more", true);
    ASSERT_TRUE(c.waitFor(file, itemModified | itemIsFile));
    ::chmod(file.c_str(), 0600);
    ASSERT_TRUE(c.waitFor(file, itemInodeMetaMod | itemIsFile));
    fs::remove(file);
    ASSERT_TRUE(c.waitFor(file, itemRemoved | itemIsFile));

    auto events = c.events();
    EXPECT_GT(events.front().id, before);
    // Ids must rise strictly over the flattened list, so the order also has to hold from the end
    // of one batch to the start of the next.
    for (std::size_t i = 1; i < events.size(); ++i)
        EXPECT_GT(events[i].id, events[i - 1].id);
    EXPECT_EQ(stream.latestEventId(), events.back().id);
    stream.stop();
    EXPECT_FALSE(stream.isRunning());
}

TEST(FSEventStreamTest, NewSubfoldersGetWatches) {
    TempDir dir;
    Collector c;
    FSEventStream stream({dir.path()}, c.callback());
    ASSERT_TRUE(stream.start());
    auto sub = dir.path() / "sub";
    fs::create_directory(sub);
    // The folder's own event is awaited before anything is written into it, unlike the nested tree
    // below, where the file follows at once.
    ASSERT_TRUE(c.waitFor(sub, itemCreated | itemIsDir));
    writeFile(sub / "a.txt", "a");
    EXPECT_TRUE(c.waitFor(sub / "a.txt", itemCreated | itemIsFile));

    // A tree made at once: its deepest file is still reported.
    fs::create_directories(dir.path() / "x" / "y" / "z");
    writeFile(dir.path() / "x" / "y" / "z" / "deep.txt", "d");
    EXPECT_TRUE(c.waitFor(dir.path() / "x" / "y" / "z" / "deep.txt", itemCreated | itemIsFile));
    writeFile(dir.path() / "x" / "y" / "z" / "deep.txt", "again", true);
    EXPECT_TRUE(c.waitFor(dir.path() / "x" / "y" / "z" / "deep.txt", itemModified));
}

TEST(FSEventStreamTest, RenamesArePairedIntoConsecutiveEvents) {
    TempDir dir, outside;
    writeFile(dir.path() / "a.txt", "a");
    writeFile(outside.path() / "in.txt", "i");
    fs::create_directory(dir.path() / "folder");
    Collector c;
    FSEventStream stream({dir.path()}, c.callback());
    ASSERT_TRUE(stream.start());

    fs::rename(dir.path() / "a.txt", dir.path() / "b.txt");
    auto to = c.waitFor(dir.path() / "b.txt", itemRenamed | itemIsFile);
    ASSERT_TRUE(to);
    // Guards the subtraction below: the index is unsigned, so 0 - 1 would wrap to a huge value. If
    // b.txt is at index 1, a.txt must be at index 0 with an id exactly one lower.
    ASSERT_GE(*to, 1u);
    auto events = c.events();
    EXPECT_EQ(events[*to - 1].path, (dir.path() / "a.txt").string());
    // An exact comparison, stricter than the wait, which accepts extra flags.
    EXPECT_EQ(events[*to - 1].flags, itemRenamed | itemIsFile);
    EXPECT_EQ(events[*to].id, events[*to - 1].id + 1);

    // Moves across the tree's edge are single renamed events.
    fs::rename(dir.path() / "b.txt", outside.path() / "gone.txt");
    EXPECT_TRUE(c.waitFor(dir.path() / "b.txt", itemRenamed | itemIsFile));
    fs::rename(outside.path() / "in.txt", dir.path() / "in.txt");
    EXPECT_TRUE(c.waitFor(dir.path() / "in.txt", itemRenamed | itemIsFile));

    // A renamed folder's watch follows it.
    fs::rename(dir.path() / "folder", dir.path() / "renamed");
    // The rename must have been reported before the write, so that the new file is expected under
    // the new folder name.
    ASSERT_TRUE(c.waitFor(dir.path() / "renamed", itemRenamed | itemIsDir));
    writeFile(dir.path() / "renamed" / "inside.txt", "x");
    EXPECT_TRUE(c.waitFor(dir.path() / "renamed" / "inside.txt", itemCreated | itemIsFile));
}

// Guards against renaming by plain text prefix. Replacing "B" with "B2" at the start of "Bc" would
// give "B2c", which is the string searched for at the end. The write into Bc comes after the
// rename, so its event shows which path the stream now holds for that folder.
TEST(FSEventStreamTest, FolderRenameDoesNotTouchSiblingsWithTheSamePrefix) {
    TempDir dir;
    fs::create_directory(dir.path() / "B");
    fs::create_directory(dir.path() / "Bc");
    Collector c;
    FSEventStream stream({dir.path()}, c.callback());
    ASSERT_TRUE(stream.start());
    fs::rename(dir.path() / "B", dir.path() / "B2");
    ASSERT_TRUE(c.waitFor(dir.path() / "B2", itemRenamed));
    writeFile(dir.path() / "Bc" / "f.txt", "x");
    EXPECT_TRUE(c.waitFor(dir.path() / "Bc" / "f.txt", itemCreated | itemIsFile));
    for (auto& e : c.events())
        EXPECT_EQ(e.path.find("B2c"), std::string::npos) << e.path;
}

TEST(FSEventStreamTest, LinkedRootIsWatchedButLinksBelowAreNot) {
    TempDir dir, target, elsewhere;
    // The watched root is itself a link to target, and target holds a second link to elsewhere.
    // Events are expected under the link's path, dir/root, and not under target's real path.
    fs::create_directory_symlink(target.path(), dir.path() / "root");
    fs::create_directory_symlink(elsewhere.path(), target.path() / "link");
    Collector c;
    FSEventStream stream({dir.path() / "root"}, c.callback());
    ASSERT_TRUE(stream.start());
    writeFile(elsewhere.path() / "outside.txt", "x"); // reachable only through the link below the root
    writeFile(target.path() / "inside.txt", "x");
    // The file inside the root is written second, so its event marks the point at which the list
    // is checked for the outside file.
    ASSERT_TRUE(c.waitFor(dir.path() / "root" / "inside.txt", itemCreated | itemIsFile));
    for (auto& e : c.events())
        EXPECT_EQ(e.path.find("outside"), std::string::npos) << e.path;
}

TEST(FSEventStreamTest, RemovedRootIsReported) {
    TempDir dir;
    auto root = dir.path() / "watched";
    fs::create_directories(root / "inner");
    Collector c;
    FSEventStream stream({root}, c.callback());
    ASSERT_TRUE(stream.start());
    fs::remove_all(root);
    // The order of these two waits does not matter, although the inner folder is deleted before
    // its root, because each wait searches all events gathered so far.
    EXPECT_TRUE(c.waitFor(root, rootChanged));
    EXPECT_TRUE(c.waitFor(root / "inner", itemRemoved | itemIsDir));
}

TEST(FSEventStreamTest, StartFailsWithoutAFolderAndAfterInvalidate) {
    TempDir dir;
    Collector c;
    FSEventStream missing({dir.path() / "nope"}, c.callback());
    EXPECT_FALSE(missing.start());

    FSEventStream stream({dir.path()}, c.callback());
    ASSERT_TRUE(stream.start());
    EXPECT_TRUE(stream.start()); // already running
    stream.stop();
    // A second stop on a stopped stream must do no harm. Stopping allows a new start, whereas
    // invalidating is final.
    stream.stop();
    ASSERT_TRUE(stream.start()); // restarts
    writeFile(dir.path() / "after-restart", "x");
    EXPECT_TRUE(c.waitFor(dir.path() / "after-restart", itemCreated));
    stream.invalidate();
    EXPECT_FALSE(stream.start());
}

TEST(FSEventStreamTest, DeliversOnTheGivenDispatchQueue) {
    TempDir dir;
    std::mutex m;
    std::vector<std::string> labels;
    Collector c;
    auto inner = c.callback();
    // The label is recorded before the batch is passed on, so once the wait below succeeds, the
    // label for that batch is already in the list.
    FSEventStream stream({dir.path()}, [&](const std::vector<FSEvent>& batch) {
        {
            std::lock_guard lock(m);
            labels.push_back(DispatchQueue::currentLabel());
        }
        inner(batch);
    });
    DispatchQueue queue("io.tavik.test.fsevents");
    stream.setDispatchQueue(queue);
    ASSERT_TRUE(stream.start());
    writeFile(dir.path() / "q.txt", "x");
    ASSERT_TRUE(c.waitFor(dir.path() / "q.txt", itemCreated));
    std::lock_guard lock(m);
    for (auto& l : labels)
        EXPECT_EQ(l, "io.tavik.test.fsevents");
}

TEST(FSEventStreamTest, BatchesQueuedBeforeStopAreDropped) {
    TempDir dir;
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::function<void()>> jobs;
    Collector c;
    FSEventStream stream({dir.path()}, c.callback());
    // This executor only stores the jobs. That lets the test stop the stream after a batch was
    // handed over but before it runs, and then run the stale jobs by hand.
    stream.setExecutor([&](std::function<void()> job) {
        std::lock_guard lock(m);
        jobs.push_back(std::move(job));
        cv.notify_all();
    });
    ASSERT_TRUE(stream.start());
    writeFile(dir.path() / "held.txt", "x");
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return !jobs.empty(); }));
    }
    stream.stop();
    std::lock_guard lock(m);
    for (auto& job : jobs)
        job();
    EXPECT_TRUE(c.events().empty());
}

TEST(FSEventStreamTest, LatencyCoalescesEventsOfOnePath) {
    TempDir dir;
    Collector c;
    FSEventStream stream({dir.path()}, c.callback(), kFSEventStreamEventIdSinceNow, 0.2);
    ASSERT_TRUE(stream.start());
    auto file = dir.path() / "burst.bin";
    writeFile(file, "1");
    for (int i = 0; i < 5; ++i)
        writeFile(file, "more", true);
    // A single event has to carry both the created and the modified flag, which calls for merging
    // the first write with later ones.
    ASSERT_TRUE(c.waitFor(file, itemCreated | itemModified | itemIsFile));
    auto batches = c.batches();
    int forFile = 0;
    // Each comparison adds 0 or 1. The six writes, one creating and five appending, must leave
    // exactly one entry for the file in the first batch.
    for (auto& e : batches.front())
        forFile += e.path == file.string();
    EXPECT_EQ(forFile, 1);
}

TEST(FSEventStreamTest, FolderLevelStreamNamesTheFolder) {
    TempDir dir;
    fs::create_directory(dir.path() / "sub");
    Collector c;
    FSEventStream stream({dir.path()}, c.callback(), kFSEventStreamEventIdSinceNow, 0.0,
                         FSEventStreamCreateFlag::none);
    ASSERT_TRUE(stream.start());
    writeFile(dir.path() / "sub" / "f.txt", "x");
    // Without file-level flags the event names the folder that holds the changed file and carries
    // no flags, so the wait passes 0 to match on the path alone.
    ASSERT_TRUE(c.waitFor(dir.path() / "sub", 0));
    for (auto& e : c.events()) {
        EXPECT_EQ(e.path, (dir.path() / "sub").string());
        EXPECT_EQ(e.flags, 0u);
    }
}

TEST(FSEventStreamTest, HistoryRequestGivesHistoryDone) {
    TempDir dir;
    Collector c;
    // Starting from a concrete id asks for history, and the end marker is expected on the root
    // even though nothing has changed in the folder.
    FSEventStream stream({dir.path()}, c.callback(), FSEventStream::currentEventId());
    ASSERT_TRUE(stream.start());
    EXPECT_TRUE(c.waitFor(dir.path(), historyDone));
}

TEST(FSEventStreamTest, CallbackMayStopItsStream) {
    TempDir dir;
    // Declared ahead of the callback that uses it, because the lambda reaches the stream through
    // this pointer.
    std::unique_ptr<FSEventStream> stream;
    std::mutex m;
    std::condition_variable cv;
    int calls = 0;
    stream =
        std::make_unique<FSEventStream>(std::vector<fs::path>{dir.path()}, [&](const std::vector<FSEvent>&) {
            // The counter rises only after stop has returned, so when the test sees calls above 0,
            // the stream must already report that it is not running.
            stream->stop(); // on the stream's own reader thread
            std::lock_guard lock(m);
            ++calls;
            cv.notify_all();
        });
    ASSERT_TRUE(stream->start());
    writeFile(dir.path() / "stop.txt", "x");
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return calls > 0; }));
    EXPECT_FALSE(stream->isRunning());
}

// The folder itself counts as inside, and trailing slashes make no difference. "/A/Bc" shares the
// characters of "/A/B" but not the component, and "/A/B/../C" resolves to "/A/C", so both are
// outside. An empty path is outside "/A".
TEST(FSEventStreamTest, PathInsideIsAComponentTest) {
    struct Case {
        const char* path;
        const char* folder;
        bool inside;
    } cases[] = {
        {"/A/B", "/A/B", true},   {"/A/B/c", "/A/B", true}, {"/A/Bc", "/A/B", false},
        {"/A/B/", "/A/B", true},  {"/A", "/A/B", false},    {"/A/B/../C", "/A/B", false},
        {"/anything", "/", true}, {"", "/A", false},        {"/A/B/c", "/A/B/", true},
    };
    for (auto& k : cases)
        EXPECT_EQ(FSEventStream::isPathInside(k.path, k.folder), k.inside) << k.path << " in " << k.folder;
}

TEST(FSEventStreamTest, WatchLimitLeavesDeeperFoldersUnwatchedAndIsReported) {
    TempDir dir;
    fs::create_directories(dir.path() / "a" / "b");
    // The limit is static and would carry over into later tests. A failed ASSERT returns from the
    // test early, so a destructor puts it back on every way out.
    struct Unlimit {
        ~Unlimit() { FSEventStream::limitWatchesForTesting(std::nullopt); }
    } unlimit;
    {
        // Room for the root only: the stream still runs, over less.
        FSEventStream::limitWatchesForTesting(1);
        Collector c;
        FSEventStream stream({dir.path()}, c.callback());
        ASSERT_TRUE(stream.start());
        EXPECT_TRUE(stream.watchLimitReached());
        writeFile(dir.path() / "top.txt", "x");
        EXPECT_TRUE(c.waitFor(dir.path() / "top.txt", itemCreated));
    }
    {
        // The tree has three folders: the root, a, and a/b. A limit of 1 covers the root alone and
        // the start succeeds; with 0 the start fails, and the limit is still reported as reached.
        FSEventStream::limitWatchesForTesting(0);
        Collector c;
        FSEventStream stream({dir.path()}, c.callback());
        EXPECT_FALSE(stream.start()) << "not even the root could be watched";
        EXPECT_TRUE(stream.watchLimitReached());
    }
    // Lifted here by hand, since the guard acts only when the test ends and the last stream must
    // start without a limit.
    FSEventStream::limitWatchesForTesting(std::nullopt);
    Collector c;
    FSEventStream stream({dir.path()}, c.callback());
    ASSERT_TRUE(stream.start());
    EXPECT_FALSE(stream.watchLimitReached());
}
