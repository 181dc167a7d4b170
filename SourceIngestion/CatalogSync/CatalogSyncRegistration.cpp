#include "SourceIngestion/CatalogSync/CatalogSyncRegistration.h"

#include "CorePersistence/Connection/GRDBConnection.h"
#include "MediaIO/Thumbnails/ThumbnailService.h"
#include "Persistence/Repositories/SyncRepositories.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "Shared/Worker/CommandHandlerRegistry.h"
#include "Shared/Worker/CommandScheduler.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceService.h"
#include "SourceIngestion/CatalogProcessing/Sagas/DirectSourceCacheService.h"
#include "SourceIngestion/CatalogSync/Application/AnnouncedWriteLedger.h"
#include "SourceIngestion/CatalogSync/Application/AnnouncedWriteReconciler.h"
#include "SourceIngestion/CatalogSync/Application/DeletionCommandHandlers.h"
#include "SourceIngestion/CatalogSync/Application/ExternalWriteDrainGate.h"
#include "SourceIngestion/CatalogSync/Application/ExternalWriteDrainHandler.h"
#include "SourceIngestion/CatalogSync/Application/FileBasedDeletionGuard.h"
#include "SourceIngestion/CatalogSync/Application/SourceNeedSyncStateService.h"
#include "SourceIngestion/CatalogSync/Application/SourceSyncExclusion.h"
#include "SourceIngestion/CatalogSync/Application/SourceSyncRepository.h"
#include "SourceIngestion/CatalogSync/Application/SourceSyncService.h"
#include "SourceIngestion/CatalogSync/Application/StaleSideCarRefresher.h"
#include "SourceIngestion/CatalogSync/Saga/ApplyCatalogChangesRegistration.h"
#include "SourceIngestion/CatalogSync/Saga/IncrementalChangeCheck.h"
#include "SourceIngestion/CatalogSync/Saga/ModifiedNodesSyncHandler.h"
#include "SourceIngestion/CatalogSync/Saga/SyncCatalogSaga.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderFactory.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"
#include "SourceIngestion/SourceIngestionModuleConfig.h"

namespace SourceIngestion {

namespace {
// Declared early so that registerCatalogSync can call it. Unnamed namespaces in one source file
// are the same namespace, so this is the function defined further down.
void registerSyncRoad(Platform::Container& container, const Platform::ObjectScopePtr& sharedScope);
}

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
    // If the lookup throws, the flag stays true and no no-op is registered. An announcer that is
    // registered but cannot be built right now is therefore not replaced.
    try {
        hasAnnouncer = container.resolveOptional<ExternalWriteAnnouncer>() != nullptr;
    } catch (...) {
    }
    if (!hasAnnouncer)
        container.registerFactory<ExternalWriteAnnouncer>(
            [] { return std::make_shared<NoExternalWriteAnnouncer>(); });
    container.registerFactory<ExternalWriteDrainGate>(
        [](Platform::Resolver& r) {
            // Looks the announcer up again when the gate is built, so one registered after the
            // probe above is still found. As the gate is shared, an announcer has to be registered
            // before the gate is first resolved to reach it.
            std::shared_ptr<ExternalWriteAnnouncer> announcer = r.resolveOptional<ExternalWriteAnnouncer>();
            if (!announcer)
                announcer = std::make_shared<NoExternalWriteAnnouncer>();
            return std::make_shared<ExternalWriteDrainGate>(announcer);
        },
        sharedScope);
    container.registerFactory<SourceSyncRepository>(
        [](Platform::Resolver& r) {
            return std::make_shared<SourceSyncRepository>(r.resolve<CorePersistence::GRDBConnection>("app"),
                                                          sourceIngestionLogger());
        },
        sharedScope);
    // Takes the gate from the shared scope, so each handler works with the same gate as the other
    // users of that scope. Unlike the gate's factory it asks for the announcer with resolve, and
    // so relies on one being registered; the no-op above serves when the application has none.
    container.registerFactory<DrainExternalWritesCommandHandler>([](Platform::Resolver& r) {
        return std::make_shared<DrainExternalWritesCommandHandler>(r.resolve<ExternalWriteAnnouncer>(),
                                                                   r.resolve<ExternalWriteDrainGate>());
    });
    container.registerFactory<StaleSideCarRefresher>(
        [](Platform::Resolver& r) { return StaleSideCarRefresher::resolve(r); });
    container.registerFactory<AnnouncedWriteReconciler>(
        [](Platform::Resolver& r) { return AnnouncedWriteReconciler::resolve(r); });
    // Registered under the interface, which is the type the ledger's factory asks for. Another
    // implementation can be put in here without touching the ledger.
    container.registerFactory<Persistence::AnnouncedWriteRepository>(
        [](Platform::Resolver& r) {
            return std::make_shared<Persistence::GRDBAnnouncedWriteRepository>(
                r.resolve<CorePersistence::GRDBConnection>("app"));
        },
        sharedScope);
    // The clock is passed as a function, so the ledger can ask for the current time whenever it
    // needs it instead of being fixed to the moment it was built.
    container.registerFactory<AnnouncedWriteLedger>([](Platform::Resolver& r) {
        return std::make_shared<RepositoryAnnouncedWriteLedger>(
            r.resolve<Persistence::AnnouncedWriteRepository>(),
            [] { return Platform::now(); }, sourceIngestionLogger());
    });
    registerSyncRoad(container, sharedScope);
}

