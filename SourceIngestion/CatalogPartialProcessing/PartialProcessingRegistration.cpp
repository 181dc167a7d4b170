/*
 * Wires the re-processing pass together: container factories build the saga that starts a pass and
 * the handler that ends it, and a second function makes both known to the queue. Dependencies are
 * resolved inside the factories, so they need to be registered by the time a saga or handler is
 * built, not before this code runs. Both objects change a source's status through the same small
 * writer over the "app" connection, so neither handles SQL for it.
 */
#include "SourceIngestion/CatalogPartialProcessing/PartialProcessingRegistration.h"

#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/RecordLayer.h"
#include "MessageQueue/Queue/MessageQueue.h"
#include "Platform/DI/Container.h"
#include "Platform/Log/Logger.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "Shared/Worker/CommandHandlerRegistry.h"
#include "Shared/Worker/CommandScheduler.h"
#include "SourceIngestion/CatalogPartialProcessing/Sagas/ExistingSourceDeletions.h"
#include "SourceIngestion/CatalogSync/Application/AnnouncedWriteReconciler.h"
#include "SourceIngestion/CatalogPartialProcessing/Sagas/ProcessEndOfExistingSourceCommandHandler.h"
#include "SourceIngestion/CatalogPartialProcessing/Sagas/ProcessExistingSourceSaga.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/FileSystemFolderIngestionService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceService.h"
#include "SourceIngestion/CatalogProcessing/Sagas/DirectSourceCacheService.h"
#include "SourceIngestion/Shared/Infrastructure/ExistingSourceRepository.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"

namespace SourceIngestion {

// The status is stored as the enum's number, so renumbering SourceStatus would change the meaning
// of existing rows. A uuid that matches no row updates nothing and raises no error.
void writeSourceStatus(CorePersistence::GRDBConnection& app, const std::string& sourceUuid,
                       Persistence::SourceStatus status) {
    // The closure captures the arguments by reference, which relies on write running it before
    // returning.
    app.dbPool().write([&](CorePersistence::Database& db) {
        db.execute("UPDATE \"source\" SET \"status\" = ? WHERE \"internalUuid\" = ?",
                   CorePersistence::arguments(static_cast<std::int64_t>(status), sourceUuid));
    });
}

namespace {

// The returned function holds its own shared_ptr, so the connection lives at least as long as the
// saga or handler that keeps the writer.
std::function<void(const std::string&, Persistence::SourceStatus)>
statusWriter(std::shared_ptr<CorePersistence::GRDBConnection> app) {
    return [app](const std::string& uuid, Persistence::SourceStatus status) { writeSourceStatus(*app, uuid, status); };
}

} // namespace

void registerPartialProcessing(Platform::Container& container) {
    // Registered under the interface type; the end-of-pass factory below asks for it by that type.
    container.registerFactory<ExistingSourceDeletions>([](Platform::Resolver& r) {
        return std::make_shared<HandlerExistingSourceDeletions>(r.resolve<Shared::CommandHandlerFactory>());
    });
    // The saga itself receives only its steps and a logger. What touches handlers, scheduler,
    // repository and database goes into the steps object, so a new dependency of a step belongs in
    // d.
    container.registerFactory<ProcessExistingSourceSaga>([](Platform::Resolver& r) {
        HandlerExistingSourcePassStepsDependencies d;
        d.commandHandlerFactory = r.resolve<Shared::CommandHandlerFactory>();
        d.commandScheduler = r.resolve<Shared::CommandScheduler>();
        d.sourceService = r.resolve<SourceService>();
        d.existingSourceRepository = r.resolve<ExistingSourceRepository>();
        d.writeSourceStatus = statusWriter(r.resolve<CorePersistence::GRDBConnection>("app"));
        return std::make_shared<ProcessExistingSourceSaga>(
            std::make_shared<HandlerExistingSourcePassSteps>(std::move(d)), sourceIngestionLogger());
    });
    container.registerFactory<ProcessEndOfExistingSourceCommandHandler>([](Platform::Resolver& r) {
        ProcessEndOfExistingSourceDependencies d;
        // Set first because the catch block below already logs through it.
        d.logger = sourceIngestionLogger();
        d.sourceService = r.resolve<SourceService>();
        // Resolved as optional, so the handler can be built without it and must cope with an empty
        // pointer; the same holds for directCacheService.
        d.deletions = r.resolveOptional<ExistingSourceDeletions>();
        d.messageQueue = r.resolve<MessageQueue::MessageQueue>();
        d.existingSourceRepository = r.resolve<ExistingSourceRepository>();
        d.writeSourceStatus = statusWriter(r.resolve<CorePersistence::GRDBConnection>("app"));
        d.directCacheService = r.resolveOptional<DirectSourceCacheService>();
        // Bookkeeping only: where the reconciler's stores are not set up, the
        // pass records no sidecar reads.
        std::shared_ptr<AnnouncedWriteReconciler> reconciler;
        // Building the reconciler can throw as well as yield nothing. Both end with an empty
        // pointer here, so the end-of-pass handler is still created; without the catch, a pass
        // could not be closed for want of mere bookkeeping.
        try {
            reconciler = r.resolveOptional<AnnouncedWriteReconciler>();
        } catch (const std::exception& e) {
            d.logger->logMessage(Platform::LogLevel::warning,
                                 std::string("[ProcessExistingSourceSaga] sidecar reads are not recorded: ") + e.what());
        }
        // Without a reconciler the callback stays empty, and calling an empty std::function
        // throws, so its user has to test it first. When set, the closure shares ownership of the
        // reconciler.
        if (reconciler)
            d.recordSideCarsRead = [reconciler](const std::vector<std::string>& paths, const Persistence::Source& in) {
                reconciler->recordRead(paths, in);
            };
        d.fileSystemFolderIngestionService = r.resolve<FileSystemFolderIngestionService>();
        return std::make_shared<ProcessEndOfExistingSourceCommandHandler>(std::move(d));
    });
}

// These are the two command consumers given factories above; a further one for the pass needs an
// entry in both functions. ExistingSourceDeletions is absent because it is only a dependency of
// the end-of-pass handler.
void registerPartialProcessingQueueHandlers(Shared::CommandHandlerRegistry& registry) {
    registry.registerHandler<ProcessExistingSourceSaga>();
    registry.registerHandler<ProcessEndOfExistingSourceCommandHandler>();
}

} // namespace SourceIngestion
