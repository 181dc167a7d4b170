/*
 * Checks the wiring of the ingestion module in a dependency container: what is shared, what is
 * made anew, and what must be registered from outside. The module is registered first and the
 * message queue, configuration service and application database are added step by step, with
 * resolves in between. No handler is run; the test stops at being able to make them.
 */
#include <gtest/gtest.h>

#include "ModuleTestSupport.h"
#include "MessageQueue/Database/MessageDatabase.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "Persistence/Repositories/SourceConfigurationService.h"
#include "Platform/DI/Container.h"
#include "Platform/Foundation/UUID.h"
#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"
#include "MigratedAppDatabase.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateMasterCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceStructuresCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/DownloadMasterMediasCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/RefreshVersionMetadataCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/UpdateVersionStructureCommandHandler.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderFactory.h"
#include "SourceIngestion/SourceIngestionModule.h"
#include "tests/support/TempDir.h"

using namespace SourceIngestion;

using namespace SourceIngestionTests;

namespace {

} // namespace

TEST(SourceIngestionModule, OneCacheAndOneFactoryForTheWholeModule) {
    QuilloTest::TempDir dir;
    auto container = Platform::Container::create();
    DetachFromRoot detach{container};
    // The random suffix gives this test a scope name of its own, so shared instances cannot be
    // mixed with those of another scope.
    SourceIngestionModule module(container, Platform::ObjectScope::custom("SourceIngestionTest-" + Platform::UUID().uuidString()));
    module.registerDependencies();
    // Registering alone succeeds without a queue; the gap shows only on resolving. The failed
    // attempt must leave nothing behind, since the same resolve succeeds below.
    EXPECT_THROW(container->resolve<CatalogReaderFactory>(), Platform::DIError); // no queue yet
    MessageQueue::MessageDatabaseOptions options;
    options.folder = dir.path();
    auto queue = std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::openMessageDatabase(options));
    // The lambda holds the one queue made above, so each resolve gives that same queue.
    container->registerFactory<MessageQueue::MessageQueue>([queue] { return queue; });
    container->registerFactory<Persistence::SourceConfigurationService>(
        [] { return std::make_shared<NoPayloads>(); });
    // Equal pointers show that the factory, and below it the two caches, are shared within the
    // scope.
    auto factory = container->resolve<CatalogReaderFactory>();
    EXPECT_EQ(container->resolve<CatalogReaderFactory>(), factory);
    EXPECT_EQ(container->resolve<CatalogReaderCache>(), container->resolve<CatalogReaderCache>());
    EXPECT_EQ(container->resolve<SourceProcessingCache>(), container->resolve<SourceProcessingCache>());
    // Handlers are made anew on each resolve. Both pointers are alive during the comparison, so a
    // reused address cannot make them look equal.
    EXPECT_NE(container->resolve<DownloadMasterMediasCommandHandler>(),
              container->resolve<DownloadMasterMediasCommandHandler>());

    // With the application database, every ingestion handler can be made.
    SourceIngestionTests::MigratedAppDatabase app;
    // The lambda refers to app without owning it, so it may be called only while app is alive, as
    // the resolves below do.
    container->registerFactory<CorePersistence::GRDBConnection>("app", [&app] { return app.connection; });
    EXPECT_TRUE(container->resolve<CreateSourceCommandHandler>());
    EXPECT_TRUE(container->resolve<CreateSourceStructuresCommandHandler>());
    EXPECT_TRUE(container->resolve<CreateMasterCommandHandler>());
    EXPECT_TRUE(container->resolve<UpdateVersionStructureCommandHandler>());
    EXPECT_TRUE(container->resolve<RefreshVersionMetadataCommandHandler>());
}
