#include "SourceIngestion/CatalogSync/CatalogSyncRegistration.h"

#include "CorePersistence/Connection/GRDBConnection.h"
#include "Persistence/Repositories/SyncRepositories.h"
#include "Shared/Worker/CommandHandlerRegistry.h"
#include "SourceIngestion/CatalogSync/Application/AnnouncedWriteLedger.h"
#include "SourceIngestion/CatalogSync/Application/AnnouncedWriteReconciler.h"
#include "SourceIngestion/CatalogSync/Application/ExternalWriteDrainGate.h"
#include "SourceIngestion/CatalogSync/Application/ExternalWriteDrainHandler.h"
#include "SourceIngestion/CatalogSync/Application/SourceNeedSyncStateService.h"
#include "SourceIngestion/CatalogSync/Application/SourceSyncRepository.h"
#include "SourceIngestion/CatalogSync/Application/StaleSideCarRefresher.h"
#include "SourceIngestion/CatalogSync/Saga/ApplyCatalogChangesRegistration.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"
#include "SourceIngestion/SourceIngestionModuleConfig.h"

namespace SourceIngestion {

void registerCatalogSync(Platform::Container& container, const Platform::ObjectScopePtr& sharedScope) {
    container.registerFactory<SourceNeedSyncStateService>(
        [](Platform::Resolver& r) {
            return std::make_shared<SourceNeedSyncStateService>(sourceIngestionLogger(),
                                                                r.resolve<SourceIngestionModuleConfig>());
        },
        sharedScope);
    // The no-op announcer, unless the application registered its own first;
    // one registered later replaces it.
    bool hasAnnouncer = true;
    try {
        hasAnnouncer = container.resolveOptional<ExternalWriteAnnouncer>() != nullptr;
    } catch (...) {
    }
    if (!hasAnnouncer)
        container.registerFactory<ExternalWriteAnnouncer>([] { return std::make_shared<NoExternalWriteAnnouncer>(); });
    container.registerFactory<ExternalWriteDrainGate>(
        [](Platform::Resolver& r) {
            std::shared_ptr<ExternalWriteAnnouncer> announcer = r.resolveOptional<ExternalWriteAnnouncer>();
            if (!announcer)
                announcer = std::make_shared<NoExternalWriteAnnouncer>();
            return std::make_shared<ExternalWriteDrainGate>(announcer);
        },
        sharedScope);
    container.registerFactory<SourceSyncRepository>(
        [](Platform::Resolver& r) {
            return std::make_shared<SourceSyncRepository>(r.resolve<CorePersistence::GRDBConnection>("app"));
        },
        sharedScope);
    container.registerFactory<DrainExternalWritesCommandHandler>([](Platform::Resolver& r) {
        return std::make_shared<DrainExternalWritesCommandHandler>(r.resolve<ExternalWriteAnnouncer>(),
                                                                   r.resolve<ExternalWriteDrainGate>());
    });
    container.registerFactory<StaleSideCarRefresher>(
        [](Platform::Resolver& r) { return StaleSideCarRefresher::resolve(r); });
    container.registerFactory<AnnouncedWriteReconciler>(
        [](Platform::Resolver& r) { return AnnouncedWriteReconciler::resolve(r); });
    container.registerFactory<AnnouncedWriteLedger>([](Platform::Resolver& r) {
        return std::make_shared<RepositoryAnnouncedWriteLedger>(
            r.resolve<Persistence::AnnouncedWriteRepository>(), [] { return std::chrono::system_clock::now(); },
            sourceIngestionLogger());
    });
    registerApplyCatalogChanges(container, sharedScope);
}

void registerCatalogSyncQueueHandlers(Shared::CommandHandlerRegistry& registry) {
    registry.registerHandler<DrainExternalWritesCommandHandler>();
    registerApplyCatalogChangesQueueHandlers(registry);
}

} // namespace SourceIngestion
