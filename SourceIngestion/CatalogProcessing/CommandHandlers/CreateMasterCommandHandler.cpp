#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateMasterCommandHandler.h"

#include "Platform/Log/Logger.h"
#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"
#include "SourceIngestion/CatalogProcessing/Application/ZelmoAnalysisIngestion.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/MasterWriting.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"

namespace SourceIngestion {

CreateMasterCommandHandler::Result CreateMasterCommandHandler::execute(const CreateMasterCommand& command) {
    auto makeFailure = [&](const std::string& text) {
        return MasterCreationFailedEvent(command.catalogUrl, command.sourceUuid, command.catalogMasterId, text);
    };
    std::vector<std::string> renderSignatureChanged;
    std::optional<Result> result;
    try {
        auto reader = services_.catalogReaderCache->catalogReader(command.catalogUrl);
        if (!reader)
            throw HandlerError::withURL("noCachedCatalogHelper", "at", command.catalogUrl);
        auto sourceAggregate = services_.sourceProcessingCache->getSourceAggregate(command.sourceUuid);
        if (!sourceAggregate)
            throw HandlerError::withText("cannotFetchSourceAggregate", "withUuid", command.sourceUuid);
        auto master = reader->cachedMaster(command.catalogMasterId);
        if (!master)
            throw HandlerError::withText("cannotLoadMaster", "withExternalId", command.catalogMasterId);
        auto versions = reader->getVersions(master);
        if (!versions)
            throw HandlerError::withText("cannotLoadVersions", "forMasterExternalId", command.catalogMasterId);

        auto built = services_.masterService->createMasterAggregate(*reader, *master, *sourceAggregate);
        std::vector<VersionAggregate> builtVersions;
        builtVersions.reserve(versions->size());
        for (const auto& version : *versions)
            builtVersions.push_back(
                services_.masterService->createVersionAggregate(*master, *version, built, *sourceAggregate));

        auto saved = services_.masterRepository->save(built, builtVersions);
        services_.sourceProcessingCache->storeMasterAggregate(saved.masterAggregate, saved.versionsAggregates);

        std::vector<ZelmoAnalysisIngestion::Entry> analyses;
        for (std::size_t i = 0; i < saved.versionsAggregates.size() && i < versions->size(); ++i)
            analyses.push_back({saved.versionsAggregates[i].version.internalUuid, (*versions)[i]});
        if (services_.zelmoAnalysisIngestion)
            services_.zelmoAnalysisIngestion->ingest(analyses);

        MasterCreationSucceededEvent event;
        event.catalogUrl = command.catalogUrl;
        event.sourceUuid = command.sourceUuid;
        event.catalogMasterId = command.catalogMasterId;
        event.masterUuid = saved.masterAggregate.master.internalUuid;
        event.mediaFileType = built.master.mediaFileType;
        event.masterPath = master->masterPath();
        for (const auto& version : saved.versionsAggregates) {
            event.versionsUuids.insert(version.version.internalUuid);
            if (version.version.id)
                event.versionsIds.insert(*version.version.id);
        }
        for (const auto& folder : built.updatedFolderAgregates)
            if (folder.isTouched && folder.id)
                event.updatedFolders.push_back(
                    FileSystemFolderInfo{*folder.id, folder.parentId, folder.name, sourceAggregate->source.id});
        renderSignatureChanged = std::move(saved.renderSignatureChangedVersionsUuids);
        result = Result::success(std::move(event));
    } catch (...) {
        result = Result::failure(makeFailure(errorText(std::current_exception())));
    }
    result = publishResult(eventPublisherDelegate, std::move(*result), makeFailure);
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
