/*
 * Wires the propagation of trash deletions into the dependency container. The saga gets its
 * catalog work as two closures: one opens a loaded reader, the other runs the per-catalog handler.
 * Saga and handler have to share one reader cache, because the handler looks up there the reader
 * opened for the saga, and the saga releases it there afterwards.
 */
#include "SourceIngestion/CatalogDeletion/CatalogDeletionRegistration.h"

#include "CorePersistence/Connection/GRDBConnection.h"
#include "Platform/DI/Container.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "Shared/Worker/CommandHandlerRegistry.h"
#include "SourceIngestion/CatalogDeletion/CatalogDeletionRepository.h"
#include "SourceIngestion/CatalogDeletion/CommandHandler/CatalogDeletionCommandHandler.h"
#include "SourceIngestion/CatalogDeletion/Saga/CatalogDeletionSaga.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderFactory.h"

namespace SourceIngestion {

void registerCatalogDeletion(Platform::Container& container) {
    // No fast-search callback and no file check are passed, so clearTrashState stops after the
    // userData update and file checks go to the real file system.
    container.registerFactory<CatalogDeletionRepository>([](Platform::Resolver& r) {
        return std::make_shared<GRDBCatalogDeletionRepository>(r.resolve<CorePersistence::GRDBConnection>("app"),
                                                               r.resolve<CorePersistence::GRDBConnection>("userData"));
    });
    container.registerFactory<CatalogDeletionCommandHandler>([](Platform::Resolver& r) {
        return std::make_shared<CatalogDeletionCommandHandler>(r.resolve<CatalogReaderCache>());
    });
    container.registerFactory<CatalogDeletionSaga>([](Platform::Resolver& r) {
        CatalogDeletionSagaDependencies d;
        d.catalogReaderCache = r.resolve<CatalogReaderCache>();
        auto readers = r.resolve<CatalogReaderFactory>();
        // The automators look the media up in the reader: it must know them.
        d.obtainReader = [readers](const Persistence::Source& source, const std::vector<std::string>& masters) {
            // A reader that cannot load these masters throws here, which makes the saga count the
            // whole source as failed before anything is deleted.
            auto reader = readers->catalogReader(source);
            if (!reader->loadForMasterReading(masters))
                throw HandlerError::withURL("cannotLoadCatalog", "at", source.url);
            return reader;
        };
        // Held weakly, so the saga does not keep the handler factory alive; if the factory is gone
        // when a command comes, the command gets a failure result.
        std::weak_ptr<Shared::CommandHandlerFactory> factory = r.resolve<Shared::CommandHandlerFactory>();
        d.propagate = [factory](const PropagateCatalogDeletionCommand& command) {
            auto handlers = factory.lock();
            if (!handlers)
                return CatalogDeletionCommandHandler::Result::failure(CatalogDeletionPropagatedFailedEvent(
                    command.catalogUrl, command.sourceUuid, "no command handler factory"));
            return handlers->makeHandler<CatalogDeletionCommandHandler>()->execute(command);
        };
        d.catalogDeletionRepository = r.resolve<CatalogDeletionRepository>();
        return std::make_shared<CatalogDeletionSaga>(std::move(d));
    });
}

// Only the saga goes on the queue; it reaches the per-catalog handler by a direct call through
// propagate.
void registerCatalogDeletionQueueHandlers(Shared::CommandHandlerRegistry& registry) {
    registry.registerHandler<CatalogDeletionSaga>();
}

} // namespace SourceIngestion
