/*
 * Carries out deletions by building a catalog sync command, running it on a handler the factory
 * makes for that one call, and turning a reported failure into an exception, with nothing but the
 * factory kept between calls.
 */
#include "SourceIngestion/CatalogPartialProcessing/Sagas/ExistingSourceDeletions.h"

#include "Persistence/Models/App/Source/Source.h"
#include "Shared/CQRS/HandlerFactories.h"
#include "SourceIngestion/CatalogSync/Application/DeletionCommandHandlers.h"

namespace SourceIngestion {

HandlerExistingSourceDeletions::HandlerExistingSourceDeletions(
    std::shared_ptr<Shared::CommandHandlerFactory> commandHandlerFactory)
    : commandHandlerFactory_(std::move(commandHandlerFactory)) {}

void HandlerExistingSourceDeletions::deleteMasters(const std::string& sourceUuid,
                                                   const std::set<std::string>& mastersExternalIds) {
    commandHandlerFactory_->makeHandler<DeleteMastersCommandHandler>()
        ->execute(DeleteMastersCommand(sourceUuid, mastersExternalIds))
        .successEventOrThrow();
}

void HandlerExistingSourceDeletions::deleteRepresentations(const std::string& sourceUuid,
                                                           const std::set<std::string>& representationsExternalIds) {
    // The command states deletedFromCatalog as its reason, so this call fits only versions that
    // the catalog no longer lists.
    commandHandlerFactory_->makeHandler<DeleteRepresentationsCommandHandler>()
        ->execute(DeleteRepresentationsCommand(sourceUuid, representationsExternalIds,
                                               DeleteRepresentationsCommand::Reason::deletedFromCatalog))
        .successEventOrThrow();
}

std::vector<std::int64_t> HandlerExistingSourceDeletions::deleteFileSystemFolders(
    const Persistence::Source& source, const std::vector<std::int64_t>& folderIds, const std::string& sessionUuid) {
    // The ids are taken from the success event, so the answer can be shorter than folderIds;
    // callers should go by it and not by what they asked for.
    return commandHandlerFactory_->makeHandler<DeleteFileSystemFoldersCommandHandler>()
        ->execute(DeleteFileSystemFoldersCommand(source, sessionUuid, folderIds))
        .successEventOrThrow()
        .deletedfileSystemFolderIds;
}

} // namespace SourceIngestion
