/*
 * Registers the factories that build the services, repositories, sagas and handlers of catalog
 * ingestion, and enters the queue-driven handlers in the command registry. Dependencies are looked
 * up inside the factories through the resolver, so the wiring is by type and, for database
 * connections, by name. The layers build on each other: repositories sit on the "app" connection,
 * services on repositories, and sagas and handlers on services and the message queue. Services and
 * repositories get the shared scope passed in by the caller, while the steps, sagas and handlers
 * are registered without it.
 */
#include "SourceIngestion/CatalogProcessing/Sagas/IngestionServicesRegistration.h"
#include "SourceIngestion/CatalogSync/CatalogSyncRegistration.h"

#include "CorePersistence/Connection/GRDBConnection.h"
#include "MediaIO/Proxies/ProxyService.h"
#include "MediaIO/Thumbnails/ThumbnailUrlManager/ThumbnailUrlManagers.h"
#include "Persistence/Repositories/SourceConfigurationService.h"
#include "MessageQueue/Queue/MessageQueue.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "Shared/Utils/IOArbiter.h"
#include "Shared/Worker/CommandHandlerRegistry.h"
#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateMasterCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceStructuresCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/DownloadMasterMediasCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/MasterWriting.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/RefreshVersionMetadataCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/UpdateVersionStructureCommandHandler.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/CatalogKitSourceService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/FileSystemFolderIngestionService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/MasterRepository.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/MasterService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/RepositoryMasterStore.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceProcessingRepository.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/StructureService.h"
#include "SourceIngestion/CatalogProcessing/Sagas/DirectSourceCacheService.h"
#include "SourceIngestion/CatalogProcessing/Sagas/EndOfIngestionHandlers.h"
#include "SourceIngestion/CatalogProcessing/Sagas/MasterProcessingSteps.h"
#include "SourceIngestion/CatalogProcessing/Sagas/ProcessCatalogMasterSaga.h"
#include "SourceIngestion/CatalogProcessing/Sagas/VideoProxyHandlers.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderFactory.h"
#include "SourceIngestion/Shared/Infrastructure/ExistingSourceRepository.h"
#include "SourceIngestion/Shared/Infrastructure/SharedSourceRepository.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"
#include "SourceIngestion/Thumbnail/CommandHandlers/ComputeMasterVersionsThumbnailsCommandHandler.h"
#include "SourceIngestion/SourceIngestionModuleConfig.h"

