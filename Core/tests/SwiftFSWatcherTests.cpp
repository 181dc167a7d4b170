/*
 * Runs the watcher against real temporary folders: a test gives it paths, calls watch with a
 * callback from Batches, writes files and waits for the events. Delivery happens on a queue while
 * the test thread waits, so the two sides share only the list in Batches, under its mutex. Paths
 * must be set before watch, because watch with an empty list makes no stream. The tests keep two
 * states apart: having a stream, which outlives stop and a failed start, and running.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "Core/FSWatcher/SwiftFSWatcher.h"
#include "Core/tests/TestTempDir.h"
#include "Platform/Dispatch/RunLoop.h"
#include "Platform/FSEvents/FSEventTypes.h"

using namespace Core;

namespace {

// Batches as they arrive, tagged with the callback that got them.
struct Batches {
    std::mutex mutex;
    std::condition_variable cv;
    // Guarded by mutex. Batches stay in arrival order, which the event id check depends on.
    std::vector<std::pair<int, std::vector<std::shared_ptr<FileEvent>>>> received;

    SwiftFSWatcher::OnChange callback(int tag) {
        return [this, tag](const std::vector<std::shared_ptr<FileEvent>>& events) {
            std::lock_guard lock(mutex);
            received.emplace_back(tag, events);
            cv.notify_all();
        };
    }
    // Waits (bounded) for an event whose path ends with `name`; returns the tag that got it.
    std::optional<int> waitFor(const std::string& name) {
        // The size test comes before the subtraction, which would otherwise wrap around for a path
        // shorter than the name. Callers pass a leading slash so that "/a.txt" doesn't match
        // "ba.txt".
        std::unique_lock lock(mutex);
        std::optional<int> tag;
        // The predicate runs once before any blocking, so an event that arrived before the call
        // still counts. Each wake-up scans the whole list again from the start. After ten seconds
        // the tag stays empty, and the caller's expectation fails instead of hanging.
        cv.wait_for(lock, std::chrono::seconds(10), [&] {
            for (const auto& [t, events] : received)
                for (const auto& e : events)
                    if (e->eventPath && e->eventPath->size() >= name.size() &&
                        e->eventPath->compare(e->eventPath->size() - name.size(), name.size(), name) == 0) {
                        tag = t;
                        return true;
                    }
            return false;
        });
        return tag;
    }
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The added slash keeps "/x/ab" from counting as being under "/x/a".
    bool sawPathUnder(const std::string& folder) {
        std::lock_guard lock(mutex);
        for (const auto& [t, events] : received)
            for (const auto& e : events)
                if (e->eventPath && e->eventPath->rfind(folder + "/", 0) == 0)
                    return true;
        return false;
    }
};

void touch(const std::filesystem::path& path) {
    // The temporary stream is destroyed at the end of the statement, so the file is written and
    // closed when touch returns.
    std::ofstream(path) << "x";
}

} // namespace

TEST(SwiftFSWatcher, StartAndStopWithoutAStreamDoNothing) {
    SwiftFSWatcher watcher;
    watcher.start();
    watcher.stop();
    EXPECT_FALSE(watcher.hasStream());
    // No paths: watch does nothing either.
    watcher.watch([](const auto&) {});
    EXPECT_FALSE(watcher.hasStream());
    // The watch call made while the list was empty is not carried out later, when paths arrive.
    watcher.setWatchingPaths(std::vector<std::string>{"/tmp"});
    EXPECT_FALSE(watcher.hasStream()); // only the list changes
}

TEST(SwiftFSWatcher, DeliversRawEventsAndKeepsTheFirstCallback) {
    CoreTest::TempDir dir;
    // The test thread blocks in waitFor, so delivery needs a queue of its own. On the main queue,
    // the default, nothing would run the callbacks meanwhile.
    Platform::DispatchQueue delivery("io.tavik.test.fswatcher");
    SwiftFSWatcher watcher(delivery);
    Batches batches;
    watcher.setWatchingPaths(std::vector<std::string>{dir.path().string()});
    watcher.watch(batches.callback(1));
    watcher.watch(batches.callback(2)); // a stream exists: ignored
    ASSERT_TRUE(watcher.isRunning());
    touch(dir.path() / "a.txt");
    touch(dir.path() / "b.txt");
    EXPECT_EQ(batches.waitFor("/a.txt"), 1);
    EXPECT_EQ(batches.waitFor("/b.txt"), 1);

    // Further batches may still arrive during the loop, so the lock is held to the end of the
    // test. The mutex isn't recursive: don't call waitFor or sawPathUnder below this line.
    std::lock_guard lock(batches.mutex);
    std::uint64_t lastId = 0;
    bool created = false;
    for (const auto& [tag, events] : batches.received) {
        EXPECT_EQ(tag, 1);
        for (const auto& e : events) {
            // An assertion, not an expectation, because the lines below dereference all three
            // optionals.
            ASSERT_TRUE(e->eventId && e->eventFlag && e->eventPath);
            EXPECT_GT(*e->eventId, lastId); // delivery order
            lastId = *e->eventId;
            // The flags are a bit set and one event can carry several, so they are tested with a
            // mask, not compared for equality.
            if (*e->eventPath == (dir.path() / "a.txt").string() &&
                (*e->eventFlag & Platform::FSEventFlag::itemCreated))
                created = (*e->eventFlag & Platform::FSEventFlag::itemIsFile) != 0;
        }
    }
    EXPECT_TRUE(created);
}

TEST(SwiftFSWatcher, NewPathsRestartTheWatcherWithTheSameCallback) {
    CoreTest::TempDir dir;
    const auto first = dir.mkdir("first");
    const auto second = dir.mkdir("second");
    Platform::DispatchQueue delivery("io.tavik.test.fswatcher");
    SwiftFSWatcher watcher(delivery);
    Batches batches;
    watcher.setWatchingPaths(std::vector<std::string>{first.string()});
    watcher.watch(batches.callback(1));
    touch(first / "one.txt");
    // Proves that the first folder was really being watched before the paths change.
    ASSERT_EQ(batches.waitFor("/one.txt"), 1);

    // No second watch call follows: the restart has to reuse the stored callback, which tag 1
    // shows below.
    watcher.setWatchingPaths(std::vector<std::string>{second.string()});
    ASSERT_TRUE(watcher.isRunning());
    // Written before two.txt, so the wait for two.txt also gives a stray event from the old folder
    // time to show up.
    touch(first / "ignored.txt");
    touch(second / "two.txt");
    EXPECT_EQ(batches.waitFor("/two.txt"), 1);
    std::lock_guard lock(batches.mutex);
    for (const auto& [tag, events] : batches.received)
        for (const auto& e : events)
            EXPECT_NE(*e->eventPath, (first / "ignored.txt").string());
}

TEST(SwiftFSWatcher, StopPausesAndStartResumesTheSameStream) {
    CoreTest::TempDir dir;
    Platform::DispatchQueue delivery("io.tavik.test.fswatcher");
    SwiftFSWatcher watcher(delivery);
    Batches batches;
    watcher.setWatchingPaths(std::vector<std::string>{dir.path().string()});
    watcher.watch(batches.callback(1));
    watcher.stop();
    EXPECT_TRUE(watcher.hasStream());
    EXPECT_FALSE(watcher.isRunning());
    touch(dir.path() / "while-stopped.txt");
    watcher.start();
    ASSERT_TRUE(watcher.isRunning());
    touch(dir.path() / "after.txt");
    // Tests that a tag is present, not its value.
    ASSERT_TRUE(batches.waitFor("/after.txt"));
    EXPECT_FALSE(batches.sawPathUnder((dir.path() / "while-stopped.txt").string()));
}

TEST(SwiftFSWatcher, DeliversOnTheMainQueueByDefault) {
    CoreTest::TempDir dir;
    // Held by pointer so that the test can destroy the watcher before it drains the main queue.
    auto watcher = std::make_unique<SwiftFSWatcher>();
    Batches batches;
    watcher->setWatchingPaths(std::vector<std::string>{dir.path().string()});
    watcher->watch(batches.callback(7));
    touch(dir.path() / "main.txt");
    // This thread has to run the main queue itself, since the callbacks are delivered there. The
    // result is false if nothing arrived within ten seconds.
    const bool arrived = Platform::runMainQueue(
        [&] {
            std::lock_guard lock(batches.mutex);
            return !batches.received.empty();
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(arrived);
    // Batches still queued when the watcher goes away are dropped.
    touch(dir.path() / "late.txt");
    // The order matters: whatever is still queued runs in the drain, with no watcher behind it,
    // while the Batches object is still alive.
    watcher.reset();
    Platform::drainMainQueue();
}

TEST(SwiftFSWatcher, AMissingPathLeavesAStreamThatDoesNotRun) {
    CoreTest::TempDir dir;
    SwiftFSWatcher watcher(Platform::DispatchQueue("io.tavik.test.fswatcher"));
    watcher.setWatchingPaths(std::vector<std::string>{(dir.path() / "nope").string()});
    watcher.watch([](const auto&) {});
    // The failed start keeps the stream, so a later start can succeed once the folder exists,
    // without another watch call.
    EXPECT_TRUE(watcher.hasStream());
    EXPECT_FALSE(watcher.isRunning());
    std::filesystem::create_directory(dir.path() / "nope");
    watcher.start(); // tries again
    EXPECT_TRUE(watcher.isRunning());
}
