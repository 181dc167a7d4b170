/*
 * Turns one master of an already loaded catalog into stored rows and a published outcome, in three
 * stages: build, write, announce. Building reads the reader cache and the source's entry in the
 * processing cache, so both must be filled before a command arrives. The write returns the
 * aggregates as saved, and these feed the cache, the analyses and the event. Writing the
 * structures along with the master adds a callback inside the same save, and the code then keeps
 * track of which side failed so that just that side is reported.
 */
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateMasterCommandHandler.h"

#include <set>

#include "Platform/Log/Logger.h"
#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"
#include "SourceIngestion/CatalogProcessing/Application/ZelmoAnalysisIngestion.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/MasterWriting.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/UpdateVersionStructureCommandHandler.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"

namespace SourceIngestion {

namespace {

// The one place that shapes a failure event. It serves errors of the work itself and is also
// handed to publishResult, so that a failure arising there has the same shape.
MasterCreationFailedEvent creationFailure(const CreateMasterCommand& command, const std::string& text) {
    return MasterCreationFailedEvent(command.catalogUrl, command.sourceUuid, command.catalogMasterId, text);
}

} // namespace

CreateMasterCommandHandler::Result CreateMasterCommandHandler::execute(const CreateMasterCommand& command) {
    // Declared outside the try because finish runs after it. The catch returns, so both hold a
    // value once that point is reached.
    std::optional<Prepared> prepared;
    std::optional<SavedMaster> saved;
    try {
        prepared = prepare(command);
        saved = services_.masterRepository->save(prepared->masterAggregate, prepared->versionsAggregates);
    } catch (...) {
        return fail(command, std::current_exception());
    }
    // Kept outside the try: finish publishes its own outcome, and a second one from the catch
    // above would break the rule of one outcome per master.
    return finish(command, *prepared, std::move(*saved));
}

MasterWithStructuresOutcome
CreateMasterCommandHandler::executeWithStructures(const CreateMasterCommand& command,
                                                  UpdateVersionStructureCommandHandler& structures,
                                                  const AfterMasterCreation& afterCreation) {
    MasterWithStructuresOutcome outcome;
    std::optional<Prepared> prepared;
    try {
        prepared = prepare(command);
    } catch (...) {
        outcome.creation = fail(command, std::current_exception());
        return outcome;
    }
    // Set before the write, so it stays filled when the write fails. A uuid here does not mean
    // that the master is stored.
    outcome.masterUuid = prepared->masterAggregate.master.internalUuid;
    // The set drops duplicates and sorts: versions b, a, b give the command a, b.
    std::set<std::string> versionsUuids;
    for (const auto& version : prepared->versionsAggregates)
        versionsUuids.insert(version.version.internalUuid);
    const UpdateVersionsStructCommand structuresCommand(command.catalogUrl, command.catalogMasterId, command.sourceUuid,
                                                        *outcome.masterUuid,
                                                        std::vector<std::string>(versionsUuids.begin(), versionsUuids.end()));

    // Prepared before the transaction opens. A failure here leaves nothing to undo, and creation
    // stays empty because only the structure failure is announced.
    std::optional<UpdateVersionStructureCommandHandler::Prepared> structuresSource;
    try {
        structuresSource = structures.prepare(structuresCommand);
    } catch (...) {
        outcome.structures = structures.fail(structuresCommand, std::current_exception());
        return outcome;
    }
    // Errors of the callback and of the store arrive in the same catch below; this pointer tells
    // them apart.
    std::exception_ptr structuresError;
    std::optional<SavedMasterAndStructures> saved;
    try {
        saved = services_.masterRepository->save(
            prepared->masterAggregate, prepared->versionsAggregates, [&](const std::vector<VersionAggregate>& versions) {
                try {
                    return structures.structuresOf(*structuresSource, structuresCommand.masterUuid, versions);
                } catch (...) {
                    structuresError = std::current_exception();
                    // Rethrown so that the failure passes through save and the transaction is
                    // abandoned. Without it the master would be kept without its structures.
                    throw;
                }
            });
    } catch (...) {
        // A filled structuresError means the callback failed, and that original error is reported
        // even if save let out a different one. Otherwise the write itself failed and the creation
        // is to blame.
        if (structuresError)
            outcome.structures = structures.fail(structuresCommand, structuresError);
        else
            outcome.creation = fail(command, std::current_exception());
        return outcome;
    }
    // Moves only the master part out; saved->structures stays usable for the announcement further
    // down.
    outcome.creation = finish(command, *prepared, std::move(saved->master));
    auto created = outcome.creation->successEvent();
    // finish can report a failure even though the rows are written, for instance when caching
    // throws. The structures are then not announced, since no creation was announced before them.
    if (!created)
        return outcome;
    afterCreation(*created);
    outcome.structures = structures.finish(structuresCommand, saved->structures);
    return outcome;
}

CreateMasterCommandHandler::Prepared CreateMasterCommandHandler::prepare(const CreateMasterCommand& command) {
    // Only looks the reader up and never loads a catalog, so a URL that has not been loaded and
    // cached ends in an error.
    auto reader = services_.catalogReaderCache->catalogReader(command.catalogUrl);
    if (!reader)
        throw HandlerError::withURL("noCachedCatalogHelper", "at", command.catalogUrl);
    auto sourceAggregate = services_.sourceProcessingCache->getSourceAggregate(command.sourceUuid);
    if (!sourceAggregate)
        throw HandlerError::withText("cannotFetchSourceAggregate", "withUuid", command.sourceUuid);
    auto [master, versions] = catalogMasterAndVersions(*reader, command.catalogMasterId);

    // Must come before the versions, which take this aggregate as an argument.
    auto built = services_.masterService->createMasterAggregate(*reader, *master, *sourceAggregate);
    std::vector<VersionAggregate> builtVersions;
    builtVersions.reserve(versions.size());
    // Keeps builtVersions[i] the counterpart of versions[i]; finish relies on these positions to
    // match analyses with representations.
    for (const auto& version : versions)
        builtVersions.push_back(services_.masterService->createVersionAggregate(*master, *version, built, *sourceAggregate));
    return Prepared{std::move(*sourceAggregate), std::move(master), std::move(versions), std::move(built),
                    std::move(builtVersions)};
}

CreateMasterCommandHandler::Result CreateMasterCommandHandler::fail(const CreateMasterCommand& command,
                                                                    const std::exception_ptr& error) {
    auto makeFailure = [&](const std::string& text) { return creationFailure(command, text); };
    return publishResult(eventPublisherDelegate, Result::failure(makeFailure(errorText(error))), makeFailure);
}

CreateMasterCommandHandler::Result CreateMasterCommandHandler::finish(const CreateMasterCommand& command,
                                                                      const Prepared& prepared, SavedMaster saved) {
    auto makeFailure = [&](const std::string& text) { return creationFailure(command, text); };
    std::vector<std::string> renderSignatureChanged;
    std::optional<Result> result;
    try {
        // Caches the aggregates returned by the save, not the prepared ones, so that later steps
        // see what was really stored.
        services_.sourceProcessingCache->storeMasterAggregate(saved.masterAggregate, saved.versionsAggregates);

        std::vector<ZelmoAnalysisIngestion::Entry> analyses;
        // Pairs by position, so the save has to return the versions in the order it received them;
        // otherwise an analysis would be attached to another version's representation. The loop
        // ends with the shorter list: three saved and two prepared versions give two entries.
        for (std::size_t i = 0; i < saved.versionsAggregates.size() && i < prepared.versions.size(); ++i)
            analyses.push_back({saved.versionsAggregates[i].version.internalUuid, prepared.versions[i]});
        if (services_.zelmoAnalysisIngestion)
            services_.zelmoAnalysisIngestion->ingest(analyses);

        MasterCreationSucceededEvent event;
        event.catalogUrl = command.catalogUrl;
        event.sourceUuid = command.sourceUuid;
        event.catalogMasterId = command.catalogMasterId;
        event.masterUuid = saved.masterAggregate.master.internalUuid;
        event.mediaFileType = prepared.masterAggregate.master.mediaFileType;
        event.masterPath = prepared.master->masterPath();
        for (const auto& version : saved.versionsAggregates) {
            event.versionsUuids.insert(version.version.internalUuid);
            // The id is optional, so the two sets can differ in size: three versions of which one
            // has no id give three uuids and two ids.
            if (version.version.id)
                event.versionsIds.insert(*version.version.id);
        }
        // Reports a folder only if it was touched and has an id, because the folder info is keyed
        // by that id.
        for (const auto& folder : prepared.masterAggregate.updatedFolderAgregates)
            if (folder.isTouched && folder.id)
                event.updatedFolders.push_back(
                    FileSystemFolderInfo{*folder.id, folder.parentId, folder.name, prepared.sourceAggregate.source.id});
        renderSignatureChanged = std::move(saved.renderSignatureChangedVersionsUuids);
        result = Result::success(std::move(event));
    } catch (...) {
        result = Result::failure(makeFailure(errorText(std::current_exception())));
    }
    result = publishResult(eventPublisherDelegate, std::move(*result), makeFailure);
    // Sent only after a published success, so listeners do not hear of changed renders for a
    // master reported as failed.
    if (result->isSuccess() && !renderSignatureChanged.empty() && eventPublisherDelegate) {
        try {
            eventPublisherDelegate->publish(
                RepresentationRenderSignatureChangedEvent(command.sourceUuid, renderSignatureChanged));
        } catch (const std::exception& error) {
            // The master's success is already out: a second, contrary outcome would contradict it.
            sourceIngestionLogger()->logMessage(Platform::LogLevel::error,
                                                "[CreateMasterCommandHandler] cannot announce the changed renders of " +
                                                    command.catalogMasterId + ": " + error.what());
        }
    }
    return *result;
}

} // namespace SourceIngestion
