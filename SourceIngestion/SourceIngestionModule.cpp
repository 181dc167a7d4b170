#include "SourceIngestion/SourceIngestionModule.h"

#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"
#include "CorePersistence/Connection/GRDBConnection.h"
#include "MessageQueue/Queue/MessageQueue.h"
#include "Persistence/Repositories/SourceConfigurationService.h"
#include "SourceIngestion/CatalogDeletion/CatalogDeletionRegistration.h"
#include "SourceIngestion/CatalogPartialProcessing/PartialProcessingRegistration.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CatalogProcessingRegistration.h"
#include "SourceIngestion/Thumbnail/ThumbnailRegistration.h"
#include "SourceIngestion/CatalogProcessing/Sagas/IngestionServicesRegistration.h"
#include "SourceIngestion/CatalogProcessing/Sagas/IngestionSpineRegistration.h"
#include "SourceIngestion/CatalogSync/CatalogSyncRegistration.h"
#include "SourceIngestion/Maintenance/MaintenanceRegistration.h"
#include "SourceIngestion/SourceIngestionModuleConfig.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderFactory.h"
#include "SourceIngestion/Shared/Infrastructure/CloudSourceRepository.h"
#include "SourceIngestion/Shared/Infrastructure/SharedSourceRepository.h"

namespace SourceIngestion {

void SourceIngestionModule::registerDependencies() {
    Module::registerDependencies();
    container->registerFactory<SourceIngestionModuleConfig>([] { return std::make_shared<SourceIngestionAppConfig>(); },
                                                            sharedScope);
    container->registerFactory<CatalogReaderCache>([] { return std::make_shared<InMemoryCatalogReaderCache>(); },
                                                   sharedScope);
    container->registerFactory<CatalogReaderFactory>(
        [](Platform::Resolver& r) {
            auto config = r.resolveOptional<CatalogReaderFactoryConfig>();
            auto factory = std::make_shared<CatalogReaderFactory>(config ? *config : CatalogReaderFactoryConfig{},
                                                                  r.resolve<CatalogReaderCache>(),
                                                                  r.resolve<MessageQueue::MessageQueue>(),
                                                                  r.resolve<Persistence::SourceConfigurationService>());
            // Folder catalogs without a store make fresh identities on each load.
            try {
                factory->setIntegrityRepository(r.resolveOptional<CatalogKit::FinderIntegrityRepositoryDelegate>());
            } catch (const std::exception&) {
            }
            return factory;
        },
        sharedScope);
    container->registerFactory<SharedSourceRepository>(
        [](Platform::Resolver& r) {
            return std::make_shared<SharedSourceRepository>(r.resolve<CorePersistence::GRDBConnection>("app"));
        },
        sharedScope);
    container->registerFactory<CloudSourceRepository>(
        [](Platform::Resolver& r) {
            return std::make_shared<GRDBCloudSourceRepository>(r.resolve<CorePersistence::GRDBConnection>("app"));
        },
        sharedScope);
    container->registerFactory<CloudSourceService>(
        [](Platform::Resolver& r) { return std::make_shared<CloudSourceService>(r.resolve<CloudSourceRepository>()); },
        sharedScope);
    registerCatalogProcessing(*container, sharedScope);
    registerIngestionServices(*container, sharedScope);
    registerMaintenanceServices(*container, sharedScope);
    registerCatalogSync(*container, sharedScope);
    registerIngestionSpine(*container);
    registerPartialProcessing(*container);
    registerCatalogDeletion(*container);
    registerThumbnailStage(*container, sharedScope);
}

} // namespace SourceIngestion
