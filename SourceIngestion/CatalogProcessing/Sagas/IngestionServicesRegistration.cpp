#include "SourceIngestion/CatalogProcessing/Sagas/IngestionServicesRegistration.h"

#include "CorePersistence/Connection/GRDBConnection.h"
#include "MessageQueue/Queue/MessageQueue.h"
#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/CatalogKitSourceService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/FileSystemFolderIngestionService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/MasterRepository.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/MasterService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceProcessingRepository.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/StructureService.h"
#include "SourceIngestion/CatalogProcessing/Sagas/DirectSourceCacheService.h"
#include "SourceIngestion/CatalogProcessing/Sagas/EndOfIngestionHandlers.h"
#include "SourceIngestion/CatalogProcessing/Sagas/MasterProcessingSteps.h"
#include "SourceIngestion/CatalogProcessing/Sagas/ProcessCatalogMasterSaga.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderFactory.h"
#include "SourceIngestion/Shared/Infrastructure/ExistingSourceRepository.h"
#include "SourceIngestion/Shared/Infrastructure/SharedSourceRepository.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"

namespace SourceIngestion {

void registerIngestionServices(Platform::Container& container, const Platform::ObjectScopePtr& sharedScope) {
    container.registerFactory<SourceProcessingRepository>(
        [](Platform::Resolver& r) {
            return std::make_shared<GRDBSourceProcessingRepository>(r.resolve<CorePersistence::GRDBConnection>("app"));
        },
        sharedScope);
    container.registerFactory<ExistingSourceRepository>(
        [](Platform::Resolver& r) {
            return std::make_shared<ExistingSourceRepository>(r.resolve<CorePersistence::GRDBConnection>("app"));
        },
        sharedScope);
    container.registerFactory<FileSystemFolderIngestionService>(
        [](Platform::Resolver& r) {
            return std::make_shared<FileSystemFolderIngestionService>(r.resolve<SourceProcessingRepository>());
        },
        sharedScope);
    container.registerFactory<MasterService>(
        [](Platform::Resolver& r) {
            return std::make_shared<CatalogKitMasterService>(r.resolveOptional<ReverseGeoCodeService>(),
                                                             r.resolve<FileSystemFolderIngestionService>());
        },
        sharedScope);
    container.registerFactory<MasterRepository>(
        [](Platform::Resolver& r) {
            return std::make_shared<GRDBMasterRepository>(r.resolve<CorePersistence::GRDBConnection>("app"));
        },
        sharedScope);
    container.registerFactory<StructureService>([] { return std::make_shared<CatalogKitStructureService>(); },
                                                sharedScope);
    container.registerFactory<SourceService>(
        [](Platform::Resolver& r) {
            return std::make_shared<CatalogKitSourceService>(
                r.resolve<StructureService>(), r.resolve<SourceProcessingRepository>(), r.resolve<CatalogReaderCache>(),
                r.resolve<SourceProcessingCache>(), r.resolve<MessageQueue::MessageQueue>(),
                r.resolve<FileSystemFolderIngestionService>());
        },
        sharedScope);

    container.registerFactory<ProcessCatalogMasterSaga>([](Platform::Resolver& r) {
        ProcessCatalogMasterSagaDependencies d;
        d.logger = sourceIngestionLogger();
        d.catalogReaderCache = r.resolve<CatalogReaderCache>();
        d.catalogReaderFactory = r.resolve<CatalogReaderFactory>();
        d.steps = r.resolve<MasterProcessingSteps>();
        d.messageQueue = r.resolve<MessageQueue::MessageQueue>();
        d.existingSourceRepository = r.resolve<ExistingSourceRepository>();
        d.sharedSourceRepository = r.resolve<SharedSourceRepository>();
        d.fileSystemFolderIngestionService = r.resolve<FileSystemFolderIngestionService>();
        return std::make_shared<ProcessCatalogMasterSaga>(d);
    });
    container.registerFactory<EndOfBatchCatalogMasterCommandHandler>([](Platform::Resolver& r) {
        return std::make_shared<EndOfBatchCatalogMasterCommandHandler>(r.resolve<MessageQueue::MessageQueue>(),
                                                                       r.resolveOptional<DirectSourceCacheService>());
    });
    container.registerFactory<EndOfSourceIngestionCommandHandler>([](Platform::Resolver& r) {
        return std::make_shared<EndOfSourceIngestionCommandHandler>(r.resolveOptional<DirectSourceCacheService>(),
                                                                    r.resolve<SourceService>());
    });
}

} // namespace SourceIngestion