namespace {

// Without the announced-write bookkeeping nothing is explained.
std::shared_ptr<AnnouncedWriteReconciler> optionalReconciler(Platform::Resolver& r) {
    // A missing registration gives null by itself; the catch does the same for a reconciler that
    // is registered but fails to build. Either way the incremental check and the saga can still be
    // created.
    try {
        return r.resolveOptional<AnnouncedWriteReconciler>();
    } catch (...) {
        return nullptr;
    }
}

// Adds the handlers, the saga and the services they work with. Some collaborators, such as
// SourceService and CatalogReaderCache, are not registered in this function and must be in the
// container by the time a handler is resolved.
void registerSyncRoad(Platform::Container& container, const Platform::ObjectScopePtr& sharedScope) {
    // Shared because the sagas have to meet in one object: with an exclusion each, what one saga
    // holds would be unseen by the next.
    container.registerFactory<SourceSyncExclusion>(
        [](Platform::Resolver&) { return std::make_shared<SourceSyncExclusion>(); }, sharedScope);
    container.registerFactory<FileBasedDeletionGuard>([](Platform::Resolver&) {
        return std::make_shared<FileBasedDeletionGuard>(sourceIngestionLogger());
    });
    // The direct cache service is optional, so the sync service can be handed a null pointer for
    // it.
    container.registerFactory<SourceSyncService>([](Platform::Resolver& r) {
        return std::make_shared<SourceSyncService>(r.resolve<SourceSyncRepository>(),
                                                   r.resolve<CatalogReaderFactory>(), sourceIngestionLogger(),
                                                   r.resolveOptional<DirectSourceCacheService>());
    });
    container.registerFactory<SyncModifiedNodesCommandHandler>([](Platform::Resolver& r) {
        return std::make_shared<SyncModifiedNodesCommandHandler>(r.resolve<SourceSyncRepository>(),
                                                                 r.resolve<SourceSyncService>(),
                                                                 r.resolve<CatalogReaderFactory>());
    });
    // Common to the five deletion handlers below. Each factory keeps its own copy of this lambda,
    // since the factories outlive this function, and calls it with its own resolver, so every
    // handler gets a freshly filled set of dependencies. The cache and thumbnail services may be
    // null in it; the repository and the deletion guard are asked for as required.
    auto deletion = [](Platform::Resolver& r) {
        DeletionHandlerDependencies d;
        d.sourceSyncRepository = r.resolve<SourceSyncRepository>();
        d.directCacheService = r.resolveOptional<DirectSourceCacheService>();
        d.deletionGuard = r.resolve<FileBasedDeletionGuard>();
        d.thumbnailService = r.resolveOptional<MediaIO::ThumbnailService>();
        return d;
    };
    container.registerFactory<DeleteMastersCommandHandler>([deletion](Platform::Resolver& r) {
        return std::make_shared<DeleteMastersCommandHandler>(deletion(r));
    });
    container.registerFactory<DeleteNodesCommandHandler>([deletion](Platform::Resolver& r) {
        return std::make_shared<DeleteNodesCommandHandler>(deletion(r));
    });
    container.registerFactory<DeleteRepresentationsCommandHandler>([deletion](Platform::Resolver& r) {
        return std::make_shared<DeleteRepresentationsCommandHandler>(deletion(r));
    });
    container.registerFactory<DeleteFileSystemFoldersCommandHandler>([deletion](Platform::Resolver& r) {
        return std::make_shared<DeleteFileSystemFoldersCommandHandler>(deletion(r));
    });
    container.registerFactory<RemoveFilesOfVersionsNotRecreatedCommandHandler>(
        [deletion](Platform::Resolver& r) {
            return std::make_shared<RemoveFilesOfVersionsNotRecreatedCommandHandler>(deletion(r));
        });
    container.registerFactory<CheckIncrementalChangeCommandHandler>([](Platform::Resolver& r) {
        IncrementalChangeCheckDependencies d;
        d.logger = sourceIngestionLogger();
        d.catalogReaderFactory = r.resolve<CatalogReaderFactory>();
        d.catalogReaderCache = r.resolve<CatalogReaderCache>();
        d.sourceService = r.resolve<SourceService>();
        d.sourceSyncService = r.resolve<SourceSyncService>();
        d.sourceSyncRepository = r.resolve<SourceSyncRepository>();
        // This and the reconciler below may be null; the other collaborators here are asked for as
        // required.
        d.sourceNeedSyncStateService = r.resolveOptional<SourceNeedSyncStateService>();
        d.announcedWriteReconciler = optionalReconciler(r);
        return std::make_shared<CheckIncrementalChangeCommandHandler>(std::move(d));
    });
    container.registerFactory<SyncCatalogSaga>([](Platform::Resolver& r) {
        SyncCatalogSagaDependencies d;
        d.logger = sourceIngestionLogger();
        d.sourceService = r.resolve<SourceService>();
        d.sourceSyncRepository = r.resolve<SourceSyncRepository>();
        d.sourceSyncService = r.resolve<SourceSyncService>();
        d.catalogReaderCache = r.resolve<CatalogReaderCache>();
        d.catalogReaderFactory = r.resolve<CatalogReaderFactory>();
        d.commandHandlerFactory = r.resolve<Shared::CommandHandlerFactory>();
        d.commandScheduler = r.resolve<Shared::CommandScheduler>();
        d.exclusion = r.resolve<SourceSyncExclusion>();
        // The function is set only when there is a reconciler; otherwise the field keeps its
        // default value. The lambda holds the shared pointer by value, which keeps the reconciler
        // alive as long as the saga can call it.
        if (auto reconciler = optionalReconciler(r))
            d.explainedMasters = [reconciler](const Persistence::Source& source, CatalogReader& reader,
                                              const std::set<std::string>& among,
                                              const CatalogSyncAggregate& from) {
                // Rebuilt as a plain optional for the reconciler. The aggregate's fingerprint is
                // dereferenced only when there is one, and otherwise the reconciler gets an empty
                // value.
                std::optional<CatalogKit::CatalogQuickFingerprint> fingerprint;
                if (from.fingerprint)
                    fingerprint = *from.fingerprint;
                try {
                    return reconciler->explainedMasters(source, reader, among, from.startDate, fingerprint);
                } catch (...) {
                    // An empty set means no master is explained. A failure in the announced-write
                    // check thus costs only the explanation and does not reach the saga as an
                    // exception.
                    return std::set<std::string>{};
                }
            };
        return std::make_shared<SyncCatalogSaga>(std::move(d));
    });
    registerApplyCatalogChanges(container, sharedScope);
}

} // namespace

// Only handler types are given here. The types named directly have their factories in the
// functions above, so keep the two lists in step when adding or removing one. The handlers that
// delete masters, nodes and representations have factories too but are not named directly here.
void registerCatalogSyncQueueHandlers(Shared::CommandHandlerRegistry& registry) {
    registry.registerHandler<DrainExternalWritesCommandHandler>();
    registerApplyCatalogChangesQueueHandlers(registry);
    registry.registerHandler<SyncCatalogSaga>();
    registry.registerHandler<SyncModifiedNodesCommandHandler>();
    registry.registerHandler<CheckIncrementalChangeCommandHandler>();
    registry.registerHandler<DeleteFileSystemFoldersCommandHandler>();
    registry.registerHandler<RemoveFilesOfVersionsNotRecreatedCommandHandler>();
}

} // namespace SourceIngestion
