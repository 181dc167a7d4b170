// Source creation over a migrated database: the source is settled, loaded,
// saved with its folders, announced, stamped and cached, and a failure after
// the save does not leave the source processing.

#include <gtest/gtest.h>

#include "FakeCatalogHelper.h"
#include "IngestionHandlerFakes.h"
#include "MigratedAppDatabase.h"
#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/FileSystemFolderIngestionService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceProcessingRepository.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceService.h"
#include "SourceIngestion/CatalogProcessing/Sagas/DirectSourceCacheService.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderFactory.h"
#include "SourceIngestion/Shared/Infrastructure/CloudSourceRepository.h"
#include "SourceIngestion/Shared/Infrastructure/SharedSourceRepository.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;
using CorePersistence::Database;

namespace {

// The reader is registered under this location and new sources are made for it, so the two must
// stay the same text.
constexpr const char* catalogURL = "file:///photos/trip/";

// Runs the handler against a real repository and migrated database, with a fake catalog, source
// service and bus. Members are built in the order they are declared, so the database comes before
// the repository and the repository before the folder service that uses it.
struct Fixture {
    MigratedAppDatabase app;
    std::shared_ptr<GRDBSourceProcessingRepository> repository = std::make_shared<GRDBSourceProcessingRepository>(app.connection);
    std::shared_ptr<InMemoryCatalogReaderCache> readers = std::make_shared<InMemoryCatalogReaderCache>();
    std::shared_ptr<FakeCatalogHelper> helper = std::make_shared<FakeCatalogHelper>("/photos/trip");
    std::shared_ptr<FolderSourceService> sourceService = std::make_shared<FolderSourceService>();
    std::shared_ptr<RecordingCache> searchCache = std::make_shared<RecordingCache>();
    std::shared_ptr<SourceProcessingCache> cache = std::make_shared<SourceProcessingCache>(nullptr);
    std::shared_ptr<FileSystemFolderIngestionService> folders =
        std::make_shared<FileSystemFolderIngestionService>(repository);
    std::shared_ptr<Bus> bus = std::make_shared<Bus>();

    // The reader is placed in the cache the factory looks in, so the handler works with this
    // helper and its load count and answer can be controlled.
    Fixture() { readers->setCatalogReader(catalogURL, CatalogReader::make(helper)); }

    // Returns a new handler each time over the same services. Stored and cached state survives
    // from one handler to the next, while the handler's own state, such as its cancellation, does
    // not.
    CreateSourceCommandHandler handler() {
        CreateSourceCommandHandler::Services services;
        services.sourceService = sourceService;
        services.cloudSourceService = std::make_shared<CloudSourceService>(std::make_shared<NoCredentials>());
        services.sharedSourceRepository = std::make_shared<SharedSourceRepository>(app.connection);
        services.sourceProcessingRepository = repository;
        services.catalogReaderFactory =
            std::make_shared<CatalogReaderFactory>(CatalogReaderFactoryConfig{}, readers, nullptr, nullptr);
        services.sourceProcessingCache = cache;
        services.fileSystemFolderService = folders;
        services.directCacheService = searchCache;
        CreateSourceCommandHandler h(services);
        h.eventPublisherDelegate = bus;
        return h;
    }
    Persistence::Source newSource() {
        auto source = SourceAggregate::makeSource(catalogURL, Persistence::SourceType::Finder);
        // Active is the status a failed creation is expected to return to, so the source starts
        // with it.
        source.status = Persistence::SourceStatus::active;
        return source;
    }
    // Empty when the table has no row, which is how a test sees that nothing was saved. In these
    // tests 2 is a source being processed and 1 an active one.
    std::optional<std::int64_t> storedStatus() {
        return app.read([](Database& db) { return db.fetchValue<std::int64_t>("SELECT status FROM source"); });
    }
};

} // namespace

