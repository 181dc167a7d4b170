/*
 * Computes node, keyword, face and date structures for the versions already stored for one master,
 * pairing each with its counterpart in the catalog. execute runs the full path: prepare gathers
 * the catalog and cached inputs, structuresOf computes in memory, the repository saves, and finish
 * caches what was saved. A caller with its own write can run the same steps in that order, ending
 * in finish after the write or in fail instead. Both endings go through publishOutcome, the one
 * place that announces a result.
 */
#include "SourceIngestion/CatalogProcessing/CommandHandlers/UpdateVersionStructureCommandHandler.h"

#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/MasterWriting.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/FileSystemFolderIngestionService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/StructureService.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"

namespace SourceIngestion {

namespace {

// Each failure event of this handler is built here, so they carry the same identifiers from the
// command and differ only in the text.
StructureOfVersionUpdatedFailedEvent structureFailure(const UpdateVersionsStructCommand& command,
                                                      const std::string& text) {
    return StructureOfVersionUpdatedFailedEvent(command.catalogUrl, command.sourceUuid, command.catalogMasterId, text);
}

} // namespace

UpdateVersionStructureCommandHandler::Result
UpdateVersionStructureCommandHandler::execute(const UpdateVersionsStructCommand& command) {
    // Declared outside the try so that finish can run after it: a publishing error then leaves
    // execute instead of being caught below and announced again through fail.
    std::vector<StructureOfVersionAggregate> saved;
    try {
        auto prepared = prepare(command);
        // Read from the database only on a miss; what another step cached
        // meanwhile wins over what was read.
        auto& cache = *services_.sourceProcessingCache;
        // The cache lookup uses the uuid held by the source aggregate, not the command's
        // sourceUuid, which served to find that aggregate.
        const auto& ownSource = prepared.sourceAggregate.source.internalUuid();
        MasterAggregate masterAggregate;
        std::vector<VersionAggregate> versionAggregates;
        if (auto cached = cache.getMasterWithVersions(ownSource, command.masterUuid)) {
            masterAggregate = std::move(cached->first);
            versionAggregates = std::move(cached->second);
        } else {
            auto stored = services_.masterRepository->getMasterAggregate(command.masterUuid);
            auto storedVersions = services_.masterRepository->getVersionAggregates(command.masterUuid);
            // Checked before anything is cached, so an unknown master adds no entry. A master with
            // an empty version list passes and simply yields no structures.
            if (!stored)
                throw HandlerError::withText("cannotFindVersionAggregateForMaster", "withUuid", command.masterUuid);
            masterAggregate = std::move(*stored);
            versionAggregates = std::move(storedVersions);
            // Master and versions are replaced together, so both come from the same cached entry.
            if (auto held = cache.storeMasterAggregateIfAbsent(masterAggregate, versionAggregates)) {
                masterAggregate = std::move(held->first);
                versionAggregates = std::move(held->second);
            }
        }
        auto computed = structuresOf(prepared, masterAggregate.master.internalUuid, versionAggregates);
        // All versions have been computed by now, so one that fails keeps the whole master from
        // being saved. What save returns, not what was computed, goes on to the cache and the
        // event.
        saved = services_.masterRepository->save(computed, command.sourceUuid);
    } catch (...) {
        return fail(command, std::current_exception());
    }
    return finish(command, saved);
}

UpdateVersionStructureCommandHandler::Prepared
UpdateVersionStructureCommandHandler::prepare(const UpdateVersionsStructCommand& command) {
    auto reader = services_.catalogReaderCache->catalogReader(command.catalogUrl);
    if (!reader)
        throw HandlerError::withURL("noCachedCatalogHelper", "at", command.catalogUrl);
    auto& cache = *services_.sourceProcessingCache;
    // A miss on either aggregate ends the command; there is no fallback to the repository as there
    // is for the master in execute.
    auto sourceAggregate = cache.getSourceAggregate(command.sourceUuid);
    if (!sourceAggregate)
        throw HandlerError::withText("cannotFetchSourceAggregate", "withUuid", command.sourceUuid);
    auto structures = cache.getSourceStructuresAggregate(command.sourceUuid);
    if (!structures)
        throw HandlerError::withText("cannotFetchSourceAggregate", "withUuid", command.sourceUuid);
    auto [master, versions] = catalogMasterAndVersions(*reader, command.catalogMasterId);
    // The reader's copy goes; the handler keeps the master and versions it holds.
    reader->releaseMaster(command.catalogMasterId);

    if (auto path = master->masterPath()) {
        // Applies to a master with a path that belongs to a Capture One session or whose file is a
        // reference. Nothing later here undoes it, so a command that fails afterwards may still
        // have added the folder.
        if (sourceAggregate->source.type == Persistence::SourceType::CaptureOneSession || master->fileIsReference())
            services_.fileSystemFolderIngestionService->helper(command.sourceUuid)->addFolder(*path, true);
    }
    return Prepared{std::move(reader), std::move(*sourceAggregate), std::move(*structures), std::move(master),
                    std::move(versions)};
}

std::vector<StructureOfVersionAggregate>
UpdateVersionStructureCommandHandler::structuresOf(const Prepared& prepared, const std::string& masterUuid,
                                                   const std::vector<VersionAggregate>& versions) {
    std::vector<StructureOfVersionAggregate> computed;
    // The stored versions drive the loop, each matched by its externalId against the catalog uuid.
    // With A and B stored and A, B and C in the catalog, two structures result and C is passed
    // over; with only A in the catalog, B throws and the structure of A is dropped too.
    for (const auto& version : versions) {
        StructureOfVersionAggregate structure;
        structure.versionId = version.version.id;
        structure.versionUuid = version.version.internalUuid;
        structure.masterUuid = masterUuid;
        structure.sourceUuid = prepared.sourceAggregate.source.internalUuid();
        std::shared_ptr<const CatalogKit::VersionMediaDefinition> catalogVersion;
        for (const auto& candidate : prepared.versions)
            if (candidate->uuid() == version.version.externalId) {
                catalogVersion = candidate;
                break;
            }
        if (!catalogVersion)
            throw HandlerError::withText("cannotGetCatalogVersion", "withCatalogId", version.version.externalId);
        structure.representationDates = Persistence::RepresentationDates::make(version.version);
        structure.nodes =
            services_.structureService->nodes(*prepared.master, *catalogVersion, *prepared.reader, prepared.structures);
        structure.keywords = services_.structureService->keywords(*catalogVersion, *prepared.reader, prepared.structures);
        structure.representationFaces = services_.structureService->representationFaces(
            *prepared.master, *catalogVersion, *prepared.reader, prepared.structures);
        computed.push_back(std::move(structure));
    }
    return computed;
}

UpdateVersionStructureCommandHandler::Result
UpdateVersionStructureCommandHandler::finish(const UpdateVersionsStructCommand& command,
                                             const std::vector<StructureOfVersionAggregate>& saved) {
    std::optional<Result> result;
    try {
        // The rows are already written when this runs, so an exception while caching or building
        // the event turns the outcome into a failure without taking them back.
        for (const auto& structure : saved)
            services_.sourceProcessingCache->storeStructureOfVersion(structure);
        StructureOfVersionUpdatedSuccessEvent event;
        event.catalogUrl = command.catalogUrl;
        event.sourceUuid = command.sourceUuid;
        event.catalogMasterId = command.catalogMasterId;
        event.masterUuid = command.masterUuid;
        // The database id is optional, so the two lists need not line up by index: three saved
        // structures of which one has no id give three uuids and two ids.
        for (const auto& structure : saved) {
            event.versionUuid.push_back(structure.versionUuid);
            if (structure.versionId)
                event.versionId.push_back(*structure.versionId);
        }
        result = Result::success(std::move(event));
    } catch (...) {
        result = Result::failure(structureFailure(command, errorText(std::current_exception())));
    }
    return publishOutcome(command, std::move(*result));
}

UpdateVersionStructureCommandHandler::Result
UpdateVersionStructureCommandHandler::fail(const UpdateVersionsStructCommand& command, const std::exception_ptr& error) {
    return publishOutcome(command, Result::failure(structureFailure(command, errorText(error))));
}

UpdateVersionStructureCommandHandler::Result
UpdateVersionStructureCommandHandler::publishOutcome(const UpdateVersionsStructCommand& command, Result result) {
    // Without a delegate the outcome goes back to the caller unannounced.
    if (!eventPublisherDelegate)
        return result;
    if (result.isSuccess()) {
        try {
            eventPublisherDelegate->publish(*result.successEvent());
            return result;
        } catch (...) {
            // The success could not be announced, so the outcome becomes a failure and control
            // falls through to the publish below, which no try surrounds.
            result = Result::failure(structureFailure(command, errorText(std::current_exception())));
        }
    }
    // A failure that cannot be published either reaches the caller as the error.
    eventPublisherDelegate->publish(*result.failureEvent());
    return result;
}

} // namespace SourceIngestion
