/*
 * Tests the service that watches folder sources and hands on their changes in batches, with its
 * surroundings replaced: monitors are fakes, the actions only record their calls, and time moves
 * by hand. A change goes in through FakeMonitor::record(), which signals the service; pass() then
 * moves the clock over a quiet window, and the batch arrives in the applied list. Before that a
 * source has to be marked unchanged and connected, in this order. The queue is a real one without
 * a worker, so messages put there stay as they are.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "Core/FSMonitor/FSMonitor.h"
#include "MessageQueue/Database/MessageDatabase.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "Persistence/Models/App/FileURL.h"
#include "Platform/Dispatch/Clock.h"
#include "Shared/Worker/CommandConsumerRegistry.h"
#include "Shared/Worker/CommandScheduler.h"
#include "SourceIngestion/CatalogSync/Application/SourceNeedSyncStateService.h"
#include "SourceIngestion/CatalogSync/Application/SourceRealTimeSyncService.h"
#include "SourceIngestion/SourceIngestionModuleConfig.h"
#include "tests/support/Eventually.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
using Core::FileMove;
using Core::FSChangeSet;
using Persistence::Source;
using Case = SourceRefreshState::Case;
using namespace std::chrono_literals;

namespace {

// An empty set still carries the id of the last event, so emptiness has to be judged with the same
// id on both sides.
FSChangeSet emptyAt(std::uint64_t id) {
    FSChangeSet set;
    set.lastFsId = id;
    return set;
}

// Leaves the source name unset; the fixture's applyBatch fills it in from the source it is given.
RealTimeBatchOutcome outcome(RealTimeBatchOutcome::Kind kind, std::string error = {}) {
    RealTimeBatchOutcome out;
    out.kind = kind;
    out.error = std::move(error);
    return out;
}

// A monitor whose changes the test records by hand.
class FakeMonitor final : public Core::FSMonitor {
public:
    void start() override { started = true; }
    void stop() override { stopped = true; }
    // Compares with an empty set of the same id, so the id alone never counts as a change: a set
    // at id 7 without paths gives false.
    bool hasChanged() override {
        std::lock_guard lock(mutex_);
        return !(changes_ == emptyAt(changes_.lastFsId));
    }
    Platform::CurrentValueSubject<std::uint64_t> fireChangePublisher() const override { return publisher_; }
    // Copies and clears under one lock, so a change recorded at the same moment lands either in
    // this set or in the next and is not lost. The id is kept, so counting goes on from there.
    FSChangeSet getAllChangesAndClear() override {
        std::lock_guard lock(mutex_);
        auto out = changes_;
        changes_ = emptyAt(changes_.lastFsId);
        return out;
    }
    // Leaves the set in place, so looking at the changes does not use them up.
    FSChangeSet peekAllChanges() override {
        std::lock_guard lock(mutex_);
        return changes_;
    }
    std::string getAllChangesAsText() override { return "pending"; }
    bool watchesWholeTree() const override { return wholeTree; }

    // Adds one to the id per call, however many paths the callback puts in. The callback runs
    // under the lock and must not call the monitor itself.
    void record(const std::function<void(FSChangeSet&)>& change) {
        {
            std::lock_guard lock(mutex_);
            change(changes_);
            ++changes_.lastFsId;
        }
        // Sent after the lock is released: a subscriber that asks the monitor for its changes from
        // within this call would otherwise block on the same mutex.
        publisher_.send(publisher_.value() + 1);
    }

    // Atomic because the service may set these on another thread than the one on which the test
    // reads them.
    std::atomic<bool> started{false}, stopped{false};
    // Setting this to false plays a monitor that could not cover all folders under its root.
    std::atomic<bool> wholeTree{true};

private:
    std::mutex mutex_;
    FSChangeSet changes_;
    Platform::CurrentValueSubject<std::uint64_t> publisher_{0};
};

// Copies of what applyBatch was called with, so tests can look at them after the service has moved
// on.
struct Applied {
    Source source;
    FSChangeSet batch;
};

struct RealTimeFixture : ::testing::Test {
    QuilloTest::TempDir dir{"catalog-sync-realtime"};
    QuilloTest::RecordingLogger log{"realtime", Platform::LogLevel::verbose};
    Platform::UserDefaults defaults{"realtime-tests", dir.path() / "Defaults"};
    // Two times run side by side: this one dates the checks, while the manual clock drives the
    // quiet windows. Moving one leaves the other where it is.
    Platform::Date now = Platform::Date(std::chrono::seconds(2'000'000'000));
    std::shared_ptr<Platform::ManualClock> clock = std::make_shared<Platform::ManualClock>();
    std::shared_ptr<SourceNeedSyncStateService> states;
    std::shared_ptr<MessageQueue::GRDBMessageQueue> queue;
    std::shared_ptr<Shared::CommandScheduler> scheduler;

    // Guards the lists and the monitor map that the callbacks fill, possibly on threads of the
    // service.
    std::mutex mutex;
    std::vector<Applied> applied;
    std::vector<std::string> syncsScheduled;
    // Returned for each batch until a test changes it, which has to happen before the change is
    // recorded.
    RealTimeBatchOutcome nextOutcome = outcome(RealTimeBatchOutcome::Kind::ok);
    // Keyed by root path. Holding the monitor here keeps it alive after the service lets go of it,
    // so a test can still read its stopped flag.
    std::map<std::string, std::shared_ptr<FakeMonitor>> monitors;
    std::shared_ptr<SourceRealTimeSyncService> service;

    void SetUp() override {
        SourceNeedSyncStateService::Options options;
        // Reads the member at the time of the call, so a test ages a check simply by adding to
        // now.
        options.now = [this] { return now; };
        states = std::make_shared<SourceNeedSyncStateService>(
            log.logger(), std::make_shared<SourceIngestionAppConfig>(defaults, dir.path() / "Root"), options);
        MessageQueue::MessageDatabaseOptions queueOptions;
        queueOptions.folder = dir.path() / "Queue";
        std::filesystem::create_directories(queueOptions.folder);
        queue = std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::openMessageDatabase(queueOptions));
        scheduler = std::make_shared<Shared::CommandScheduler>(queue, std::make_shared<Shared::CommandConsumerRegistry>());

        SourceRealTimeSyncService::Actions actions;
        actions.applyBatch = [this](const Source& source, const FSChangeSet& batch) {
            std::lock_guard lock(mutex);
            applied.push_back({source, batch});
            // Works on a copy, so the source name of one batch does not stick to the outcome
            // prepared for the next.
            auto result = nextOutcome;
            result.sourceName = source.name;
            return result;
        };
        actions.scheduleSync = [this](const Source& source) {
            std::lock_guard lock(mutex);
            syncsScheduled.push_back(source.internalUuid());
        };
        // Messages of this type count as ingestion work when the service looks for an active
        // session.
        actions.ingestionMessageNames = {"Ingestion.Sync"};
        SourceRealTimeSyncService::Options serviceOptions;
        serviceOptions.clock = clock;
        serviceOptions.makeMonitor = [this](const std::string& root) {
            auto monitor = std::make_shared<FakeMonitor>();
            std::lock_guard lock(mutex);
            monitors[root] = monitor;
            return monitor;
        };
        service = SourceRealTimeSyncService::make(states, scheduler, log.logger(), actions, serviceOptions);
    }

    // Creates a real folder and derives its url and uuid from the name: "Photos" gives
    // "UUID-Photos". Two sources in one test therefore need different names as well as different
    // ids. No state is recorded yet, so such a source counts as never checked.
    Source source(std::int64_t id, const std::string& name = "Photos",
                  Persistence::SourceType type = Persistence::SourceType::Finder) {
        auto folder = dir.path() / name;
        std::filesystem::create_directories(folder);
        Source s;
        s.id = id;
        s.name = name;
        s.type = type;
        s.url = Persistence::FileURL::text(folder) + "/";
        s.setInternalUuid("UUID-" + name);
        return s;
    }
    // A check that found the source unchanged, just now.
    Source checkedUnchanged(std::int64_t id, const std::string& name = "Photos") {
        auto s = source(id, name);
        states->setNoChange(s);
        return s;
    }
    // Looks up by rootPath(), the text under which the service asked for the monitor; the source's
    // url ends in a slash and need not match. Gives null when no monitor was made.
    std::shared_ptr<FakeMonitor> monitorOf(const Source& s) {
        std::lock_guard lock(mutex);
        auto it = monitors.find(SourceRealTimeSyncService::rootPath(s));
        return it == monitors.end() ? nullptr : it->second;
    }
    std::size_t appliedCount() {
        std::lock_guard lock(mutex);
        return applied.size();
    }
    // Dereferences the stored state, so it is for sources whose state has been set.
    Case stateOf(const Source& s) { return states->sourceState(s.id)->sourceRefreshState.caseType(); }
    // Moves the quiet-window clock, then lets the deliveries it caused finish.
    void pass(std::chrono::milliseconds by) {
        clock->advance(by);
        service->waitUntilIdle(20s);
    }
};

} // namespace

TEST_F(RealTimeFixture, OnlyFolderKindsAreEverWatched) {
    auto lightroom = source(1, "LR", Persistence::SourceType::Lightroom);
    auto captureOne = source(2, "C1", Persistence::SourceType::CaptureOne);
    // Both are marked unchanged just now, which leaves their type as the only reason for the
    // refusals below.
    states->setNoChange(lightroom);
    states->setNoChange(captureOne);
    EXPECT_FALSE(service->connectSourcesIfPossible({lightroom, captureOne}));
    EXPECT_FALSE(service->disconnectSources({lightroom, captureOne}));
    EXPECT_EQ(stateOf(lightroom), Case::noChange);
    EXPECT_TRUE(service->monitoredSourceIds().empty());
}

TEST_F(RealTimeFixture, ASourceConnectsOnlyRightAfterAnUnchangedCheck) {
    auto fresh = checkedUnchanged(1, "Fresh");
    auto stale = checkedUnchanged(2, "Stale");
    auto unknown = source(3, "Unknown");
    // Stale is checked at 0 s and Fresh again at 1.9 s, while connecting happens at 3.8 s. The
    // allowed age is thus pinned down only to somewhere between 1.9 and 3.8 s.
    now += std::chrono::milliseconds(1900);
    states->setNoChange(fresh);
    now += std::chrono::milliseconds(1900);
    // fresh: 1.9 s ago; stale: 3.8 s ago; unknown: never checked.
    EXPECT_TRUE(service->connectSourcesIfPossible({fresh, stale, unknown}));
    // The call above gave true with one of three sources connected, so its result does not mean
    // that the whole list is watched.
    EXPECT_EQ(service->monitoredSourceIds(), (std::set<std::int64_t>{1}));
    EXPECT_EQ(stateOf(fresh), Case::connected);
    EXPECT_EQ(stateOf(stale), Case::noChange);
    ASSERT_TRUE(monitorOf(fresh));
    EXPECT_TRUE(monitorOf(fresh)->started);
    EXPECT_EQ(log.linesContaining("[SourceRealTimeSyncService] | RealTime | Start to monitor: 'Fresh'").size(), 1u);

    // A connected source no longer passes the rule; a second start is refused by the storage.
    EXPECT_FALSE(service->connectSourcesIfPossible({fresh}));
    // Sets the state back to one that may connect, so the refusal comes from the monitor already
    // stored for this id and not from the state.
    states->setNoChange(fresh);
    EXPECT_FALSE(service->startMonitor(fresh));
    EXPECT_EQ(log.linesContaining("[SourceRealTimeSyncService] source with id 1 is already monitored").size(), 1u);
    EXPECT_FALSE(monitorOf(fresh)->stopped) << "the running monitor stays";
}

TEST_F(RealTimeFixture, ChangesAreAppliedAfterThreeSecondsOfQuietAsOneBatch) {
    auto s = checkedUnchanged(1);
    ASSERT_TRUE(service->connectSourcesIfPossible({s}));
    auto monitor = monitorOf(s);
    const auto root = SourceRealTimeSyncService::rootPath(s);
    monitor->record([&](FSChangeSet& c) { c.addedFiles.push_back(root + "/a.jpg"); });
    // The first change comes at 0 s and the second at 2.0 s, which starts the window anew. At 4.9
    // s only 2.9 s have been quiet and nothing may happen; the last 100 ms complete the three
    // seconds.
    pass(2000ms);
    monitor->record([&](FSChangeSet& c) { c.deletedFiles.push_back(root + "/b.jpg"); });
    pass(2900ms);
    EXPECT_EQ(appliedCount(), 0u) << "the burst is still going on";
    pass(100ms);
    ASSERT_TRUE(QuilloTest::eventually([&] { return appliedCount() == 1; }));
    {
        // Held in a block of its own, so it is free again before the test goes on to ask the
        // service.
        std::lock_guard lock(mutex);
        EXPECT_EQ(applied[0].batch.addedFiles, std::vector<std::string>{root + "/a.jpg"});
        EXPECT_EQ(applied[0].batch.deletedFiles, std::vector<std::string>{root + "/b.jpg"});
        EXPECT_EQ(applied[0].source.internalUuid(), s.internalUuid());
    }
    // The line goes on with a duration that differs from run to run, so the match stops before it
    // and the ending is checked separately.
    auto lines = log.linesContaining("[SourceRealTimeSyncService] | RealTime | batch=2 source='Photos' files+=1 "
                                     "files-=1 files~=0 fileMoves=0 folders+=0 folders-=0 folderMoves=0 | ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" ms | ok"), std::string::npos) << lines[0];
    EXPECT_TRUE(service->syncingSourceIds().value().empty());
    EXPECT_EQ(stateOf(s), Case::connected);
}

TEST_F(RealTimeFixture, FolderRenamesAloneGoAfterTheShortWindow) {
    auto s = checkedUnchanged(1);
    ASSERT_TRUE(service->connectSourcesIfPossible({s}));
    auto monitor = monitorOf(s);
    const auto root = SourceRealTimeSyncService::rootPath(s);
    monitor->record([&](FSChangeSet& c) { c.renamedFolders.push_back({root + "/A", root + "/B"}); });
    // A folder rename by itself needs just 400 ms of quiet.
    pass(400ms);
    ASSERT_TRUE(QuilloTest::eventually([&] { return appliedCount() == 1; }));
    // Brings the total to 3000 ms, where the long window of the same change ends. It must not
    // deliver the rename a second time.
    pass(2600ms);
    EXPECT_EQ(appliedCount(), 1u) << "the slow window finds nothing left";

    // A rename with a new file waits for the slow window.
    monitor->record([&](FSChangeSet& c) {
        c.renamedFolders.push_back({root + "/B", root + "/C"});
        c.addedFiles.push_back(root + "/C/x.jpg");
    });
    // The short window ends with a new file among the changes, so the rename has to wait too.
    // Rename and file then arrive together in one batch at 3000 ms.
    pass(400ms);
    EXPECT_EQ(appliedCount(), 1u);
    pass(2600ms);
    ASSERT_TRUE(QuilloTest::eventually([&] { return appliedCount() == 2; }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(applied[1].batch.renamedFolders, (std::vector<FileMove>{{root + "/B", root + "/C"}}));
    EXPECT_EQ(applied[1].batch.addedFiles, std::vector<std::string>{root + "/C/x.jpg"});
}

TEST_F(RealTimeFixture, ABatchForASourceNoLongerConnectedIsDropped) {
    auto s = checkedUnchanged(1);
    ASSERT_TRUE(service->connectSourcesIfPossible({s}));
    auto monitor = monitorOf(s);
    // Changes the state alone and leaves the monitor running, so the change below still reaches
    // the service and is turned away there.
    states->setSyncing(s);
    monitor->record([&](FSChangeSet& c) { c.addedFiles.push_back("/elsewhere/a.jpg"); });
    pass(3000ms);
    EXPECT_TRUE(QuilloTest::eventually([&] {
        return log.linesContaining("can't apply changes for source 'Photos', Source isn't connected.").size() == 1;
    }));
    EXPECT_EQ(appliedCount(), 0u);
    // A dropped batch must not touch the state, which now belongs to the sync under way.
    EXPECT_EQ(stateOf(s), Case::syncing);
}

TEST_F(RealTimeFixture, AFailedBatchDisconnectsAndQueuesOneSelfHealingSync) {
    auto s = checkedUnchanged(1);
    ASSERT_TRUE(service->connectSourcesIfPossible({s}));
    auto monitor = monitorOf(s);
    // Set before the change is recorded, because applyBatch reads it while the clock is being
    // moved.
    nextOutcome = outcome(RealTimeBatchOutcome::Kind::failed, "cantFindAFolderForPath(atPath: /x)");
    monitor->record([&](FSChangeSet& c) { c.deletedFiles.push_back(SourceRealTimeSyncService::rootPath(s) + "/a.jpg"); });
    pass(3000ms);
    ASSERT_TRUE(QuilloTest::eventually([&] { return appliedCount() == 1; }));
    // The count goes up inside applyBatch, before the service has handled the failure. The checks
    // below need that to be over, and the list of syncs is read without the lock for the same
    // reason.
    service->waitUntilIdle(20s);
    EXPECT_EQ(stateOf(s), Case::needSync);
    EXPECT_TRUE(monitor->stopped);
    EXPECT_TRUE(service->monitoredSourceIds().empty());
    // One failure leads to one sync, named by the source's uuid.
    EXPECT_EQ(syncsScheduled, std::vector<std::string>{"UUID-Photos"});
    EXPECT_EQ(log.linesContaining("| failed(cantFindAFolderForPath(atPath: /x))").size(), 1u);
    EXPECT_EQ(log.linesContaining("an error occurs during sync for source 'Photos': cantFindAFolderForPath").size(), 1u);
    EXPECT_EQ(log.linesContaining("scheduled a self-healing sync for 'Photos'").size(), 1u);
}

TEST_F(RealTimeFixture, NoSelfHealingSyncWhileAnIngestionOfTheSourceIsActive) {
    auto s = source(1);
    // Its type is the one listed in the actions and its entity is the source's uuid, which
    // together make it count as this source's ingestion. No worker runs, so it stays ready.
    MessageQueue::Message message("M1", MessageQueue::MessageStatus::ready, "Ingestion.Sync", "{}");
    message.sessionUuid = "S1";
    message.entityUuid = s.internalUuid();
    queue->save(message);
    EXPECT_TRUE(service->hasActiveIngestionSession(s));
    service->scheduleSelfHealingSync(s);
    EXPECT_TRUE(syncsScheduled.empty());
    EXPECT_EQ(log.linesContaining("'Photos' stays in needSync: an ingestion is already running").size(), 1u);
    // The same message is still in the queue, so the answer depends on which source it belongs to.
    EXPECT_FALSE(service->hasActiveIngestionSession(source(2, "Other")));
}

TEST_F(RealTimeFixture, AWatchLimitIsReportedOnceAndTheSourcesStayOnPeriodicChecks) {
    // The actions stay empty because no source gets as far as delivering a batch.
    SourceRealTimeSyncService::Actions actions;
    SourceRealTimeSyncService::Options options;
    options.clock = clock;
    options.makeMonitor = [](const std::string&) {
        auto monitor = std::make_shared<FakeMonitor>();
        monitor->wholeTree = false;
        return monitor;
    };
    auto limited = SourceRealTimeSyncService::make(states, scheduler, log.logger(), actions, options);
    auto first = checkedUnchanged(1, "One");
    auto second = checkedUnchanged(2, "Two");
    // Two sources meet the limit in one call, which is what makes the single log line below
    // meaningful.
    EXPECT_FALSE(limited->connectSourcesIfPossible({first, second}));
    EXPECT_TRUE(limited->monitoredSourceIds().empty());
    // The state stays as the check left it, so the limit is not treated as a failed sync.
    EXPECT_EQ(stateOf(first), Case::noChange);
    EXPECT_EQ(stateOf(second), Case::noChange);
    EXPECT_EQ(log.linesContaining("inotify watch limit (fs.inotify.max_user_watches) is reached").size(), 1u);
}

TEST_F(RealTimeFixture, PathsAreStandardisedOnlyWhenTheFirstPathLiesOutsideTheRoot) {
    auto s = checkedUnchanged(1);
    ASSERT_TRUE(service->connectSourcesIfPossible({s}));
    auto monitor = monitorOf(s);
    const auto root = SourceRealTimeSyncService::rootPath(s);
    // Only deleted folders: nothing decided yet.
    monitor->record([&](FSChangeSet& c) { c.deletedFolders.push_back(root + "/./Gone"); });
    // Goes through with its "/./" intact, as the first expectation at the end shows.
    pass(3000ms);
    ASSERT_TRUE(QuilloTest::eventually([&] { return appliedCount() == 1; }));
    // The monitor names the root another way: every path of the source is standardised from now on.
    const auto parent = std::filesystem::path(root).parent_path().string();
    // Parent, "/./" and name together lead to the same folder as root but do not begin with the
    // same text, so a plain prefix comparison puts the file outside.
    const auto name = std::filesystem::path(root).filename().string();
    monitor->record([&](FSChangeSet& c) {
        c.addedFiles.push_back(parent + "/./" + name + "/a.jpg");
        // This path does begin with the root, yet it comes out as b.jpg directly below it, because
        // the decision covers the whole batch. The folder x does not exist, so the path can be
        // shortened by its text alone.
        c.renamedFiles.push_back({root + "/x/../b.jpg", root + "/c.jpg"});
    });
    pass(3000ms);
    ASSERT_TRUE(QuilloTest::eventually([&] { return appliedCount() == 2; }));
    // By itself this path would not call for standardising, since it begins with the root. It is
    // shortened because of the batch before.
    monitor->record([&](FSChangeSet& c) { c.touchedFiles.push_back(root + "/./d.jpg"); });
    pass(3000ms);
    ASSERT_TRUE(QuilloTest::eventually([&] { return appliedCount() == 3; }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(applied[0].batch.deletedFolders, std::vector<std::string>{root + "/./Gone"});
    EXPECT_EQ(applied[1].batch.addedFiles, std::vector<std::string>{root + "/a.jpg"});
    EXPECT_EQ(applied[1].batch.renamedFiles, (std::vector<FileMove>{{root + "/b.jpg", root + "/c.jpg"}}));
    EXPECT_EQ(applied[2].batch.touchedFiles, std::vector<std::string>{root + "/d.jpg"}) << "the decision is kept";
}

// One added folder and three added hierarchies make folders+=4, and the touched folder shows up in
// no count. Fields left empty are still written out as 0.
TEST(SourceRealTimeSyncServiceText, BatchCountsAddHierarchiesToFoldersAndLeaveTouchedFoldersOut) {
    FSChangeSet b;
    b.addedFiles = {"/a", "/b"};
    b.addedFolders = {"/f"};
    b.addedHierarchies = {"/h1", "/h2", "/h3"};
    b.touchedFolders = {"/t"};
    EXPECT_EQ(SourceRealTimeSyncService::batchCounts(b),
              "files+=2 files-=0 files~=0 fileMoves=0 folders+=4 folders-=0 folderMoves=0");
}

TEST_F(RealTimeFixture, OfflineAndDisconnectStopTheMonitorAndLeaveTheSourceUnchanged) {
    auto watched = checkedUnchanged(1, "Watched");
    ASSERT_TRUE(service->connectSourcesIfPossible({watched}));
    auto monitor = monitorOf(watched);
    // Takes the source from connected back to noChange and records separately that it is offline.
    service->markSourceOffline(watched);
    EXPECT_TRUE(monitor->stopped);
    EXPECT_TRUE(service->monitoredSourceIds().empty());
    EXPECT_EQ(stateOf(watched), Case::noChange);
    EXPECT_EQ(states->sourceState(watched.id)->isOnline, std::optional<bool>(false));

    auto idle = checkedUnchanged(2, "Idle");
    // The stop is logged and true is returned although no monitor exists, so a caller needn't ask
    // first which sources are watched.
    EXPECT_TRUE(service->disconnectSources({idle})) << "a source not watched is handled all the same";
    EXPECT_EQ(log.linesContaining("[SourceRealTimeSyncService] | RealTime | Stop to monitor: 'Idle'").size(), 1u);
    EXPECT_EQ(stateOf(idle), Case::noChange);

    auto noId = source(3, "NoId");
    // Monitors are kept by source id, so a source without one can be neither started nor stopped,
    // and both calls give false.
    noId.id.reset();
    EXPECT_FALSE(service->startMonitor(noId));
    EXPECT_FALSE(service->stopMonitor(noId));
}