TEST(CreateSourceCommandHandler, SavesAnnouncesStampsAndCachesANewSource) {
    Fixture f;
    auto command = CreateSourceCommand(f.newSource(), LoadOptions::FullWithProgressiveMasters(), "SESSION");
    auto result = f.handler().execute(command);
    ASSERT_TRUE(result.isSuccess()) << result.failureEvent()->error;
    // Copied out of the result, since the reference taken on the next line points into it.
    const auto success = *result.successEvent();
    const auto& saved = success.source;
    ASSERT_TRUE(saved.id);
    // A successful creation leaves the source processing, because its masters are still to come.
    EXPECT_EQ(saved.status, Persistence::SourceStatus::processing);
    EXPECT_EQ(saved.lastIngestionStatus, Persistence::SourceIngestionStatus::loadCatalogSuccess);
    // The date comes from the source service's stamp and not from a clock read here, so it can be
    // compared exactly.
    EXPECT_EQ(saved.lastIngestionDate, f.sourceService->stamp);
    EXPECT_EQ(success.sessionUuid, "SESSION");
    EXPECT_EQ(f.helper->loads.load(), 1);

    // Folders are announced before the source, so they are known by the time its creation is heard
    // of.
    EXPECT_EQ(f.bus->names, (std::vector<std::string>{"QuilloSourceIngestion.FileSystemFoldersBatchUpdateEvent",
                                                       "QuilloSourceIngestion.SourceCreationSucceededEvent"}));
    ASSERT_EQ(f.searchCache->batches.size(), 1u);
    const auto& batch = f.searchCache->batches[0];
    EXPECT_EQ(batch.sourceUuid, saved.internalUuid());
    ASSERT_EQ(batch.updatedFSfolders.size(), 1u);
    EXPECT_EQ(batch.updatedFSfolders[0].name, "trip");
    // The folder carries the id the source got when it was saved, which requires the source to be
    // written before its folders.
    EXPECT_EQ(batch.updatedFSfolders[0].sourceId, saved.id);
    EXPECT_TRUE(batch.deletedFoldersId.empty());

    auto cached = f.cache->getSourceAggregate(saved.internalUuid());
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->source.id, saved.id);
    // The folder service must be able to give its helper for this source once creation is over, as
    // later steps ask by uuid.
    EXPECT_NO_THROW(f.folders->helper(saved.internalUuid()));
    EXPECT_EQ(f.storedStatus(), 2);

    // A second creation for the same location works on the stored source and
    // touches no folder, so nothing about folders is announced.
    f.bus->names.clear();
    auto again = f.handler().execute(CreateSourceCommand(f.newSource(), "SESSION-2"));
    ASSERT_TRUE(again.isSuccess());
    // The source passed in is a new one without an id. Getting the first id and internal uuid back
    // shows that the stored row was found by location and reused.
    EXPECT_EQ(again.successEvent()->source.id, saved.id);
    EXPECT_EQ(again.successEvent()->source.internalUuid(), saved.internalUuid());
    EXPECT_EQ(f.bus->names, (std::vector<std::string>{"QuilloSourceIngestion.SourceCreationSucceededEvent"}));
    // The batches were not cleared as the bus names were, so the count of one is still that of the
    // first creation.
    EXPECT_EQ(f.searchCache->batches.size(), 1u);
}

// With the reference date preserved, the source service is told of no ingestion and the status
// stays pristine, although the creation itself succeeds.
TEST(CreateSourceCommandHandler, PreservingTheReferenceDateRecordsNoIngestion) {
    Fixture f;
    auto command = CreateSourceCommand(f.newSource(), "S");
    command.preservesReferenceDate = true;
    auto result = f.handler().execute(command);
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(f.sourceService->ingestionEvents, 0);
    EXPECT_EQ(result.successEvent()->source.lastIngestionStatus, Persistence::SourceIngestionStatus::pristine);
}

