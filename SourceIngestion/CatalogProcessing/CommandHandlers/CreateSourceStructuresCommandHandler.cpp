/*
 * Runs one ingestion step as a single command. The calling thread loads the catalog's structures
 * through a reader, gives them the node ids already stored, saves them, builds the trees and puts
 * the result in the cache, in that order. A second task works on the folder rows with the same
 * reader, so the reader serves both threads at once. The success event needs the ids that task
 * returns, so the two meet before publishing. An error on either side becomes one failure event,
 * and no path leaves the task running.
 */
#include "SourceIngestion/CatalogProcessing/CommandHandlers/CreateSourceStructuresCommandHandler.h"

#include <future>
#include <map>

#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"
#include "Core/TimeTracker/TimeTracker.h"
#include "Platform/Log/Logger.h"
#include "Shared/CQRS/LogCommandHandlerResult.h"
#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceCreationMessages.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/FileSystemFolderIngestionService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceProcessingRepository.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceService.h"
#include "SourceIngestion/CatalogProcessing/Sagas/DirectSourceCacheService.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderFactory.h"
#include "SourceIngestion/Shared/Infrastructure/SharedSourceRepository.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"

namespace SourceIngestion {

namespace {

// Logs the time since the tracker started, not the time of the step alone, so the figures grow
// from one step to the next. A tracker that gives no duration shows as -1.
void step(Platform::Logger& logger, const Core::TimeTracker& tracker, const char* label) {
    auto seconds = tracker.duration(Platform::Clock::standard()->now()).value_or(-1.0);
    logger.logMessage(Platform::LogLevel::debug, std::string(label) + Core::TimeTracker::formatSeconds(seconds));
}

// The organisation folders of a folder catalog; none for other catalogs.
std::vector<PathWithNodeUuid> folderEntries(CatalogReader& reader) {
    auto finder = std::dynamic_pointer_cast<CatalogKit::FinderCatalogHelper>(reader.catalogHelper());
    if (!finder)
        return {};
    auto folders = finder->organizationFoldersById();
    // A folder names its parent by uuid, while an entry needs the parent's node uuid. The map is
    // filled for all folders first because a parent may come after its child in the list.
    std::map<std::string, std::string> nodeUuidByUuid;
    for (const auto& [uuid, folder] : folders)
        nodeUuidByUuid[uuid] = folder.nodeUuid;
    std::vector<PathWithNodeUuid> entries;
    entries.reserve(folders.size());
    for (const auto& [uuid, folder] : folders) {
        // The parent stays empty for a top folder and also for one whose parent is not among the
        // organisation folders, so such a folder is still listed.
        std::optional<std::string> parent;
        if (!folder.parentUuid.empty())
            if (auto it = nodeUuidByUuid.find(folder.parentUuid); it != nodeUuidByUuid.end())
                parent = it->second;
        entries.push_back(PathWithNodeUuid{folder.url.string(), folder.nodeUuid, parent});
    }
    return entries;
}

} // namespace

CreateSourceStructuresCommandHandler::CreateSourceStructuresCommandHandler(Services services)
    : services_(std::move(services)) {
    // execute dereferences the logger without a check, so a null one is replaced here.
    if (!services_.logger)
        services_.logger = sourceIngestionLogger();
}

std::vector<std::int64_t> CreateSourceStructuresCommandHandler::updateFileSystemFolders(const std::string& sourceUuid,
                                                                                        CatalogReader& reader) {
    Core::TimeTracker tracker("CreateSourceStructuresCommandHandler execution updateFilesystem folders");
    tracker.start();
    // For a catalog without folders the list is empty, but the steps below still run and a batch
    // event is still published.
    auto entries = folderEntries(reader);
    auto helper = services_.fileSystemFolderService->helper(sourceUuid);
    auto [folders, toDelete] = helper->updateFoldersList(entries, false);
    std::vector<FileSystemFolderInfo> touched;
    // Only rows that were touched and have an id go into the event, since the info record is built
    // from the id itself.
    for (const auto& folder : folders)
        if (folder.isTouched && folder.id)
            touched.push_back(FileSystemFolderInfo{*folder.id, folder.parentId, folder.name, folder.sourceId});
    FileSystemFoldersBatchUpdateEvent batch(sourceUuid, std::move(touched), {});
    // The search cache is updated before the event goes out, so a subscriber that reacts to the
    // event finds the cache already told. The cache service is optional.
    if (services_.directCacheService)
        services_.directCacheService->updateCache(batch);
    publish(batch);
    tracker.stop();
    tracker.logDuration(Platform::LogLevel::debug, std::nullopt);
    // These folders are not deleted here; their ids travel in the success event of the command.
    return toDelete;
}

CreateSourceStructuresCommandHandler::Result
CreateSourceStructuresCommandHandler::execute(const CreateSourceStructuresCommand& command) {
    Core::TimeTracker tracker("CreateSourceStructuresCommandHandler execution");
    tracker.start();
    auto& logger = *services_.logger;
    auto makeFailure = [&](const std::string& text) { return CreateSourceStructuresCommand::Failure(command.sourceUuid, text); };
    std::optional<Result> result;
    // Declared outside the try block so that the catch block can still wait for the task.
    std::future<std::vector<std::int64_t>> folderUpdate;
    try {
        auto source = services_.sharedSourceRepository->sourceByUuid(command.sourceUuid);
        if (!source)
            throw HandlerError::withText("noProcessedSource", "withUuid", command.sourceUuid);
        auto reader = services_.catalogReaderFactory->catalogReader(*source);
        step(logger, tracker, "[CreateSourceStructuresCommandHandler execution] step createCatalogReader: ");

        // The task takes its own copy of the uuid and a share of the reader, because source and
        // reader are locals of the try block and are gone by the time the catch block waits.
        folderUpdate = std::async(std::launch::async, [this, uuid = source->internalUuid(), reader] {
            return updateFileSystemFolders(uuid, *reader);
        });

        reader->loadAlbums();
        reader->loadFolders();
        reader->loadProjects();
        reader->loadFaces();
        reader->loadKeywords();
        step(logger, tracker, "[CreateSourceStructuresCommandHandler execution] step load structure: ");

        auto storedIds = services_.sourceProcessingRepository->fetchNodeIdsByExternalId(source->internalUuid());
        auto aggregate = services_.sourceService->createStructuresAggregate(*source, *reader);
        // The stored ids must be in the aggregate before it is saved, so that known nodes keep
        // their rows.
        aggregate.updateNodesIds(storedIds);
        step(logger, tracker, "[CreateSourceStructuresCommandHandler execution] step create structure aggregate: ");

        // No value means no restriction, while the `some` mode passes its set on even when that
        // set is empty.
        std::optional<std::set<std::string>> only;
        if (command.albumsUpdateMode.kind() == RecordsUpdateModes<std::string>::Case::some)
            only = command.albumsUpdateMode.values();
        auto saved = services_.sourceProcessingRepository->saveStructures(aggregate, only);
        step(logger, tracker, "[CreateSourceStructuresCommandHandler execution] step save structure aggregate: ");

        saved.buildNodesTrees();
        step(logger, tracker, "[CreateSourceStructuresCommandHandler execution] step buildNodesTrees : ");
        services_.sourceProcessingCache->storeSourceStructuresAggregate(saved);

        // Rethrows an error of the folder task, so the command can fail here although the
        // structures are already saved and cached.
        auto toDelete = folderUpdate.get();
        result = publishResult(eventPublisherDelegate,
                               Result::success(CreateSourceStructuresCommand::Success(command.sourceUuid,
                                                                                      saved.allFaces(), toDelete)),
                               makeFailure);
    } catch (...) {
        auto error = std::current_exception();
        // The future is invalid when the task was never started or when the get above already took
        // its error; calling get again would then be undefined behaviour.
        if (folderUpdate.valid()) {
            try {
                folderUpdate.get();
            } catch (...) {
                // The first error is the one reported.
            }
        }
        result = publishResult(eventPublisherDelegate, Result::failure(makeFailure(errorText(error))), makeFailure);
    }
    tracker.stop();
    tracker.logDuration(Platform::LogLevel::debug, std::nullopt);
    Shared::logCommandHandlerResult(logger, *result, false);
    return *result;
}

} // namespace SourceIngestion
