/*
 * Exercises the start and end of an ingestion in CatalogKitSourceService: building a source
 * aggregate from a catalog reader, stamping the source once the work is finished, and dealing with
 * a reader that is already cached. The service and the tests share the same repository, reader
 * cache, source cache and folder helpers, so effects are checked directly in those objects.
 * Readers are keyed by source url, while source caches and folder helpers go by the source's uuid.
 */
#include <gtest/gtest.h>

#include "FakeCatalogHelper.h"
#include "MessageQueue/Database/MessageDatabase.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "MigratedAppDatabase.h"
#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/CatalogKitSourceService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/FileSystemFolderIngestionService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceProcessingRepository.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/StructureService.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"

using namespace SourceIngestion;
using namespace SourceIngestionTests;
using CorePersistence::Database;

namespace {

class SourceServiceTest : public ::testing::Test {
protected:
    // With withRoot false the root volume is never set, which leads to the emptySourceVolume
    // error.
    std::shared_ptr<CatalogReader> reader(bool withRoot = true) {
        auto made = CatalogReader::make(std::make_shared<FakeCatalogHelper>("/photos/trip"));
        if (withRoot)
            made->volumeStorage().setRootFilesVolume(
                CatalogKit::CatalogVolume("/", "Root", "Root", "ROOT-UUID", true, "/"));
        // Same url as the root volume but another name and uuid, so the url alone can reveal it as
        // a repeat.
        made->addMastersFilesVolume(CatalogKit::CatalogVolume("/", "Again", "Again", "OTHER", true, "/"));
        return made;
    }

    MigratedAppDatabase app;
    // Has to come before queue, whose initializer reads its path. Destruction runs in reverse, so
    // the service and the queue are gone before the directory object is.
    QuilloTest::TempDir queueDir;
    std::shared_ptr<MessageQueue::GRDBMessageQueue> queue = [this] {
        MessageQueue::MessageDatabaseOptions options;
        options.folder = queueDir.path();
        return std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::openMessageDatabase(options));
    }();
    std::shared_ptr<GRDBSourceProcessingRepository> repository =
        std::make_shared<GRDBSourceProcessingRepository>(app.connection);
    std::shared_ptr<InMemoryCatalogReaderCache> readers = std::make_shared<InMemoryCatalogReaderCache>();
    std::shared_ptr<SourceProcessingCache> cache = std::make_shared<SourceProcessingCache>(sourceIngestionLogger());
    std::shared_ptr<FileSystemFolderIngestionService> folders =
        std::make_shared<FileSystemFolderIngestionService>(repository);
    CatalogKitSourceService service{std::make_shared<CatalogKitStructureService>(), repository, readers, cache, queue,
                                    folders};
};

} // namespace

TEST_F(SourceServiceTest, BuildsTheSourceAggregateFromTheReaderWithoutRepeatingTheRootVolume) {
    // The type starts as Unknown; the built aggregate must carry the one derived from the reader's
    // catalog, here Lightroom.
    auto source = SourceAggregate::makeSource("file:///photos/trip/", Persistence::SourceType::Unknown);
    auto r = reader();
    auto aggregate = service.createSourceAggregate(*r, source);
    EXPECT_EQ(aggregate.rootVolume.uuid, "ROOT-UUID");
    EXPECT_TRUE(aggregate.masterFilesVolumes.empty()) << "a master volume at the root's url is left out";
    EXPECT_EQ(aggregate.source.type, Persistence::SourceTypes::fromCatalogType(CatalogKit::CatalogType::lightroom()));
    try {
        service.createSourceAggregate(*reader(false), source);
        FAIL();
    } catch (const CatalogKitSourceServiceError& e) {
        EXPECT_EQ(e.code(), CatalogKitSourceServiceError::Code::emptySourceVolume);
    }
}

TEST_F(SourceServiceTest, FinishingAnIngestionStampsTheSourceAndReleasesWhatItHeld) {
    auto saved = repository->save(service.createSourceAggregate(
        *reader(), SourceAggregate::makeSource("file:///photos/trip/", Persistence::SourceType::Unknown)));
    // Fills the three in-memory stores as a running ingestion would, so that there is something to
    // release.
    readers->setCatalogReader(saved.source.url, reader());
    cache->createSourceCache(saved);
    folders->createHelper(saved.source, {});
    service.onFinishIngestion(saved.source);

    // Released state looks different in each store: the reader cache returns null, the source
    // cache reports false, and the folder service throws.
    EXPECT_EQ(readers->catalogReader(saved.source.url), nullptr);
    EXPECT_FALSE(cache->hasSourceCache(saved.source.internalUuid()));
    EXPECT_THROW(folders->helper(saved.source.internalUuid()), FileSystemFolderIngestionError);
    auto row = app.read([](Database& db) {
        // The database holds a single source, so the query needs no filter. The third column
        // counts ingestion events, and finishing must have recorded exactly one.
        return db.fetchOne("SELECT status, lastIngestionStatus, (SELECT COUNT(*) FROM sourceIngestionEvent) FROM source");
    });
    ASSERT_TRUE(row);
    EXPECT_EQ(row->get<std::int64_t>(std::size_t(0)), static_cast<std::int64_t>(Persistence::SourceStatus::active));
    EXPECT_EQ(row->get<std::int64_t>(std::size_t(1)),
              static_cast<std::int64_t>(Persistence::SourceIngestionStatus::finished));
    EXPECT_EQ(row->get<std::int64_t>(std::size_t(2)), 1);
}

TEST_F(SourceServiceTest, AReaderInUseByThisProcessIsNeverTakenForAnOrphan) {
    auto source = SourceAggregate::makeSource("file:///photos/trip/", Persistence::SourceType::Unknown);
    readers->setCatalogReader(source.url, reader());
    {
        // The returned guard marks the reader as in use until the block ends. Meanwhile the idle
        // check must throw and leave the reader in the cache.
        auto use = readers->beginUse(source.url);
        EXPECT_THROW(service.ensureSourceIsIdle(source, std::nullopt), CatalogKitSourceServiceError);
        EXPECT_NE(readers->catalogReader(source.url), nullptr);
    }
    // The guard is gone, so the same reader now counts as orphaned: the call passes and removes
    // it.
    service.ensureSourceIsIdle(source, std::nullopt);
    EXPECT_EQ(readers->catalogReader(source.url), nullptr) << "an orphaned reader is released";
}
