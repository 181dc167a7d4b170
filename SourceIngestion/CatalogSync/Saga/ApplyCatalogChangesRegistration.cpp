/*
 * Wires the saga and the real-time monitoring service into the container. The container builds a
 * saga from its services whenever one is asked for, and the monitoring service gets its links to
 * the pipeline as a set of callbacks. A batch travels from the service through applyBatch to a
 * freshly made saga, whose result event is translated into a RealTimeBatchOutcome. The callbacks
 * hold the handler factory and the scheduler weakly and check on each call that they still exist.
 */
#include "SourceIngestion/CatalogSync/Saga/ApplyCatalogChangesRegistration.h"

#include "CorePersistence/Connection/GRDBConnection.h"
#include "Platform/Foundation/UUID.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "Shared/Worker/CommandHandlerRegistry.h"
#include "Shared/Worker/CommandScheduler.h"
#include "SourceIngestion/CatalogPartialProcessing/PartialProcessingMessages.h"
#include "SourceIngestion/CatalogProcessing/Domain/CatalogIngestionCommands.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceProcessingRepository.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceService.h"
#include "SourceIngestion/CatalogProcessing/Sagas/DirectSourceCacheService.h"
#include "SourceIngestion/CatalogSync/Application/AnnouncedWriteLedger.h"
#include "SourceIngestion/CatalogSync/Application/AnnouncedWriteReconciler.h"
#include "SourceIngestion/CatalogSync/Application/DeletionCommandHandlers.h"
#include "SourceIngestion/CatalogSync/Application/SourceNeedSyncStateService.h"
#include "SourceIngestion/CatalogSync/Application/SourceRealTimeSyncService.h"
#include "SourceIngestion/CatalogSync/Saga/ApplyCatalogChangesSaga.h"
#include "SourceIngestion/FileSystemFolders/FileSystemFoldersService.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"

