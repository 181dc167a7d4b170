/*
 * Runs the listing saga against a database-backed queue in a temporary folder, with fakes for the
 * event bus, progress, worker pool and source service. A test calls open() to put a reader and a
 * source aggregate into the caches, then makeSaga() and execute(), and reads the queued commands
 * back by name. The fake reader pushes its masters through a trigger, and the saga turns them into
 * process commands grouped in batches, each closed by an end-of-batch command. Without both cache
 * entries the listing fails, so open() has to come before execute().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "FakeCatalogHelper.h"
#include "IngestionHandlerFakes.h"
#include "MessageQueue/Database/MessageDatabase.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "Platform/Foundation/JSON.h"
#include "Shared/Utils/PerformanceMode.h"
#include "Shared/Utils/ScanCoordinator.h"
#include "Platform/DI/Container.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "Shared/Worker/CommandConsumerRegistry.h"
#include "Shared/Worker/CommandHandlerRegistry.h"
#include "Shared/Worker/CommandScheduler.h"
#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"
#include "SourceIngestion/CatalogProcessing/Sagas/IngestionSpineRegistration.h"
#include "SourceIngestion/CatalogProcessing/Sagas/ScheduleListOfCatalogMastersSaga.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/SourceIngestionModuleConfig.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;
using MessageQueue::Message;
using MessageQueue::MessageStatus;

namespace {

// A width or height of 0 is reported as nullopt, meaning unknown, and not as a size of zero. The
// small-image test relies on this for a photo whose size cannot be told.
class SizedPhoto : public CatalogKit::MasterDefinition {
public:
    SizedPhoto(std::string id, double width, double height) : id_(std::move(id)), width_(width), height_(height) {}
    std::string uuid() const override { return id_; }
    std::optional<std::string> masterPath() const override { return "/photos/" + id_ + ".jpg"; }
    std::optional<double> fileWidth() const override { return width_ ? std::optional<double>(width_) : std::nullopt; }
    std::optional<double> fileHeight() const override {
        return height_ ? std::optional<double>(height_) : std::nullopt;
    }

private:
    std::string id_;
    double width_;
    double height_;
};

// The default size is far above the 256 that the small-image test treats as large enough, so a
// spec made from an id alone is not taken for a small image.
struct PhotoSpec {
    std::string id;
    double width = 1000;
    double height = 800;
};

// Delivers its masters through the trigger, as the real readers do.
class ListingHelper final : public FakeCatalogHelper {
public:
    ListingHelper(std::filesystem::path url, std::vector<PhotoSpec> photos)
        : FakeCatalogHelper(std::move(url)), photos_(std::move(photos)) {}
    // The target is set, removed and read under one mutex, so a listing on another thread sees
    // either the whole old pointer or the new one.
    void setTarget(std::shared_ptr<MasterTrigger> target) override {
        std::lock_guard lock(mutex_);
        target_ = std::move(target);
    }
    void removeTarget() override {
        std::lock_guard lock(mutex_);
        target_.reset();
    }
    // Without a filter every photo is read. With one, ids that match no photo are ignored, so
    // asking for M0 to M149 when five photos exist yields five masters. The cancellation token is
    // not looked at.
    std::vector<MasterDefinitionPtr> masters(CancellationTokenRef,
                                             const std::optional<std::vector<std::string>>& filter) override {
        // The pointer is copied under the lock and used after it is released. A trigger that calls
        // removeTarget() would otherwise block on the mutex its own thread holds, and the copy
        // keeps the target alive if it is removed during the loop.
        std::shared_ptr<MasterTrigger> target;
        {
            std::lock_guard lock(mutex_);
            target = target_;
        }
        std::vector<MasterDefinitionPtr> read;
        for (const auto& p : photos_) {
            if (filter && std::find(filter->begin(), filter->end(), p.id) == filter->end())
                continue;
            auto master = std::make_shared<SizedPhoto>(p.id, p.width, p.height);
            read.push_back(master);
            // Each master goes out through the trigger before the next is made, and is also in the
            // returned list, so a caller without a target still gets them all.
            if (target)
                target->trigger(master, 1.0);
        }
        return read;
    }

private:
    std::vector<PhotoSpec> photos_;
    std::mutex mutex_;
    std::shared_ptr<MasterTrigger> target_;
};

// Keeps each announced total in call order, so front() is the first estimate and back() the final
// figure. Finished units are summed from didProgress alone; setCompletedUnits leaves the sum
// untouched.
class CountingProgress final : public Shared::CommandHandlerProgressDelegate {
public:
    void setIndeterminate() override {}
    void setTotalWorkUnits(std::int64_t total) override { totals.push_back(total); }
    void setCompletedUnits(std::int64_t) override {}
    std::int64_t completedUnits() override { return progressed; }
    void didProgress(std::int64_t by) override { progressed += by; }
    void finishProgress() override {}
    std::vector<std::int64_t> totals;
    std::int64_t progressed = 0;
};

// Counts both directions separately, so a test can show that a scan which was entered was also
// left, even after a failure.
class CountingPool final : public Shared::WorkerPoolController {
public:
    void enterScanMode() override { ++entered; }
    void exitScanMode() override { ++exited; }
    int entered = 0;
    int exited = 0;
};

// Gives ids from M0 upwards, so photos(3) is M0, M1 and M2. The one-value braces leave width and
// height at their defaults.
std::vector<PhotoSpec> photos(int count) {
    std::vector<PhotoSpec> out;
    for (int i = 0; i < count; ++i)
        out.push_back({"M" + std::to_string(i)});
    return out;
}

// Members are initialised in the order they are declared: defaults needs dir, and scans needs
// pool, so those pairs must keep their order. GoogleTest makes a new fixture for each test, but
// within one test only what SetUp() assigns is renewed.
struct SchedulingFixture : ::testing::Test {
    QuilloTest::TempDir dir{"spine-scheduling"};
    Platform::UserDefaults defaults{"spine-tests", dir.path() / "Defaults"};
    std::shared_ptr<MessageQueue::GRDBMessageQueue> queue;
    std::shared_ptr<Shared::CommandScheduler> scheduler;
    std::shared_ptr<InMemoryCatalogReaderCache> readers = std::make_shared<InMemoryCatalogReaderCache>();
    std::shared_ptr<SourceProcessingCache> processingCache = std::make_shared<SourceProcessingCache>(nullptr);
    std::shared_ptr<FolderSourceService> sourceService = std::make_shared<FolderSourceService>();
    std::shared_ptr<CountingPool> pool = std::make_shared<CountingPool>();
    std::shared_ptr<Shared::ScanCoordinator> scans = std::make_shared<Shared::ScanCoordinator>(pool);
    // The last argument runs the work it is given at once on the calling thread, so a mode change
    // needs no waiting in a test.
    std::shared_ptr<Shared::PerformanceModeManager> performance =
        std::make_shared<Shared::PerformanceModeManager>(Shared::PerformanceMode::Standard, 8,
                                                         [](std::function<void()> f) { f(); });
    std::shared_ptr<Bus> bus = std::make_shared<Bus>();
    std::shared_ptr<CountingProgress> progress = std::make_shared<CountingProgress>();
    Persistence::Source source;
    int setUps = 0;

    // Runs before each test and is called again by tests that go through several cases. It renews
    // the queue, the scheduler and the source fields; the bus, progress, pool, caches and defaults
    // carry over, so counts kept in them go on adding up.
    void SetUp() override {
        MessageQueue::MessageDatabaseOptions options;
        // A fresh queue each time, so a table of cases can start over.
        options.folder = dir.path() / ("Queue" + std::to_string(++setUps));
        std::filesystem::create_directories(options.folder);
        queue = std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::openMessageDatabase(options));
        // The scheduler holds the queue it was built with, so it has to be rebuilt together with
        // it. An old scheduler would go on writing to the previous queue while named() reads the
        // new one.
        scheduler = std::make_shared<Shared::CommandScheduler>(queue, std::make_shared<Shared::CommandConsumerRegistry>());
        source.id = 7;
        source.name = "Trip";
        source.type = Persistence::SourceType::Finder;
        source.url = "file:///photos/trip";
        source.setInternalUuid("SRC");
    }

    // Prepares the two things the saga looks up: the reader, stored under the source's URL, and
    // the aggregate made from that reader and the source. Any change to source has to be made
    // before this call, because both are derived from it.
    std::shared_ptr<CatalogReader> open(std::vector<PhotoSpec> specs) {
        auto reader = CatalogReader::make(std::make_shared<ListingHelper>("/photos/trip", std::move(specs)));
        readers->setCatalogReader(source.url, reader);
        CatalogReader& r = *reader;
        processingCache->createSourceCache(sourceService->createSourceAggregate(r, source));
        return reader;
    }

    // Copies the fixture's pointers as they are at this moment. A test that replaces the pool,
    // scans or progress must do so before calling this, or the saga keeps using the old objects.
    // The configuration is also built here from defaults.
    std::shared_ptr<ScheduleListOfCatalogMastersSaga> makeSaga() {
        ScheduleListOfCatalogMastersSagaDependencies d;
        d.config = std::make_shared<SourceIngestionAppConfig>(defaults, dir.path() / "Root");
        d.sourceService = sourceService;
        d.catalogReaderCache = readers;
        d.scanCoordinator = scans;
        d.commandScheduler = scheduler;
        d.sourceProcessingCache = processingCache;
        d.performanceModeManager = performance;
        auto saga = std::make_shared<ScheduleListOfCatalogMastersSaga>(d);
        saga->eventPublisherDelegate = bus;
        saga->progressDelegate = progress;
        return saga;
    }

    // Without ids the command asks for the whole catalog. INGEST comes back as the group of the
    // end-of-batch commands, and SESSION as the session of the queued process commands.
    ScheduleListOfCatalogMastersCommand command(std::optional<std::vector<std::string>> ids = std::nullopt,
                                                MetadataOnlyMasters metadataOnly = MetadataOnlyMasters::none()) {
        return ScheduleListOfCatalogMastersCommand(source, std::move(ids), true, false, "INGEST", "SESSION",
                                                   std::move(metadataOnly));
    }

    // Asks for messages in every status, so a command is counted whether it is ready to run or
    // still held back.
    std::vector<Message> named(std::string_view name) {
        return queue->messages(std::optional<MessageQueue::NameSet>(MessageQueue::NameSet{std::string(name)}),
                               MessageQueue::StatusSet(MessageQueue::allMessageStatuses().begin(),
                                                       MessageQueue::allMessageStatuses().end()),
                               std::nullopt);
    }
};

// Batch sizes of the end-of-batch commands, by their groups' members.
std::vector<std::size_t> batchSizes(SchedulingFixture& f) {
    std::vector<std::size_t> sizes;
    for (const auto& end : f.named(EndOfBatchCatalogMasterCommand::qualifiedTypeName)) {
        auto input = Platform::JSON::parse(end.input);
        sizes.push_back(f.queue->messagesGroupUuid(input.at("groupUuid").get<std::string>()).size());
    }
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

} // namespace

TEST_F(SchedulingFixture, BatchesOfThirtyThenFourHundred) {
    struct Row {
        int masters;
        std::vector<std::size_t> batches;
    };
    // The first batch closes at 30 masters, later ones at 400, and what is left over forms a last
    // smaller batch: 431 is 30 + 400 + 1. No masters means no batch at all, not an empty one.
    for (const auto& row : std::vector<Row>{{0, {}}, {30, {30}}, {31, {1, 30}}, {430, {30, 400}}, {431, {1, 30, 400}}}) {
        // Each row needs an empty queue, since the counts below cover all messages of a name and
        // would include those of earlier rows.
        SetUp();
        open(photos(row.masters));
        auto result = makeSaga()->execute(command());
        ASSERT_TRUE(result.isSuccess()) << result.event().actionDescription();
        EXPECT_EQ(result.successEvent()->scheduledMastersUuids.size(), static_cast<std::size_t>(row.masters));
        EXPECT_EQ(named(ProcessCatalogMasterCommand::qualifiedTypeName).size(), static_cast<std::size_t>(row.masters));
        EXPECT_EQ(batchSizes(*this), row.batches) << row.masters;
        for (const auto& end : named(EndOfBatchCatalogMasterCommand::qualifiedTypeName)) {
            EXPECT_EQ(end.groupUuid, "INGEST");
            EXPECT_EQ(end.status, MessageStatus::pending);
        }
        // The final total is the number of masters plus a fixed 10, so 431 masters give 441.
        // Totals of earlier rows are still in the list, which is why the last entry is taken.
        EXPECT_EQ(progress->totals.back(), row.masters + 10);
    }
}

// Follows three masters through one listing: the result, the reader's cache, the JSON of the
// queued commands, the published events and the progress.
TEST_F(SchedulingFixture, EveryMasterIsStoredAnnouncedAndQueuedWithItsFlags) {
    auto reader = open(photos(3));
    auto saga = makeSaga();
    auto result = saga->execute(command(std::nullopt, MetadataOnlyMasters::some({"M1"})));
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(result.successEvent()->scheduledMastersUuids, (std::set<std::string>{"M0", "M1", "M2"}));
    EXPECT_EQ(saga->mastersCount(), 3);
    // The listing leaves the masters in the reader's cache, where they can be found by id
    // afterwards.
    EXPECT_TRUE(reader->cachedMaster("M2"));
    for (const auto& m : named(ProcessCatalogMasterCommand::qualifiedTypeName)) {
        auto input = Platform::JSON::parse(m.input);
        EXPECT_EQ(input.at("sourceUuid"), "SRC");
        EXPECT_EQ(input.at("onlyUpdateChangedMaster"), true);
        EXPECT_EQ(m.sessionUuid, std::optional<std::string>("SESSION"));
        const bool selected = input.at("catalogMasterId") == "M1";
        // The flag may be missing or false for M0 and M2, but must be present and true for M1.
        // Presence is tested first because at() throws on a missing key.
        EXPECT_EQ(input.contains("metadataOnly") && input.at("metadataOnly") == true, selected) << m.input;
    }
    EXPECT_EQ(std::count(bus->names.begin(), bus->names.end(), "QuilloSourceIngestion.SomeCatalogMastersReadEvent"), 3);
    // Guards the index below: with fewer than two names the unsigned subtraction would wrap round
    // to a huge number.
    ASSERT_GE(bus->names.size(), 2u);
    EXPECT_EQ(bus->names[bus->names.size() - 2], "QuilloSourceIngestion.AllCatalogMastersReadEvent");
    EXPECT_EQ(bus->names.back(), "QuilloSourceIngestion.CatalogListOfMasterScheduledSucceededEvent");
    // A listing of full masters records two ingestion events on the source, whatever the number of
    // masters; the metadata-only test expects none.
    EXPECT_EQ(sourceService->ingestionEvents, 2);
    EXPECT_EQ(progress->progressed, 3);
}

TEST_F(SchedulingFixture, SmallImagesOfFolderSourcesAreSkippedWhenAsked) {
    // Has to be set before makeSaga(), which builds the configuration from these defaults.
    defaults.set(Platform::JSON(true), "ExcludeSmallImagesFromIngestion");
    // 255 by 100 is too small, while 256 by 10 passes, so a short side does not exclude an image
    // whose other side reaches 256. A photo of unknown size passes too, as it cannot be shown to
    // be small.
    std::vector<PhotoSpec> specs = {{"small", 255, 100}, {"edge", 256, 10}, {"unknown", 0, 0}, {"big", 4000, 3000}};
    open(specs);
    auto result = makeSaga()->execute(command());
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(result.successEvent()->scheduledMastersUuids, (std::set<std::string>{"edge", "unknown", "big"}));
    EXPECT_EQ(progress->progressed, 4); // the skipped one still advances

    // The same images in a catalog of another application all pass.
    SetUp();
    // SetUp() puts the type back to Finder, so the change comes after it, and before open(), which
    // builds the aggregate from the source. The exclusion setting is still on, so only the type
    // makes the difference.
    source.type = Persistence::SourceType::Lightroom;
    open(specs);
    result = makeSaga()->execute(command());
    EXPECT_EQ(result.successEvent()->scheduledMastersUuids.size(), 4u);
}

// Skipped masters do not count towards the final total: two photos are read, none is queued, and
// the total is 0 + 10. With nothing queued there is no batch to close either.
TEST_F(SchedulingFixture, EverySkippedMeansNoBatch) {
    defaults.set(Platform::JSON(true), "ExcludeSmallImagesFromIngestion");
    open({{"a", 10, 10}, {"b", 20, 20}});
    auto result = makeSaga()->execute(command());
    ASSERT_TRUE(result.isSuccess());
    EXPECT_TRUE(result.successEvent()->scheduledMastersUuids.empty());
    EXPECT_TRUE(named(EndOfBatchCatalogMasterCommand::qualifiedTypeName).empty());
    EXPECT_EQ(progress->totals.back(), 10);
}

TEST_F(SchedulingFixture, AnIdListSetsTheExpectedCountAndOpensAScanFromOneHundred) {
    struct Row {
        int ids;
        int scans;
    };
    // The scan mode depends on how many ids are asked for and starts at exactly 100. The catalog
    // has five photos in every row, so the number found plays no part.
    for (const auto& row : std::vector<Row>{{99, 0}, {100, 1}, {150, 1}}) {
        SetUp();
        // The coordinator keeps the pool it was given, so a new pool needs a new coordinator.
        // Progress is renewed as well, because front() must be the first total of this row.
        pool = std::make_shared<CountingPool>();
        scans = std::make_shared<Shared::ScanCoordinator>(pool);
        progress = std::make_shared<CountingProgress>();
        open(photos(5));
        std::vector<std::string> ids;
        for (int i = 0; i < row.ids; ++i)
            ids.push_back("M" + std::to_string(i));
        auto result = makeSaga()->execute(command(ids));
        ASSERT_TRUE(result.isSuccess());
        EXPECT_EQ(result.successEvent()->scheduledMastersUuids.size(), 5u);
        // The first total comes from the length of the id list before anything is read: 99 ids
        // give 109, although only five masters are queued.
        EXPECT_EQ(progress->totals.front(), row.ids + 10);
        EXPECT_EQ(pool->entered, row.scans);
        EXPECT_EQ(pool->exited, row.scans);
    }
}

// When the whole listing is for metadata only, the source must not look freshly ingested, so
// neither of the two usual events is recorded.
TEST_F(SchedulingFixture, MetadataOnlyForAllRecordsNoIngestionEvents) {
    open(photos(2));
    auto result = makeSaga()->execute(command(std::nullopt, MetadataOnlyMasters::all()));
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(sourceService->ingestionEvents, 0);
}

// Covers the two missing entries in turn. First the caches are empty and the error names the URL
// that was looked up; no total has been announced by then.
TEST_F(SchedulingFixture, WithoutACachedReaderOrAggregateTheListingFails) {
    auto result = makeSaga()->execute(command());
    ASSERT_FALSE(result.isSuccess());
    EXPECT_EQ(result.failureEvent()->error, "noCachedCatalogReader(at: file:///photos/trip)");
    EXPECT_EQ(bus->names.back(), "QuilloSourceIngestion.CatalogListOfMasterScheduledFailedEvent");
    EXPECT_TRUE(progress->totals.empty());

    // Stores the reader directly instead of through open(), so the aggregate is the only thing
    // missing. The listing still fails and records no ingestion event.
    readers->setCatalogReader(source.url, CatalogReader::make(std::make_shared<ListingHelper>("/photos/trip", photos(1))));
    result = makeSaga()->execute(command());
    ASSERT_FALSE(result.isSuccess());
    EXPECT_EQ(sourceService->ingestionEvents, 0);
}

// With 150 ids the scan mode is on when the bus refuses the event that follows the last master.
// The saga must leave the scan mode on this path too, or the pool would stay in it.
TEST_F(SchedulingFixture, APublishingFailureEndsTheScanAndFails) {
    open(photos(150));
    bus->failOn = "QuilloSourceIngestion.AllCatalogMastersReadEvent";
    std::vector<std::string> ids;
    for (int i = 0; i < 150; ++i)
        ids.push_back("M" + std::to_string(i));
    auto result = makeSaga()->execute(command(ids));
    ASSERT_FALSE(result.isSuccess());
    EXPECT_NE(result.failureEvent()->error.find("bus refused"), std::string::npos);
    EXPECT_EQ(pool->entered, 1);
    EXPECT_EQ(pool->exited, 1);
    // What was queued stays queued.
    EXPECT_EQ(named(ProcessCatalogMasterCommand::qualifiedTypeName).size(), 150u);
}

// The success event is published after all the work is done. If that fails, the caller gets a
// failure and the failed event goes out last, so result and events agree.
TEST_F(SchedulingFixture, TheSuccessEventFailingToPublishBecomesAFailure) {
    open(photos(1));
    bus->failOn = "QuilloSourceIngestion.CatalogListOfMasterScheduledSucceededEvent";
    auto result = makeSaga()->execute(command());
    ASSERT_FALSE(result.isSuccess());
    EXPECT_NE(result.failureEvent()->error.find("bus refused"), std::string::npos);
    EXPECT_EQ(bus->names.back(), "QuilloSourceIngestion.CatalogListOfMasterScheduledFailedEvent");
}

// Changes the performance mode in the middle of a listing. A narrower window may slow the work
// down but must not lose masters that are waiting for a place in it.
TEST_F(SchedulingFixture, TheWindowFollowsThePerformanceMode) {
    open(photos(50));
    auto saga = makeSaga();
    // Slow from the first finished master on: still every master is queued.
    bool switched = false;
    struct SwitchingProgress final : Shared::CommandHandlerProgressDelegate {
        std::function<void()> onProgress;
        void setIndeterminate() override {}
        void setTotalWorkUnits(std::int64_t) override {}
        void setCompletedUnits(std::int64_t) override {}
        std::int64_t completedUnits() override { return 0; }
        void didProgress(std::int64_t) override { onProgress(); }
        void finishProgress() override {}
    };
    auto switching = std::make_shared<SwitchingProgress>();
    // Runs inside execute() when a master is finished. The flag limits the change to the first
    // call, and the captured locals stay valid because execute() returns before the test ends.
    switching->onProgress = [&] {
        if (!switched) {
            switched = true;
            performance->setPerformanceMode(Shared::PerformanceMode::Slow);
        }
    };
    // Replaces the counting delegate from makeSaga(), and must do so before execute() for the
    // first finished master to be noticed.
    saga->progressDelegate = switching;
    auto result = saga->execute(command());
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(result.successEvent()->scheduledMastersUuids.size(), 50u);
    EXPECT_EQ(performance->performanceMode(), Shared::PerformanceMode::Slow);
}

TEST_F(SchedulingFixture, TheRegistrationMakesAFreshListingEachTimeAndQueuesTheSpine) {
    auto container = Platform::Container::create();
    auto config = std::make_shared<SourceIngestionAppConfig>(defaults, dir.path() / "Root");
    container->registerFactory<SourceIngestionModuleConfig>([config] { return config; });
    container->registerFactory<SourceService>([this] { return sourceService; });
    container->registerFactory<CatalogReaderCache>([this] { return readers; });
    container->registerFactory<Shared::CommandScheduler>([this] { return scheduler; });
    container->registerFactory<SourceProcessingCache>([this] { return processingCache; });
    registerIngestionSpine(*container);
    // Keeping the first saga alive means a second one cannot be placed at its address, so
    // differing pointers prove a fresh object.
    auto first = container->resolve<ScheduleListOfCatalogMastersSaga>();
    EXPECT_NE(first, container->resolve<ScheduleListOfCatalogMastersSaga>());

    // The registry gets its handlers through the container, so the registrations above must be in
    // place before a handler is asked for.
    Shared::CommandHandlerRegistry registry(std::make_shared<Shared::ResolverCommandHandlerFactory>(container),
                                            scheduler);
    registerIngestionSpineQueueHandlers(registry);
    EXPECT_EQ(registry.commandNames().count(std::string(ProcessCatalogCommand::qualifiedTypeName)), 1u);
}
