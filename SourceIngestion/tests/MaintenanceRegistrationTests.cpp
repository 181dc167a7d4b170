/*
 * Resolves maintenance services from a container and checks how long the instances live: services
 * are shared within a scope, while the cleanup handler is made anew on each resolution. It also
 * runs one handler against a migrated database, which shows that its dependencies resolve to
 * something usable.
 */
#include <gtest/gtest.h>

#include "MaintenanceFixtures.h"
#include "Platform/DI/Container.h"
#include "Platform/Foundation/UUID.h"
#include "SourceIngestion/ExportRepresentation/ExportRepresentationCommand.h"
#include "SourceIngestion/FileSystemFolders/FileSystemFoldersService.h"
#include "SourceIngestion/Maintenance/CommandHandlers/CleanupSourceCommandHandler.h"
#include "SourceIngestion/Maintenance/CommandHandlers/MaintenanceCommandHandlers.h"
#include "SourceIngestion/Maintenance/MaintenanceRegistration.h"
#include "SourceIngestion/Preflight/Flux/PreflightEffect.h"
#include "SourceIngestion/Shared/Infrastructure/FinderCatalogSyncRepository.h"
#include "SourceIngestion/Shared/Infrastructure/SharedSourceRepository.h"
#include "SourceIngestion/SourceIngestionModuleConfig.h"
#include "SourceIngestion/SourceRelink/CommandHandlers/RelinkSourceCommandHandler.h"

using namespace SourceIngestion;

TEST(MaintenanceRegistration, SharesServicesAndMakesHandlersPerResolution) {
    SourceIngestionTests::MaintenanceDatabase app;
    auto container = Platform::Container::create();
    // The fresh UUID gives this test a scope name that no other test uses.
    auto scope = Platform::ObjectScope::custom("MaintenanceTest-" + Platform::UUID().uuidString());
    // The factory captures the database by reference. It is declared before the container, so it
    // is destroyed after it.
    container->registerFactory<CorePersistence::GRDBConnection>("app", [&] { return app.connection; });
    container->registerFactory<SharedSourceRepository>(
        [&] { return std::make_shared<SharedSourceRepository>(app.connection); }, scope);
    registerMaintenanceServices(*container, scope);

    // Compares addresses, not contents. Both results are alive during the comparison, so a second
    // object could not pass by reusing the address of the first.
    EXPECT_EQ(container->resolve<FileSystemFoldersService>(), container->resolve<FileSystemFoldersService>());
    auto delegate = container->resolve<CatalogKit::FinderIntegrityRepositoryDelegate>();
    auto relinkStore = container->resolve<FinderCatalogSyncRepository>();
    // The two pointers have different types, so they are compared as void pointers. The integrity
    // delegate and the relink store must be separate objects.
    EXPECT_NE(static_cast<void*>(delegate.get()), static_cast<void*>(relinkStore.get()));
    EXPECT_NE(container->resolve<CleanupSourceCommandHandler>(), container->resolve<CleanupSourceCommandHandler>());
    EXPECT_TRUE(container->resolve<RelinkSourceCommandHandler>());
    // Goes further than resolving: the handler is executed on the freshly migrated database and
    // has to succeed.
    EXPECT_TRUE(container->resolve<VerifyAndRepairIndexesCommandHandler>()->execute({}).isSuccess());
    EXPECT_TRUE(container->resolve<ExportRepresentationCommandHandler>());
    EXPECT_EQ(container->resolve<PreflightEffect>(), container->resolve<PreflightEffect>());
}

TEST(MaintenanceRegistration, TheModuleConfigurationIsOneObject) {
    auto container = Platform::Container::create();
    auto scope = Platform::ObjectScope::custom("ConfigTest-" + Platform::UUID().uuidString());
    // The factory makes a new object whenever it is called, so the equality below can come only
    // from the scope keeping the first one.
    container->registerFactory<SourceIngestionModuleConfig>([] { return std::make_shared<SourceIngestionAppConfig>(); },
                                                            scope);
    EXPECT_EQ(container->resolve<SourceIngestionModuleConfig>(), container->resolve<SourceIngestionModuleConfig>());
}
