/*
 * Builds a container from a migrated app database, a database-backed message queue and two caches,
 * runs registerIngestionServices over it, and compares what repeated resolutions return. The
 * services and the processing repository must come back as one shared object, while the batch-end
 * handler must be a new one each time. What the services depend on is registered first, then the
 * services, and resolving comes last.
 */
#include <gtest/gtest.h>

#include "MessageQueue/Database/MessageDatabase.h"
#include "MessageQueue/Queue/GRDBMessageQueue.h"
#include "MigratedAppDatabase.h"
#include "Platform/DI/Container.h"
#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/FileSystemFolderIngestionService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/MasterRepository.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/MasterService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceProcessingRepository.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceService.h"
#include "SourceIngestion/CatalogProcessing/Sagas/EndOfIngestionHandlers.h"
#include "SourceIngestion/CatalogProcessing/Sagas/IngestionServicesRegistration.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"

using namespace SourceIngestion;

TEST(IngestionServicesRegistration, SharesTheServicesAndMakesHandlersAnew) {
    SourceIngestionTests::MigratedAppDatabase app;
    QuilloTest::TempDir queueDir;
    MessageQueue::MessageDatabaseOptions options;
    options.folder = queueDir.path();
    auto queue = std::make_shared<MessageQueue::GRDBMessageQueue>(MessageQueue::openMessageDatabase(options));

    auto container = Platform::Container::create();
    auto scope = Platform::ObjectScope::custom("IngestionServicesTest");
    // The lambda holds app by reference, so app has to be declared before the container: locals
    // are destroyed in reverse order.
    container->registerFactory<CorePersistence::GRDBConnection>("app", [&] { return app.connection; });
    container->registerFactory<MessageQueue::MessageQueue>([queue] { return queue; });
    // Both caches use the scope object that is later handed to registerIngestionServices, so their
    // lifetime matches that of the services built on them.
    container->registerFactory<CatalogReaderCache>([] { return std::make_shared<InMemoryCatalogReaderCache>(); }, scope);
    container->registerFactory<SourceProcessingCache>(
        [] { return std::make_shared<SourceProcessingCache>(nullptr); }, scope);
    registerIngestionServices(*container, scope);

    EXPECT_EQ(container->resolve<SourceService>(), container->resolve<SourceService>());
    EXPECT_EQ(container->resolve<FileSystemFolderIngestionService>(),
              container->resolve<FileSystemFolderIngestionService>());
    EXPECT_EQ(container->resolve<SourceProcessingRepository>(), container->resolve<SourceProcessingRepository>());
    // Both results live until the comparison is done, so the second handler cannot reuse the
    // address of a freed first one and look equal by chance.
    EXPECT_NE(container->resolve<EndOfBatchCatalogMasterCommandHandler>(),
              container->resolve<EndOfBatchCatalogMasterCommandHandler>());
    EXPECT_TRUE(container->resolve<EndOfSourceIngestionCommandHandler>());
    EXPECT_EQ(container->resolve<MasterService>(), container->resolve<MasterService>());
    EXPECT_TRUE(container->resolve<MasterRepository>());
}