// Each failure has its own fixture, so events and rows of one case cannot hide or cause those of
// another.
TEST(CreateSourceCommandHandler, FailuresCarryTheCommandsSourceAndText) {
    Fixture f;
    f.helper->loadAnswer = false;
    auto source = f.newSource();
    auto result = f.handler().execute(CreateSourceCommand(source, "S"));
    ASSERT_TRUE(result.isFailure());
    EXPECT_EQ(result.failureEvent()->error, "couldNotInitializeCatalogReader");
    EXPECT_EQ(result.failureEvent()->source.internalUuid(), source.internalUuid());
    // The failure hands back the source as the command gave it. It has no id because the run
    // stopped before the save.
    EXPECT_FALSE(result.failureEvent()->source.id);
    EXPECT_EQ(f.bus->names, (std::vector<std::string>{"QuilloSourceIngestion.SourceCreationFailedEvent"}));
    EXPECT_FALSE(f.storedStatus()) << "nothing saved";

    Fixture paths;
    auto partial = paths.handler().execute(CreateSourceCommand(paths.newSource(), LoadOptions::WithPaths({"/a.jpg"}), "S"));
    ASSERT_TRUE(partial.isFailure());
    EXPECT_NE(partial.failureEvent()->error.find("incompatible"), std::string::npos) << partial.failureEvent()->error;
    // The load options are refused before the catalog is loaded, so the helper was not called.
    EXPECT_EQ(paths.helper->loads.load(), 0);

    Fixture building;
    building.sourceService->failBuilding = true;
    EXPECT_EQ(building.handler().execute(CreateSourceCommand(building.newSource(), "S")).failureEvent()->error,
              "no volume");

    Fixture cancelled;
    // The handler is kept in a variable because cancellation belongs to it; a second call to
    // handler() would give one that is not cancelled.
    auto handler = cancelled.handler();
    handler.cancellation.cancel();
    auto stopped = handler.execute(CreateSourceCommand(cancelled.newSource(), "S"));
    ASSERT_TRUE(stopped.isFailure());
    EXPECT_EQ(stopped.failureEvent()->error, "The operation was cancelled.");
}

// Both cases break the run after the source row exists, at two different events. The stored status
// must go from processing back to active, or the source would look busy with nothing working on
// it.
TEST(CreateSourceCommandHandler, AFailureAfterTheSaveDoesNotLeaveTheSourceProcessing) {
    Fixture f;
    // This is the last announcement of a successful run, so the source and its folders are already
    // saved when it is refused.
    f.bus->failOn = "QuilloSourceIngestion.SourceCreationSucceededEvent";
    auto result = f.handler().execute(CreateSourceCommand(f.newSource(), "S"));
    ASSERT_TRUE(result.isFailure());
    EXPECT_EQ(result.failureEvent()->error, "bus refused QuilloSourceIngestion.SourceCreationSucceededEvent");
    // Just the last name is compared, since the folder event was accepted before the refusal.
    EXPECT_EQ(f.bus->names.back(), "QuilloSourceIngestion.SourceCreationFailedEvent");
    EXPECT_EQ(f.storedStatus(), 1) << "back to active, as it was";

    Fixture folders;
    // Refuses the earlier of the two events, so the run ends before the source's creation is
    // announced.
    folders.bus->failOn = "QuilloSourceIngestion.FileSystemFoldersBatchUpdateEvent";
    auto failed = folders.handler().execute(CreateSourceCommand(folders.newSource(), "S"));
    ASSERT_TRUE(failed.isFailure());
    EXPECT_EQ(folders.searchCache->batches.size(), 1u) << "the search cache was told before the bus";
    EXPECT_EQ(folders.storedStatus(), 1);
}

// Uses a real folder helper on an empty temporary folder instead of the fake, so the refusal comes
// from the helper's own loading.
TEST(CreateSourceCommandHandler, AFolderCatalogWithoutSnapshotCannotLoadSingleFiles) {
    QuilloTest::TempDir folder;
    auto finder = CatalogKit::FinderCatalogHelper::make(folder.path().string(), {});
    ASSERT_TRUE(finder);
    Fixture f;
    auto url = "file://" + folder.path().string() + "/";
    f.readers->setCatalogReader(url, CatalogReader::make(finder));
    auto source = SourceAggregate::makeSource(url, Persistence::SourceType::Finder);
    auto result = f.handler().execute(
        CreateSourceCommand(source, LoadOptions::WithPaths({(folder.path() / "a.jpg").string()}), "S"));
    ASSERT_TRUE(result.isFailure());
    // The same error as when the fake helper answers false to a load: the reader cannot be started
    // for these options.
    EXPECT_EQ(result.failureEvent()->error, "couldNotInitializeCatalogReader");
}