namespace SourceIngestion {

namespace {

// The in-process run of the saga for one batch, as the monitoring service sees it.
RealTimeBatchOutcome applyWithSaga(const std::weak_ptr<Shared::CommandHandlerFactory>& weakFactory,
                                   const Persistence::Source& source, const Core::FSChangeSet& batch) {
    // If the factory is gone or cannot make the saga, this default-constructed outcome goes back
    // unchanged, with neither ok nor failed set here.
    RealTimeBatchOutcome outcome;
    auto factory = weakFactory.lock();
    if (!factory || !factory->canMake<ApplyCatalogChangesSaga>())
        return outcome;
    auto saga = factory->makeHandler<ApplyCatalogChangesSaga>();
    auto result = saga->execute(ApplyCatalogChangesCommand(source, batch.addedFiles, batch.deletedFiles,
                                                           batch.touchedFiles, batch.renamedFiles, batch.addedFolders,
                                                           batch.addedHierarchies, batch.deletedFolders,
                                                           batch.touchedFolders, batch.renamedFolders));
    // The saga turns its exceptions into a failure event, so a failed batch is recognised by its
    // result and needs no catch here.
    if (auto failure = result.failureEvent()) {
        outcome.kind = RealTimeBatchOutcome::Kind::failed;
        outcome.sourceName = failure->source.name;
        outcome.error = failure->error;
    } else {
        outcome.kind = RealTimeBatchOutcome::Kind::ok;
    }
    return outcome;
}

} // namespace

void registerApplyCatalogChanges(Platform::Container& container, const Platform::ObjectScopePtr& sharedScope) {
    container.registerFactory<ApplyCatalogChangesStore>([](Platform::Resolver& r) {
        return std::make_shared<ApplyCatalogChangesStore>(r.resolve<CorePersistence::GRDBConnection>("app"));
    });
    // Services fetched with resolve are required. The direct cache is optional, and the saga tests
    // it for null before use.
    container.registerFactory<ApplyCatalogChangesSaga>([](Platform::Resolver& r) {
        ApplyCatalogChangesDependencies d;
        d.logger = sourceIngestionLogger();
        d.commandHandlerFactory = r.resolve<Shared::CommandHandlerFactory>();
        d.commandScheduler = r.resolve<Shared::CommandScheduler>();
        d.store = r.resolve<ApplyCatalogChangesStore>();
        d.filesystemFoldersService = r.resolve<FileSystemFoldersService>();
        d.sourceProcessingRepository = r.resolve<SourceProcessingRepository>();
        d.directCacheService = r.resolveOptional<DirectSourceCacheService>();
        d.sourceService = r.resolve<SourceService>();
        // The two lookups share one try block: if the second throws, the first is dropped as well,
        // so a failed lookup does not leave the saga with a reconciler but no ledger.
        try {
            d.announcedWriteReconciler = r.resolveOptional<AnnouncedWriteReconciler>();
            d.announcedWriteLedger = r.resolveOptional<AnnouncedWriteLedger>();
        } catch (const std::exception&) {
            // Without the announced-write records every change is an outside one.
            d.announcedWriteReconciler.reset();
            d.announcedWriteLedger.reset();
        }
        std::weak_ptr<Shared::CommandHandlerFactory> factory = d.commandHandlerFactory;
        // Deletion reaches the saga as a plain function, so the saga needs to know neither the
        // handler class nor its result type. The strong reference to the factory lasts for one
        // call.
        d.deleteMasters = [factory](const DeleteMastersCommand& command) {
            auto handlers = factory.lock();
            if (!handlers)
                throw std::runtime_error("the command handler factory is gone");
            auto result = handlers->makeHandler<DeleteMastersCommandHandler>()->execute(command);
            // A failure event becomes an exception here, because the saga's deletion step expects
            // either a success event or a throw; its run then reports the text in its own failure
            // event.
            if (auto failure = result.failureEvent())
                throw Shared::CommandHandlerErrors::commandHasFailed(
                    std::make_shared<MastersDeletedFailureEvent>(*failure));
            return *result.successEvent();
        };
        return std::make_shared<ApplyCatalogChangesSaga>(std::move(d));
    });
    // Unlike the store and the saga above, which are registered without a scope, this service is
    // tied to sharedScope.
    container.registerFactory<SourceRealTimeSyncService>(
        [](Platform::Resolver& r) {
            return SourceRealTimeSyncService::make(r.resolve<SourceNeedSyncStateService>(),
                                                   r.resolve<Shared::CommandScheduler>(), sourceIngestionLogger(),
                                                   realTimeSyncActions(r));
        },
        sharedScope);
}

SourceRealTimeSyncService::Actions realTimeSyncActions(Platform::Resolver& r) {
    // Weak references keep the callbacks from prolonging the life of the factory and the
    // scheduler. A lost factory gives applyBatch a default outcome, while a lost scheduler makes
    // scheduleSync throw.
    std::weak_ptr<Shared::CommandHandlerFactory> factory = r.resolve<Shared::CommandHandlerFactory>();
    std::weak_ptr<Shared::CommandScheduler> weakScheduler = r.resolve<Shared::CommandScheduler>();
    SourceRealTimeSyncService::Actions actions;
    actions.applyBatch = [factory](const Persistence::Source& source, const Core::FSChangeSet& batch) {
        return applyWithSaga(factory, source, batch);
    };
    actions.scheduleSync = [weakScheduler](const Persistence::Source& source) {
        auto scheduler = weakScheduler.lock();
        if (!scheduler)
            throw std::runtime_error("the command scheduler is gone");
        // Each call gets a new uuid, so two syncs requested for the same source remain separate
        // commands. The source is named by its uuid and not passed along whole.
        scheduler->schedule(SyncCatalogCommand(Platform::UUID().uuidString(), source.internalUuid(),
                                               CatalogIncrementalTimeWindow::none));
    };
    // Taken from the types' own constants, so that a change to a qualified name reaches this list
    // without an edit here.
    actions.ingestionMessageNames = {std::string(ProcessCatalogCommand::qualifiedTypeName),
                                     std::string(SyncCatalogCommand::qualifiedTypeName),
                                     std::string(ProcessExistingSourceCommand::qualifiedTypeName),
                                     std::string(CheckIncrementalChangeCommand::qualifiedTypeName)};
    return actions;
}

void registerApplyCatalogChangesQueueHandlers(Shared::CommandHandlerRegistry& registry) {
    registry.registerHandler<ApplyCatalogChangesSaga>();
}

} // namespace SourceIngestion
