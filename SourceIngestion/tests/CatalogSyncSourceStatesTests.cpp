/*
 * Checks the in-memory record of whether each source is online, in sync or in need of a sync. The
 * first tests cover the value types SourceRefreshState and SourceState; the fixture tests then
 * drive SourceNeedSyncStateService through its transitions, online checks and time limits. The
 * clock and the bookmark resolver are replaced, so a test decides how much time has passed and
 * where a folder has moved. Most rules depend on the state before the call, so the order of calls
 * within a test matters. The last tests check that the container hands out one shared instance.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "Persistence/Models/App/FileURL.h"
#include "Platform/DI/Container.h"
#include "Platform/Foundation/UUID.h"
#include "SourceIngestion/CatalogSync/Application/ExternalWriteDrainGate.h"
#include "SourceIngestion/CatalogSync/Application/SourceNeedSyncStateService.h"
#include "SourceIngestion/CatalogSync/CatalogSyncRegistration.h"
#include "SourceIngestion/SourceIngestionModuleConfig.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
using Persistence::Source;
using Case = SourceRefreshState::Case;

namespace {

struct StatesFixture : ::testing::Test {
    QuilloTest::TempDir dir{"catalog-sync-states"};
    QuilloTest::RecordingLogger log{"states", Platform::LogLevel::debug};
    // Uses dir in its initializer, so dir must stay declared before it.
    Platform::UserDefaults defaults{"states-tests", dir.path() / "Defaults"};
    Platform::Date clock = Platform::Date(std::chrono::seconds(2'000'000'000));
    // Where bookmark data resolves; none makes resolution fail.
    std::optional<std::string> bookmarkTarget;

    std::shared_ptr<SourceNeedSyncStateService> make(SourceNeedSyncStateService::Options options = {}) {
        // The clock is replaced even when a test passes its own options, whereas the resolver
        // below is set only when the test gave none. Both lambdas read fixture members at call
        // time, so changing `clock` or `bookmarkTarget` affects a service that already exists.
        options.now = [this] { return clock; };
        if (!options.resolveBookmark)
            options.resolveBookmark = [this](const Platform::Data&) -> std::string {
                // Throwing stands for a bookmark that cannot be resolved, which the service must
                // survive.
                if (!bookmarkTarget)
                    throw std::runtime_error("unresolvable");
                return *bookmarkTarget;
            };
        return std::make_shared<SourceNeedSyncStateService>(
            log.logger(), std::make_shared<SourceIngestionAppConfig>(defaults, dir.path() / "Root"), options);
    }

    // Creates the folder as well, so the source counts as online until a test removes it. No
    // bookmark data is set, which leaves the path as the only thing to check.
    Source folderSource(std::int64_t id, const std::string& name = "Photos") {
        auto folder = dir.path() / name;
        std::filesystem::create_directories(folder);
        Source s;
        s.id = id;
        s.name = name;
        s.type = Persistence::SourceType::Finder;
        s.url = Persistence::FileURL::text(folder);
        return s;
    }

    // Takes fractions, such as 1.9, and converts them to the ticks of the clock.
    void advance(double seconds) {
        clock += std::chrono::duration_cast<Platform::Date::duration>(std::chrono::duration<double>(seconds));
    }
};

} // namespace

TEST(SourceRefreshState, EqualityComparesTheMovedToUrl) {
    EXPECT_EQ(SourceRefreshState::noChange(), SourceRefreshState::noChange());
    EXPECT_NE(SourceRefreshState::noChange(), SourceRefreshState::needSync());
    EXPECT_EQ(SourceRefreshState::hasBeenMovedOrDeleted("file:///a"), SourceRefreshState::hasBeenMovedOrDeleted("file:///a"));
    // The target is part of the value, and this is what makes a second move to another place a new
    // transition for the service.
    EXPECT_NE(SourceRefreshState::hasBeenMovedOrDeleted("file:///a"), SourceRefreshState::hasBeenMovedOrDeleted("file:///b"));
    EXPECT_EQ(SourceRefreshState::hasBeenMovedOrDeleted("file:///a").description(),
              "hasBeenMovedOrDeleted(toUrl: file:///a)");
    EXPECT_EQ(SourceRefreshState::syncing().description(), "syncing");
}

// A move or needSync needs a sync whatever the flag says. isBusy and syncing hide the earlier
// state, so they answer with wasSyncNeeded. The remaining cases give false even when the flag is
// set.
TEST(SourceState, NeedsSyncByCase) {
    struct Row {
        SourceRefreshState state;
        bool wasSyncNeeded;
        bool expected;
    };
    const std::vector<Row> rows = {
        {SourceRefreshState::hasBeenMovedOrDeleted("file:///x"), false, true},
        {SourceRefreshState::needSync(), false, true},
        {SourceRefreshState::isBusy(), true, true},
        {SourceRefreshState::isBusy(), false, false},
        {SourceRefreshState::syncing(), true, true},
        {SourceRefreshState::syncing(), false, false},
        {SourceRefreshState::notChecked(), true, false},
        {SourceRefreshState::noChange(), true, false},
        {SourceRefreshState::connected(), true, false},
    };
    for (const auto& row : rows) {
        SourceState s;
        s.sourceRefreshState = row.state;
        s.wasSyncNeeded = row.wasSyncNeeded;
        // The message names the failing row, which the line number of a loop cannot do.
        EXPECT_EQ(s.needsSync(), row.expected) << row.state.description() << " " << row.wasSyncNeeded;
    }
}

TEST(SourceState, DiffersIgnoringTimestampOnlyLooksAtTheOtherFields) {
    SourceState a = SourceState::initial();
    SourceState b = a;
    b.lastRefreshComputation = Platform::now();
    // Ordinary equality does include the date, which is why a separate comparison exists for
    // changes that matter.
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.differsIgnoringTimestamp(b));
    // No earlier state counts as a difference.
    EXPECT_TRUE(a.differsIgnoringTimestamp(std::nullopt));
    // isOnline starts without a value, so unknown and false are told apart.
    b.isOnline = false;
    EXPECT_TRUE(a.differsIgnoringTimestamp(b));
    // Copies again so that wasSyncNeeded is the only field that differs in the next check.
    b = a;
    b.wasSyncNeeded = true;
    EXPECT_TRUE(a.differsIgnoringTimestamp(b));
    EXPECT_EQ(SourceState::initial().sourceRefreshState, SourceRefreshState::notChecked());
    EXPECT_FALSE(SourceState::initial().isOnline.has_value());
}

TEST_F(StatesFixture, CreationStartsNotCheckedOrNeedSyncAfterACancelledIngestion) {
    auto service = make();
    auto plain = folderSource(1, "A");
    auto cancelled = folderSource(2, "B");
    cancelled.status = Persistence::SourceStatus::cancelled;
    Source noId = folderSource(3, "C");
    // States are kept by source id, so a source without one is skipped: three sources give two
    // states.
    noId.id.reset();

    EXPECT_TRUE(service->initializeSourceStates({plain, cancelled, noId}));
    EXPECT_EQ(service->allSourceStates().size(), 2u);
    auto a = *service->sourceState(1);
    EXPECT_EQ(a.sourceRefreshState, SourceRefreshState::notChecked());
    EXPECT_EQ(a.isOnline, std::optional<bool>(true));
    // Creating a state is not a check, so there is no date yet.
    EXPECT_FALSE(a.lastRefreshComputation);
    auto b = *service->sourceState(2);
    EXPECT_EQ(b.sourceRefreshState, SourceRefreshState::needSync());
    EXPECT_TRUE(b.wasSyncNeeded);

    // Moves the state away from its starting value, so that a second initialization overwriting it
    // would show. Both initialize calls then return false because nothing was created.
    service->setSyncing(plain);
    EXPECT_FALSE(service->initializeSourceStateIfNeeded(plain));
    EXPECT_EQ(service->sourceState(1)->sourceRefreshState, SourceRefreshState::syncing());
    EXPECT_FALSE(service->initializeSourceStates({plain, cancelled}));
}

TEST_F(StatesFixture, OnlineCheckByKindOfSource) {
    auto service = make();
    auto folder = folderSource(1);
    EXPECT_EQ(service->processOnlineStatus(folder).isOnline, std::optional<bool>(true));

    auto missing = folder;
    missing.url = Persistence::FileURL::text(dir.path() / "Gone");
    EXPECT_EQ(service->processOnlineStatus(missing).isOnline, std::optional<bool>(false));

    auto instagram = folder;
    instagram.type = Persistence::SourceType::Instagram;
    // No value means that the online question does not apply, unlike false, which means looked for
    // and not found.
    EXPECT_FALSE(service->processOnlineStatus(instagram).isOnline.has_value());

    auto demo = folder;
    demo.isDemo = true;
    EXPECT_EQ(service->processOnlineStatus(demo).isOnline, std::optional<bool>(false));
    // Available although offline: a demo source does not need its folder.
    EXPECT_TRUE(service->isSourceAvailable(demo));

    // A bookmark resolving to the recorded path (other spelling) is online;
    // elsewhere it is a move; unresolvable falls back to the path.
    folder.urlBookmarkData = Platform::dataFromString("x");
    // Differs from the recorded URL by a "." component and a trailing slash, so comparing the raw
    // texts would report a move.
    bookmarkTarget = Persistence::FileURL::text(dir.path() / "." / "Photos") + "/";
    EXPECT_EQ(service->processOnlineStatus(folder).isOnline, std::optional<bool>(true));
    EXPECT_FALSE(service->processOnlineStatus(folder).movedToUrl);
    // Photos still exists at its recorded path, yet the bookmark decides and the source counts as
    // moved.
    bookmarkTarget = Persistence::FileURL::text(dir.path() / "Elsewhere");
    auto moved = service->processOnlineStatus(folder);
    EXPECT_EQ(moved.isOnline, std::optional<bool>(false));
    EXPECT_EQ(moved.movedToUrl, bookmarkTarget);
    bookmarkTarget.reset();
    EXPECT_EQ(service->processOnlineStatus(folder).isOnline, std::optional<bool>(true));
}

TEST_F(StatesFixture, PrecomposedAndDecomposedPathsAreTheSameLocation) {
    auto service = make();
    auto source = folderSource(1, "Caf\xC3\xA9"); // NFC
    source.urlBookmarkData = Platform::dataFromString("x");
    // The two spellings of the same name differ in length, 5 bytes against 6, so a comparison by
    // bytes would take this for a move.
    bookmarkTarget = Persistence::FileURL::text(dir.path() / "Cafe\xCC\x81"); // NFD
    auto status = service->processOnlineStatus(source);
    EXPECT_EQ(status.isOnline, std::optional<bool>(true));
    EXPECT_FALSE(status.movedToUrl);
}

TEST_F(StatesFixture, AHangingProbeTimesOutAsOffline) {
    // Shared with the probe thread, which outlives the wait.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    SourceNeedSyncStateService::Options options;
    options.onlineCheckTimeout = std::chrono::milliseconds(50);
    // The gate is captured by value, so the probe thread shares ownership and can still use it
    // after the test has returned.
    options.fileExists = [gate](const std::filesystem::path&) {
        std::unique_lock lock(gate->m);
        // Blocks far beyond the 50 ms limit. The service must stop waiting and answer offline,
        // although the probe would have returned true.
        gate->cv.wait(lock, [&] { return gate->open; });
        return true;
    };
    auto service = make(options);
    auto source = folderSource(1);
    EXPECT_EQ(service->processOnlineStatus(source).isOnline, std::optional<bool>(false));
    EXPECT_FALSE(log.linesContaining("timed out").empty());
    {
        // Lets the probe thread finish. The flag is set under the lock so that the probe cannot
        // miss the change between testing it and going to sleep.
        std::lock_guard lock(gate->m);
        gate->open = true;
    }
    gate->cv.notify_all();
}

TEST_F(StatesFixture, TransitionRules) {
    auto service = make();
    auto source = folderSource(1);
    Source noId = source;
    noId.id.reset();
    EXPECT_FALSE(service->setSyncing(noId));

    // A first transition creates the state and marks the source online.
    EXPECT_TRUE(service->setSyncing(source));
    EXPECT_EQ(service->sourceState(1)->isOnline, std::optional<bool>(true));
    // Entering the state it is already in is no transition and returns false. noChange and
    // notChecked, further down, return true when repeated.
    EXPECT_FALSE(service->setSyncing(source));

    EXPECT_TRUE(service->setCheckResult(source, true));
    auto s = *service->sourceState(1);
    EXPECT_EQ(s.sourceRefreshState, SourceRefreshState::noChange());
    EXPECT_EQ(s.lastRefreshComputation, clock);
    EXPECT_FALSE(s.wasSyncNeeded);

    // Re-confirming noChange only refreshes the date, without an online check.
    std::filesystem::remove_all(dir.path() / "Photos");
    advance(5);
    EXPECT_TRUE(service->setNoChange(source));
    s = *service->sourceState(1);
    EXPECT_EQ(s.lastRefreshComputation, clock);
    // The folder was deleted just before, so the value still being true shows that the disk was
    // not looked at.
    EXPECT_EQ(s.isOnline, std::optional<bool>(true));

    // notChecked again reports true without change.
    EXPECT_TRUE(service->changeSourceRefreshState(source, SourceRefreshState::notChecked()));
    EXPECT_TRUE(service->changeSourceRefreshState(source, SourceRefreshState::notChecked()));

    EXPECT_TRUE(service->setCheckResult(source, false));
    EXPECT_TRUE(service->sourceState(1)->wasSyncNeeded);
    // The folder is still missing here; going to needSync does not probe the disk and leaves the
    // source online.
    EXPECT_TRUE(service->sourceState(1)->isOnline.value());

    // Two moves to different places are two transitions.
    advance(1);
    // Unlike a repeated noChange, a repeated move to the same URL is refused; only another URL
    // counts as a change.
    EXPECT_TRUE(service->changeSourceRefreshState(source, SourceRefreshState::hasBeenMovedOrDeleted("file:///a")));
    EXPECT_FALSE(service->changeSourceRefreshState(source, SourceRefreshState::hasBeenMovedOrDeleted("file:///a")));
    advance(1);
    EXPECT_TRUE(service->changeSourceRefreshState(source, SourceRefreshState::hasBeenMovedOrDeleted("file:///b")));
    s = *service->sourceState(1);
    // The clock moved one second before the second move, so this date was set by that move and not
    // by the first.
    EXPECT_EQ(s.lastRefreshComputation, clock);
    EXPECT_EQ(s.isOnline, std::optional<bool>(false));
    // The flag is cleared, yet needsSync() would still be true, because a move needs a sync by its
    // case alone.
    EXPECT_FALSE(s.wasSyncNeeded);

    service->removeSourceState(1);
    EXPECT_FALSE(service->sourceState(1));
}

TEST_F(StatesFixture, NoChangeRunsTheOnlineCheckAndMayFindAMove) {
    auto service = make();
    auto source = folderSource(1);
    source.urlBookmarkData = Platform::dataFromString("x");
    bookmarkTarget = Persistence::FileURL::text(dir.path() / "Moved");
    // Coming from syncing, noChange is a new state, so the online check runs. Repeating noChange
    // would skip it, as TransitionRules shows.
    service->setSyncing(source);
    // Returns true although the state does not end up as noChange: the online check finds the move
    // and replaces it.
    EXPECT_TRUE(service->setNoChange(source));
    auto s = *service->sourceState(1);
    EXPECT_EQ(s.sourceRefreshState, SourceRefreshState::hasBeenMovedOrDeleted(*bookmarkTarget));
    EXPECT_EQ(s.lastRefreshComputation, clock);
    EXPECT_EQ(s.isOnline, std::optional<bool>(false));

    // Found again at its recorded place: needSync, date kept.
    bookmarkTarget = source.url;
    advance(10);
    EXPECT_EQ(service->refreshOnlineStatus(source), std::optional<bool>(true));
    s = *service->sourceState(1);
    EXPECT_EQ(s.sourceRefreshState, SourceRefreshState::needSync());
    // The clock is 10 s ahead of the last check, and the date still points to that check. Finding
    // the folder again is not a check of its contents.
    EXPECT_EQ(s.lastRefreshComputation, clock - std::chrono::seconds(10));
}

TEST_F(StatesFixture, BusyHoldsAndReleaseRestoresFromWasSyncNeeded) {
    auto service = make();
    auto source = folderSource(1);
    EXPECT_FALSE(service->setBusy(source, false)); // no state
    service->initializeSourceState(source);
    EXPECT_FALSE(service->setBusy(source, false)); // notChecked
    service->setConnected(source);
    // Release acts only on a busy source, so connected stays as it is.
    EXPECT_FALSE(service->setBusy(source, false));
    EXPECT_EQ(service->sourceState(1)->sourceRefreshState, SourceRefreshState::connected());

    // needSync sets wasSyncNeeded, and going busy keeps that flag. Release reads it to choose
    // between needSync and noChange.
    service->setCheckResult(source, false);
    EXPECT_TRUE(service->setBusy(source, true));
    EXPECT_TRUE(service->sourceState(1)->needsSync());
    EXPECT_TRUE(service->setBusy(source, false));
    EXPECT_EQ(service->sourceState(1)->sourceRefreshState, SourceRefreshState::needSync());

    // Clears the flag, so the same busy and release steps now end in noChange.
    service->setNoChange(source);
    service->setBusy(source, true);
    EXPECT_TRUE(service->setBusy(source, false));
    EXPECT_EQ(service->sourceState(1)->sourceRefreshState, SourceRefreshState::noChange());
}

TEST_F(StatesFixture, SyncNeededDuringASync) {
    auto service = make();
    auto source = folderSource(1);
    // There is no state yet, so there is no sync that could be marked.
    EXPECT_FALSE(service->markSyncNeededDuringSync(source));
    service->setNoChange(source);
    service->setSyncing(source);
    // Only the flag changes, while the source stays in syncing. A second mark finds it set already
    // and returns false.
    EXPECT_TRUE(service->markSyncNeededDuringSync(source));
    EXPECT_FALSE(service->markSyncNeededDuringSync(source));
    // Going through busy brings the mark to light: the release turns the flag into needSync,
    // though the state before the sync was noChange.
    service->setBusy(source, true);
    EXPECT_TRUE(service->setBusy(source, false));
    EXPECT_EQ(service->sourceState(1)->sourceRefreshState, SourceRefreshState::needSync());
}

TEST_F(StatesFixture, OnlineStatusReportedFromOutside) {
    auto service = make();
    auto source = folderSource(1);
    Source noId = source;
    noId.id.reset();
    EXPECT_FALSE(service->setOnlineStatus(noId, true));
    EXPECT_TRUE(service->setOnlineStatus(source, true)); // creates it
    EXPECT_FALSE(service->setOnlineStatus(source, true));
    service->setConnected(source);
    // A source cannot stay connected while offline, so this report also takes the state back to
    // noChange.
    EXPECT_TRUE(service->setOnlineStatus(source, false));
    EXPECT_EQ(service->sourceState(1)->sourceRefreshState, SourceRefreshState::noChange());
    EXPECT_FALSE(service->setOnlineStatus(source, false));
    // Connected and already offline still falls back to noChange.
    service->setConnected(source);
    service->setOnlineStatus(source, true);
    service->setConnected(source);
    EXPECT_EQ(service->isOnline(source), std::optional<bool>(true));
}

TEST_F(StatesFixture, IncrementalCheckIsDueAfterTheDelay) {
    auto service = make();
    auto source = folderSource(1);
    EXPECT_TRUE(service->shouldComputeIncrementalChange(source)); // state made without date
    service->setCheckResult(source, false);
    advance(30);
    // The comparison is strict: exactly 30 s after the check is still too early, and 31 s is due.
    EXPECT_FALSE(service->shouldComputeIncrementalChange(source));
    advance(1);
    EXPECT_TRUE(service->shouldComputeIncrementalChange(source));
    EXPECT_FALSE(log.linesContaining("SourceNeedSyncStateService | CheckIncremental |  Delay:30.0 - check Photos").empty());

    service->setConnected(source);
    // A connected source gets no incremental checks.
    EXPECT_FALSE(service->shouldComputeIncrementalChange(source));
    auto workFolder = source;
    workFolder.sourceSubType = Persistence::SourceSubType::Workfolder;
    // Same id and therefore the same connected state, so the Workfolder subtype alone makes the
    // check due.
    EXPECT_TRUE(service->shouldComputeIncrementalChange(workFolder));

    // The delay is looked up at each call, so the service made earlier follows the new setting: 6
    // s is now more than the delay of 5 s.
    defaults.set(Platform::JSON(5), "DelayBetweenIncrementalChangesCheck");
    service->setCheckResult(source, false);
    advance(6);
    EXPECT_TRUE(service->shouldComputeIncrementalChange(source));
}

TEST_F(StatesFixture, CanConnectOnlyRightAfterAConfirmedNoChange) {
    auto service = make();
    auto source = folderSource(1);
    EXPECT_FALSE(service->canConnect(source));
    service->setNoChange(source);
    // The window is open at 1.9 s and closed at 2.0 s, so its end does not belong to it.
    advance(1.9);
    EXPECT_TRUE(service->canConnect(source));
    advance(0.1);
    EXPECT_FALSE(service->canConnect(source));

    // Renews the date, so that the next refusal comes from being offline and not from an expired
    // window.
    service->setNoChange(source);
    service->setOnlineStatus(source, false);
    EXPECT_FALSE(service->canConnect(source));
    service->setCheckResult(source, false);
    EXPECT_FALSE(service->canConnect(source));
    service->setConnected(source);
    EXPECT_FALSE(service->canConnect(source));
}

TEST_F(StatesFixture, AvailabilityOfOfflineSources) {
    auto service = make();
    auto source = folderSource(1);
    std::filesystem::remove_all(dir.path() / "Photos");
    EXPECT_FALSE(service->isSourceAvailable(source));
    source.urlBookmarkData = Platform::dataFromString("x");
    // The source is offline at its recorded path, but its new place is known, and that is enough
    // to be available. The target folder does not have to exist here because the resolver is
    // replaced.
    bookmarkTarget = Persistence::FileURL::text(dir.path() / "Moved");
    EXPECT_TRUE(service->isSourceAvailable(source));
    auto cloud = source;
    cloud.type = Persistence::SourceType::LightroomCloud;
    EXPECT_TRUE(service->isSourceAvailable(cloud));
}

TEST(SourceNeedSyncStateServiceBookmarks, ThePathBookmarkResolvesOnlyToAnExistingFile) {
    QuilloTest::TempDir dir{"catalog-sync-bookmark"};
    // This form of bookmark holds nothing but the path text, so it cannot follow a folder that
    // moves. A missing file throws, which the online check handles by falling back to the recorded
    // path.
    auto url = SourceNeedSyncStateService::resolvePathBookmark(Platform::dataFromString(dir.path().string()));
    EXPECT_EQ(Persistence::FileURL::path(url), dir.path());
    EXPECT_THROW(SourceNeedSyncStateService::resolvePathBookmark(Platform::dataFromString((dir.path() / "no").string())),
                 std::runtime_error);
}

TEST(CatalogSyncRegistration, OneStateKeeperForTheWholeModule) {
    auto container = Platform::Container::create();
    // The random part keeps this scope apart from those of other tests.
    auto scope = Platform::ObjectScope::custom("CatalogSyncTest-" + Platform::UUID().uuidString());
    container->registerFactory<SourceIngestionModuleConfig>([] { return std::make_shared<SourceIngestionAppConfig>(); },
                                                            scope);
    registerCatalogSync(*container, scope);
    auto service = container->resolve<SourceNeedSyncStateService>();
    // The states live in memory, so a second instance would hold its own set and the two would
    // drift apart.
    EXPECT_EQ(container->resolve<SourceNeedSyncStateService>(), service);
}

TEST(CatalogSyncRegistration, OneDrainGateThatAnnouncesOnlyWithARealAnnouncer) {
    struct Announcer final : ExternalWriteAnnouncer {
        // An empty body is enough, since the test asks only whether an announcer is present.
        void drainPendingWrites() override {}
    };
    // A new container in each round keeps the announcer of one case out of the other. Both give a
    // single shared gate, and only announcesWrites() differs.
    for (bool withAnnouncer : {false, true}) {
        auto container = Platform::Container::create();
        auto scope = Platform::ObjectScope::custom("CatalogSyncGate-" + Platform::UUID().uuidString());
        if (withAnnouncer)
            container->registerFactory<ExternalWriteAnnouncer>([] { return std::make_shared<Announcer>(); });
        registerCatalogSync(*container, scope);
        auto gate = container->resolve<ExternalWriteDrainGate>();
        EXPECT_EQ(container->resolve<ExternalWriteDrainGate>(), gate);
        EXPECT_EQ(gate->announcesWrites(), withAnnouncer);
    }
}
