/*
 * Has changed files read again by queueing a processing command and blocking until that pass
 * reports its end. The session id ties the two together: it comes from the command and picks this
 * pass's event out of those of other passes. Success yields the uuids of what was modified, and
 * other endings are thrown as ingestionSessionFailed.
 */
#include "Platform/Foundation/UUID.h"
#include "Shared/DDD/EventPublisherDelegate.h"
#include "Shared/DDD/TypeNames.h"
#include "Shared/Worker/CommandScheduler.h"
#include "SourceIngestion/CatalogPartialProcessing/PartialProcessingMessages.h"
#include "SourceIngestion/CatalogSync/Saga/ApplyCatalogChangesSaga.h"

namespace SourceIngestion {

ReingestionResult ApplyCatalogChangesSaga::reingest(const Persistence::Source& source,
                                                    const std::vector<std::string>& paths, bool metadataOnly) {
    // metadataOnly changes just the mode; queueing and waiting are the same for both.
    auto mode = metadataOnly ? ProcessingMode::MasterPathsMetadataOnly(paths) : ProcessingMode::MasterPaths(paths);
    ProcessExistingSourceCommand command(Platform::UUID().uuidString(), source, std::move(mode), true);
    // Copied out so that the predicate can hold it by value.
    const std::string session = command.ingestionUuid();
    auto scheduler = d_.commandScheduler;
    // Listening starts before the command is queued: a quick pass cannot end unseen.
    auto event = eventPublisherDelegate->waitForMatchingEvent(
        d_.ingestionTimeOut,
        [session](const Shared::Event& e) {
            // Events of the same types from other sessions return false here, so a parallel pass
            // on another source does not end this wait.
            if (auto s = dynamic_cast<const ExistingSourceProcessedSuccess*>(&e))
                return s->sessionUuid == session;
            if (auto f = dynamic_cast<const ExistingSourceProcessedError*>(&e))
                return f->sessionUuid == session;
            if (auto f = dynamic_cast<const ExistingSourceScheduledFailed*>(&e))
                return f->sessionUuid == session;
            return false;
        },
        [&] { scheduler->schedule(command, session); }, Platform::CancellationToken());
    if (auto success = std::dynamic_pointer_cast<const ExistingSourceProcessedSuccess>(event))
        return {success->modifiedMastersUuids, success->modifiedVersionUuids, success->modifiedThumbnailsVersionUuids};
    if (auto failed = std::dynamic_pointer_cast<const ExistingSourceProcessedError>(event))
        throw Errors::ingestionSessionFailed(failed->error);
    if (auto failed = std::dynamic_pointer_cast<const ExistingSourceScheduledFailed>(event))
        throw Errors::ingestionSessionFailed(failed->error);
    // An event of another kind, or none, also counts as failure; without an event the text ends in
    // "none".
    throw Errors::ingestionSessionFailed("unexpected terminal event " +
                                         (event ? std::string(Shared::unqualifiedTypeName(event->eventTypeName())) : std::string("none")));
}

} // namespace SourceIngestion