namespace SourceIngestion {

namespace {

using RegisteredMasterSteps =
    FactoryMasterProcessingSteps<CreateSourceCommandHandler, CreateSourceStructuresCommandHandler,
                                 CreateMasterCommandHandler, UpdateVersionStructureCommandHandler,
                                 RefreshVersionMetadataCommandHandler, DownloadMasterMediasCommandHandler,
                                 ComputeMasterVersionsThumbnailsCommandHandler>;

} // namespace

// The scope matters because several consumers ask for the same type; SourceProcessingRepository,
// for one, goes into both FileSystemFolderIngestionService and SourceService. A dependency fetched
// with resolveOptional may be absent, and the consumer must then cope with null; one fetched with
// resolve is required.
void registerIngestionServices(Platform::Container& container, const Platform::ObjectScopePtr& sharedScope) {
    container.registerFactory<SourceProcessingRepository>(
        [](Platform::Resolver& r) {
            return std::make_shared<GRDBSourceProcessingRepository>(r.resolve<CorePersistence::GRDBConnection>("app"));
        },
        sharedScope);
    // Registered by its concrete type, unlike SourceProcessingRepository, which is requested by
    // its base type and built as the GRDB implementation.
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
            // Geocoding, module configuration and I/O arbitration are optional here, so the
            // service can be built in a setup that registers none of them; the folder service is
            // required.
            return std::make_shared<CatalogKitMasterService>(r.resolveOptional<ReverseGeoCodeService>(),
                                                             r.resolve<FileSystemFolderIngestionService>(),
                                                             r.resolveOptional<SourceIngestionModuleConfig>(),
                                                             r.resolveOptional<Shared::IOArbiter>());
        },
        sharedScope);
    container.registerFactory<MasterRepository>(
        [](Platform::Resolver& r) {
            // The "app" connection is required and "userData" is optional, so the second argument
            // may be null.
            return std::make_shared<GRDBMasterRepository>(
                r.resolve<CorePersistence::GRDBConnection>("app"),
                r.resolveOptional<CorePersistence::GRDBConnection>("userData"));
        },
        sharedScope);
    // The store is handed the registered MasterRepository, not a connection of its own, so its
    // access to masters goes through that repository.
    container.registerFactory<MasterStore>(
        [](Platform::Resolver& r) { return makeRepositoryMasterStore(r.resolve<MasterRepository>()); },
        sharedScope);
    // The steps take the command handler factory rather than seven built handlers. The handler
    // types are fixed by the RegisteredMasterSteps alias, so replacing the handler of a step means
    // changing the alias.
    container.registerFactory<MasterProcessingSteps>([](Platform::Resolver& r) {
        return std::make_shared<RegisteredMasterSteps>(r.resolve<Shared::CommandHandlerFactory>());
    });
    // This factory takes no resolver, as the service is built without dependencies.
    container.registerFactory<StructureService>([] { return std::make_shared<CatalogKitStructureService>(); },
                                                sharedScope);
    container.registerFactory<SourceService>(
        [](Platform::Resolver& r) {
            // The reader cache, message queue and folder service are types that
            // ProcessCatalogMasterSaga resolves too, so a change to their registration affects
            // both the processing of masters and the closing of a source, which goes through this
            // service.
            return std::make_shared<CatalogKitSourceService>(
                r.resolve<StructureService>(), r.resolve<SourceProcessingRepository>(), r.resolve<CatalogReaderCache>(),
                r.resolve<SourceProcessingCache>(), r.resolve<MessageQueue::MessageQueue>(),
                r.resolve<FileSystemFolderIngestionService>());
        },
        sharedScope);

    container.registerFactory<ProcessCatalogMasterSaga>([](Platform::Resolver& r) {
        // The dependencies are filled in field by field, so a field added to the struct but
        // forgotten here compiles without an error; add the lookup together with the field.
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
        // A missing cache service is accepted: the handler checks the pointer and then publishes
        // the batch without a cache update.
        return std::make_shared<EndOfBatchCatalogMasterCommandHandler>(r.resolve<MessageQueue::MessageQueue>(),
                                                                       r.resolveOptional<DirectSourceCacheService>());
    });
    container.registerFactory<EndOfSourceIngestionCommandHandler>([](Platform::Resolver& r) {
        // The cache may be absent, but SourceService is required here although the handler itself
        // tolerates null, so that closing a source includes its onFinishIngestion step.
        return std::make_shared<EndOfSourceIngestionCommandHandler>(r.resolveOptional<DirectSourceCacheService>(),
                                                                    r.resolve<SourceService>());
    });
    // Only where the media module gives the proxies' places.
    container.registerFactory<CreateVideoProxyCommandHandler>([](Platform::Resolver& r) {
        CreateVideoProxyCommandHandler::Services s;
        s.logger = sourceIngestionLogger();
        // Resolved once and used twice, so that a fallback proxy service and the handler work with
        // the same URL manager.
        auto urls = r.resolve<MediaIO::VideoThumbnailUrlManager>();
        s.proxyService = r.resolveOptional<MediaIO::ProxyService>();
        // A registered proxy service takes precedence; the fallback is built for this handler
        // alone and is not entered in the container.
        if (!s.proxyService)
            s.proxyService = std::make_shared<MediaIO::ProxyService>(urls);
        s.videoUrlManager = urls;
        s.config = r.resolve<SourceIngestionModuleConfig>();
        s.sourceConfigService = r.resolve<Persistence::SourceConfigurationService>();
        return std::make_shared<CreateVideoProxyCommandHandler>(std::move(s));
    });
    container.registerFactory<CreateSourceVideoProxiesSaga>([](Platform::Resolver& r) {
        // The saga is given the handler factory instead of a built CreateVideoProxyCommandHandler,
        // plus the same MasterRepository registration that backs the MasterStore.
        return std::make_shared<CreateSourceVideoProxiesSaga>(r.resolve<Shared::CommandHandlerFactory>(),
                                                              r.resolve<MasterRepository>());
    });
}

// The five handler types named here are ones that registerIngestionServices has factories for, so
// a new queue-driven handler of this kind belongs in both functions. The catalog sync handlers go
// into the same registry through the last call, which lets the caller register both groups at
// once.
void registerIngestionQueueHandlers(Shared::CommandHandlerRegistry& registry) {
    registry.registerHandler<ProcessCatalogMasterSaga>();
    registry.registerHandler<EndOfBatchCatalogMasterCommandHandler>();
    registry.registerHandler<EndOfSourceIngestionCommandHandler>();
    registry.registerHandlerTypes<CreateVideoProxyCommandHandler, CreateSourceVideoProxiesSaga>();
    registerCatalogSyncQueueHandlers(registry);
}

} // namespace SourceIngestion
