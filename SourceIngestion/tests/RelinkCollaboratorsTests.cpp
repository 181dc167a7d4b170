/*
 * Checks the two adapters a relink uses to reach the rest of the module: one stops and restarts
 * real-time monitoring, the other rewrites cached paths. The monitoring test runs a real sync
 * service over a temporary queue and folder, and swaps in monitors that only keep a flag. The
 * service asks the fixture's factory for a monitor, the factory files it by root path, and the
 * test looks it up there. The path test uses a recording cache service instead. Both adapters must
 * also accept a null service.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "Core/FSMonitor/FSMonitor.h"
#include "MessageQueue/Database/MessageDatabase.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "Persistence/Models/App/FileURL.h"
#include "Platform/Dispatch/Clock.h"
#include "Shared/Worker/CommandConsumerRegistry.h"
#include "Shared/Worker/CommandScheduler.h"
#include "SourceIngestion/CatalogProcessing/Sagas/DirectSourceCacheService.h"
#include "SourceIngestion/CatalogSync/Application/SourceNeedSyncStateService.h"
#include "SourceIngestion/CatalogSync/Application/SourceRealTimeSyncService.h"
#include "SourceIngestion/SourceIngestionModuleConfig.h"
#include "SourceIngestion/SourceRelink/Infrastructure/RelinkCollaborators.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
using Persistence::Source;

namespace {

// A monitor that only remembers whether it runs.
class IdleMonitor final : public Core::FSMonitor {
public:
    void start() override { running = true; }
    void stop() override { running = false; }
    bool hasChanged() override { return false; }
    // Nothing sends a new value to this subject, so it stays at 0 and the service never hears of a
    // change from the monitor.
    Platform::CurrentValueSubject<std::uint64_t> fireChangePublisher() const override { return publisher_; }
    Core::FSChangeSet getAllChangesAndClear() override { return {}; }
    Core::FSChangeSet peekAllChanges() override { return {}; }
    std::string getAllChangesAsText() override { return ""; }
    bool watchesWholeTree() const override { return true; }
    std::atomic<bool> running{false};

private:
    Platform::CurrentValueSubject<std::uint64_t> publisher_{0};
};

// Members are built in the order they are declared, so dir must stay above defaults, whose folder
// lies inside it.
struct MonitorsFixture : ::testing::Test {
    QuilloTest::TempDir dir{"relink-monitors"};
    QuilloTest::RecordingLogger log{"relink", Platform::LogLevel::verbose};
    Platform::UserDefaults defaults{"relink-monitor-tests", dir.path() / "Defaults"};
    std::shared_ptr<SourceNeedSyncStateService> states;
    std::shared_ptr<SourceRealTimeSyncService> service;
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<IdleMonitor>> monitors;

    void SetUp() override {
        states = std::make_shared<SourceNeedSyncStateService>(
            log.logger(), std::make_shared<SourceIngestionAppConfig>(defaults, dir.path() / "Root"));
        MessageQueue::MessageDatabaseOptions queueOptions;
        queueOptions.folder = dir.path() / "Queue";
        std::filesystem::create_directories(queueOptions.folder);
        // The scheduler needs a queue, so a real one is opened in the temporary folder. The folder
        // is created first.
        auto queue = std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::openMessageDatabase(queueOptions));
        auto scheduler =
            std::make_shared<Shared::CommandScheduler>(queue, std::make_shared<Shared::CommandConsumerRegistry>());
        SourceRealTimeSyncService::Actions actions;
        // Batches are answered with ok and syncs are dropped, so the tests see only whether
        // monitors start and stop.
        actions.applyBatch = [](const Source& source, const Core::FSChangeSet&) {
            RealTimeBatchOutcome out;
            out.kind = RealTimeBatchOutcome::Kind::ok;
            out.sourceName = source.name;
            return out;
        };
        actions.scheduleSync = [](const Source&) {};
        SourceRealTimeSyncService::Options options;
        options.clock = std::make_shared<Platform::ManualClock>();
        // Files each monitor under the root the service asked for; a second monitor for the same
        // root replaces the first in the map. The lock pairs with the one in watching(), so the
        // map can be filled and read from different threads.
        options.makeMonitor = [this](const std::string& root) {
            auto monitor = std::make_shared<IdleMonitor>();
            std::lock_guard lock(mutex);
            monitors[root] = monitor;
            return monitor;
        };
        service = SourceRealTimeSyncService::make(states, scheduler, log.logger(), actions, options);
    }

    // Creates the folder on disk before making its URL, adds the closing slash, and gives the
    // source a no-change state before a test hands it to the service. Id 1 gets the uuid UUID-1.
    Source source(std::int64_t id, const std::string& folder, Persistence::SourceType type) {
        std::filesystem::create_directories(dir.path() / folder);
        Source s;
        s.id = id;
        s.name = folder;
        s.type = type;
        s.url = Persistence::FileURL::text(dir.path() / folder) + "/";
        s.setInternalUuid("UUID-" + std::to_string(id));
        states->setNoChange(s);
        return s;
    }
    // Uses the service's own rootPath, so the key matches the one given to makeMonitor. False
    // means either that no monitor was made for the root or that it was stopped.
    bool watching(const Source& s) {
        std::lock_guard lock(mutex);
        auto it = monitors.find(SourceRealTimeSyncService::rootPath(s));
        return it != monitors.end() && it->second->running;
    }
};

} // namespace

TEST_F(MonitorsFixture, StopsTheWatchedSourcesAndWatchesTheRelinkedOneAtItsNewPlace) {
    auto photos = source(1, "Photos", Persistence::SourceType::Finder);
    auto catalog = source(2, "Catalog", Persistence::SourceType::Lightroom);
    ASSERT_TRUE(service->connectSourcesIfPossible({photos}));
    ASSERT_TRUE(watching(photos));

    RealTimeSourceMonitoring monitoring(service);
    // The Lightroom source was never connected, so the result holds only the source whose
    // monitoring was really stopped. That list tells the caller what to start again.
    auto stopped = monitoring.stopMonitor({photos, catalog});
    ASSERT_EQ(stopped.size(), 1u) << "only a folder source has a monitor";
    EXPECT_EQ(stopped[0].internalUuid(), photos.internalUuid());
    EXPECT_FALSE(watching(photos));

    // The id and uuid stay the same and only the URL changes, as after a relink. The new monitor
    // must therefore appear under the new root, while the one under the old root stays stopped.
    auto moved = photos;
    std::filesystem::create_directories(dir.path() / "Moved");
    moved.url = Persistence::FileURL::text(dir.path() / "Moved") + "/";
    monitoring.startMonitor({moved});
    EXPECT_TRUE(watching(moved));
    EXPECT_FALSE(watching(photos));
}

// With a null service, stopMonitor returns an empty list. The other two calls have no result to
// check, so the test passes when they return without throwing.
TEST(RelinkCollaborators, WithoutTheirServicesNothingIsStoppedOrRewritten) {
    RealTimeSourceMonitoring monitoring(nullptr);
    Source s;
    s.id = 1;
    s.type = Persistence::SourceType::Finder;
    EXPECT_TRUE(monitoring.stopMonitor({s}).empty());
    monitoring.startMonitor({s});
    SearchCachePathUpdating cache(nullptr);
    cache.updateCache("file:///old/", s);
}

namespace {

// Keeps only the calls that carry a previous URL, as pairs of old and new. The other two overloads
// are overridden to do nothing.
class RecordingCache final : public DirectSourceCacheService {
public:
    void updateCache(const BatchCatalogMasterProcessingSucceededEvent&) override {}
    void updateCache(const std::string&, const std::string&) override {}
    void updateCache(const std::string& previousSourceUrl, const Source& from) override {
        rewrites.emplace_back(previousSourceUrl, from.url);
    }
    std::vector<std::pair<std::string, std::string>> rewrites;
};

} // namespace

// The old URL comes from the argument and the new one from the relinked source, so the source must
// already hold its new URL when the update is called.
TEST(RelinkCollaborators, TheSearchCacheRewritesFromThePreviousURL) {
    auto cache = std::make_shared<RecordingCache>();
    SearchCachePathUpdating updating(cache);
    Source relinked;
    relinked.id = 4;
    relinked.url = "file:///new/Photos/";
    updating.updateCache("file:///old/Photos/", relinked);
    ASSERT_EQ(cache->rewrites.size(), 1u);
    EXPECT_EQ(cache->rewrites[0], (std::pair<std::string, std::string>{"file:///old/Photos/", "file:///new/Photos/"}));
}
