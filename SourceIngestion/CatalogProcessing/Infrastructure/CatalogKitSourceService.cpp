/*
 * Turns an opened catalog into the aggregates an ingestion stores, records how the ingestion ended
 * and frees what was held for the source. Source and structure data are read through the catalog
 * reader, while the closing steps look up the reader by source url and the cached aggregate by
 * internal uuid. The cached aggregate carries the last ingestion date, status and fingerprint, so
 * work that needs it has to run before releaseResources. The idle check ties the reader cache to
 * the message queue: a cached reader that no session and no local user accounts for is released
 * instead of blocking the source.
 */
#include "SourceIngestion/CatalogProcessing/Infrastructure/CatalogKitSourceService.h"

#include <algorithm>

#include "CatalogKit/Catalogs/CatalogHelper.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"
#include "MessageQueue/Queue/MessageQueue.h"
#include "Persistence/Models/App/FileURL.h"
#include "Platform/Log/Logger.h"
#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"
#include "SourceIngestion/CatalogProcessing/Domain/CatalogIngestionCommands.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/FileSystemFolderIngestionService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceProcessingRepository.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/StructureService.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"

namespace SourceIngestion {

using Persistence::Source;
using Persistence::SourceIngestionStatus;
using Persistence::Volume;

CatalogKitSourceServiceError CatalogKitSourceServiceError::invalidSourceType(const Source& source) {
    return {Code::invalidSourceType, "invalidSourceType(source: " + source.internalUuid() + ")"};
}
// Both throws in ensureSourceIsIdle pass the source's url here, while invalidSourceType identifies
// the source by its internal uuid.
CatalogKitSourceServiceError CatalogKitSourceServiceError::sourceIsBusy(const std::string& at) {
    return {Code::sourceIsBusy, "sourceIsBusy(at: " + at + ")"};
}
// Raised by createSourceAggregate when the reader reports no root volume.
CatalogKitSourceServiceError CatalogKitSourceServiceError::emptySourceVolume() {
    return {Code::emptySourceVolume, "emptySourceVolume"};
}

// The set is built once, on first use, and shared by reference afterwards. Only the first name is
// taken from its command type; the other four are literals, so the compiler will not notice when a
// command's name and its entry here drift apart.
const std::set<std::string>& sourceIngestionSagaMessageNames() {
    static const std::set<std::string> names = {std::string(ProcessCatalogCommand::qualifiedTypeName),
                                                "QuilloSourceIngestion.ProcessExistingSourceCommand",
                                                "QuilloSourceIngestion.SyncCatalogCommand",
                                                "QuilloSourceIngestion.CheckIncrementalChangeCommand",
                                                "QuilloSourceIngestion.ApplyCatalogChangesCommand"};
    return names;
}

void updateSource(Source& source, const CatalogKit::CatalogHelper& helper) {
    source.name = helper.getCatalogName();
    // The type has to be set before the uuid step below, because the folder check there reads the
    // new type and not the one the source came in with.
    source.type = Persistence::SourceTypes::fromCatalogType(helper.getCatalogType());
    // The cast yields null for a helper that offers no stable uuid, and the source then keeps the
    // external and internal ids it already had.
    if (auto stable = dynamic_cast<const CatalogKit::HasStableCatalogUUID*>(&helper)) {
        source.setExternalId(stable->catalogUUID());
        if (isFolderBasedSourceType(source.type))
            source.setInternalUuid(stable->catalogUUID());
    }
}

namespace {

// Copies only url, name and uuid from the catalog's volume. The id is cleared, so the result
// refers to no stored row, and the backup type stays Unknown because nothing here determines it.
Volume volumeOf(const CatalogKit::CatalogVolume& volume) {
    auto v = Volume::make(volume.volumeURL(), volume.name(), volume.volumeUUID());
    v.id.reset();
    v.backupType = Volume::BackupType::Unknown;
    v.isDemo = false;
    return v;
}

// Empty both without a reader and when the reader has no fingerprint to give, so callers can store
// the result as it is in either case.
std::optional<std::string> quickFingerprint(CatalogReader* reader) {
    if (!reader)
        return std::nullopt;
    if (auto fingerprint = reader->quickFingerprint())
        return fingerprint->asJSON(false);
    return std::nullopt;
}

} // namespace

// The processing cache and the folder service may be null, and each use checks for that. The
// structure service, repository, reader cache and queue are used without a check and must be
// given. A null logger is replaced by the shared ingestion logger.
CatalogKitSourceService::CatalogKitSourceService(std::shared_ptr<StructureService> structureService,
                                                 std::shared_ptr<SourceProcessingRepository> sourceProcessingRepository,
                                                 std::shared_ptr<CatalogReaderCache> catalogReaderCache,
                                                 std::shared_ptr<SourceProcessingCache> sourceProcessingCache,
                                                 std::shared_ptr<MessageQueue::MessageQueue> messageQueue,
                                                 std::shared_ptr<FileSystemFolderIngestionService> folders,
                                                 std::shared_ptr<Platform::Logger> logger)
    : structureService_(std::move(structureService)), repository_(std::move(sourceProcessingRepository)),
      catalogReaderCache_(std::move(catalogReaderCache)), sourceProcessingCache_(std::move(sourceProcessingCache)),
      messageQueue_(std::move(messageQueue)), folders_(std::move(folders)),
      logger_(logger ? std::move(logger) : sourceIngestionLogger()) {}

SourceAggregate CatalogKitSourceService::createSourceAggregate(CatalogReader& reader, const Source& source) {
    // The changes go to a copy, so the caller's source keeps its old name, type and ids; the
    // updated one is found only in the returned aggregate.
    auto updated = source;
    updateSource(updated, *reader.catalogHelper());
    auto root = reader.rootFilesVolume();
    auto masterVolumes = reader.mastersFilesVolumes();
    auto rootFolders = reader.getRootFolderPaths();
    // A root volume is required because it is dereferenced for the aggregate below. Master volumes
    // and root folders may both be empty.
    if (!root)
        throw CatalogKitSourceServiceError::emptySourceVolume();
    std::vector<Volume> volumes;
    for (const auto& v : masterVolumes)
        volumes.push_back(volumeOf(v));
    std::vector<SourceFileSystemFolderAggregate> folders;
    for (const auto& path : rootFolders) {
        Persistence::SourceFileSystemFolder link{updated.id, std::nullopt, path, std::nullopt};
        // A root folder starts without id, parent or volume, at level 0, and is marked as holding
        // masters and as touched.
        FileSystemFolderAggregate folder(std::nullopt, lastPathComponent(path), std::nullopt, std::nullopt, true,
                                         std::nullopt, std::nullopt, 0, updated.id, "", true);
        folders.emplace_back(link, folder);
    }
    // The constructor keeps the first master volume of each uuid and none at the root's url.
    return SourceAggregate(updated, volumeOf(*root), volumes, folders);
}

// Collects the nodes, keywords and faces of the whole catalog. The structure service's per-version
// lookups later search an aggregate of this kind to turn catalog uuids into stored nodes, keyword
// ids and face ids.
SourceStructuresAggregate CatalogKitSourceService::createStructuresAggregate(const Source& source, CatalogReader& reader) {
    auto nodes = structureService_->nodes(reader);
    auto keywords = structureService_->keywords(reader);
    auto faces = structureService_->faces(reader);
    return SourceStructuresAggregate(nodes, faces, keywords, source.internalUuid());
}

// Only builds the event and saves nothing. The reader may be null, which leaves the fingerprint
// empty.
Persistence::SourceIngestionEvent CatalogKitSourceService::makeIngestionEvent(CatalogReader* reader, const Source& source,
                                                                             SourceIngestionStatus status) {
    Persistence::SourceIngestionEvent event;
    event.id.reset();
    event.date = Platform::now();
    event.status = status;
    event.sourceId = source.id;
    event.fingerprint = quickFingerprint(reader);
    return event;
}

void CatalogKitSourceService::emitIngestionEvent(SourceAggregate& aggregate, SourceIngestionStatus status,
                                                 CatalogReader* reader) {
    auto event = makeIngestionEvent(reader, aggregate.source, status);
    // Date, status and fingerprint are copied from the event before the save, so the source and
    // its event are written with the same values. They stay on the caller's aggregate even when
    // the save fails.
    aggregate.source.lastIngestionDate = event.date;
    aggregate.source.lastIngestionStatus = status;
    aggregate.source.lastIngestionFingerprint = event.fingerprint;
    try {
        // A failed save is logged and not passed on, so onFinishIngestion still gets to release
        // the source's resources afterwards.
        repository_->save(aggregate, event);
    } catch (const std::exception& e) {
        logger_->error("Could not emit an ingestion event for source {}", aggregate.source.internalUuid());
        logger_->error("{}", e.what());
    }
}

void CatalogKitSourceService::saveCatalogIntegrity(const Source& source) {
    auto reader = catalogReaderCache_->catalogReader(source.url);
    auto cached = sourceProcessingCache_ ? sourceProcessingCache_->getSourceAggregate(source.internalUuid())
                                         : std::nullopt;
    // Needs both the open reader and the cached aggregate; if either is gone, nothing is written
    // and no error is raised.
    if (!reader || !cached)
        return;
    // Uses the date emitIngestionEvent put on the source, so the integrity data and the last
    // ingestion event agree. The current time stands in when no date was recorded.
    auto date = cached->source.lastIngestionDate.value_or(Platform::now());
    // A Finder catalog saves its integrity through its own helper without a further condition.
    // Other catalogs are written only when the reader reports an integrity file.
    if (auto finder = std::dynamic_pointer_cast<CatalogKit::FinderCatalogHelper>(reader->catalogHelper()))
        finder->saveIntegrity(date);
    else if (reader->hasIntegrityFile())
        reader->saveCatalogIntegrity(date);
}

void CatalogKitSourceService::onFinishIngestion(const Source& source) {
    auto reader = catalogReaderCache_->catalogReader(source.url);
    auto cached = sourceProcessingCache_ ? sourceProcessingCache_->getSourceAggregate(source.internalUuid())
                                         : std::nullopt;
    // Without a cached aggregate no finished event is stored and the status is left alone, but the
    // resources are still released.
    if (cached) {
        // Set before the event is emitted, because emitting is what saves the aggregate along with
        // this status.
        cached->source.status = Persistence::SourceStatus::active;
        emitIngestionEvent(*cached, SourceIngestionStatus::finished, reader.get());
    }
    // Comes last, since the event above takes its fingerprint from the reader and its source from
    // the processing cache.
    releaseResources(source);
    logger_->info("Finish ingestion for source: '{}'", source.name);
}

// The reader is keyed by url, the other two by internal uuid. The source passed in must therefore
// carry the uuid they were stored under, which updateSource can change for folder sources.
void CatalogKitSourceService::releaseResources(const Source& source) {
    catalogReaderCache_->releaseCatalogReader(source.url);
    if (sourceProcessingCache_)
        sourceProcessingCache_->releaseSourceCache(source.internalUuid());
    if (folders_)
        folders_->releaseHelper(source.internalUuid());
}

// Closes an ingestion from the source alone, with no reader or cached aggregate, so the event has
// no fingerprint. Other source types are refused before anything is written, and unlike
// emitIngestionEvent a failed save reaches the caller.
void CatalogKitSourceService::markFolderSourceIngested(const Source& source) {
    if (!isFolderBasedSourceType(source.type))
        throw CatalogKitSourceServiceError::invalidSourceType(source);
    Persistence::SourceIngestionEvent event;
    event.id.reset();
    event.date = Platform::now();
    event.status = SourceIngestionStatus::finished;
    event.sourceId = source.id;
    auto updated = source;
    updated.status = Persistence::SourceStatus::active;
    updated.lastIngestionDate = event.date;
    repository_->save(updated, event);
}

// Checks against the full set of ingestion command names.
void CatalogKitSourceService::ensureSourceIsIdle(const Source& source, const std::optional<std::string>& excluding) {
    ensureSourceIsIdle(source, excluding, sourceIngestionSagaMessageNames());
}

void CatalogKitSourceService::ensureSourceIsIdle(const Source& source, const std::optional<std::string>& excluding,
                                                 const std::set<std::string>& names) {
    // With no cached reader the source counts as idle at once, and the queue is not asked.
    if (!catalogReaderCache_->catalogReader(source.url))
        return;
    auto sessions = messageQueue_->activeSessions(names, source.internalUuid());
    // Lets a caller that is itself one of the active sessions pass the check. With sessions A and
    // B and A excluded, B remains and the source is busy; with A alone the list becomes empty and
    // the check goes on.
    if (excluding)
        sessions.erase(std::remove(sessions.begin(), sessions.end(), *excluding), sessions.end());
    if (!sessions.empty())
        throw CatalogKitSourceServiceError::sourceIsBusy(source.url);
    // A reader still used by work of this process is not orphaned.
    if (catalogReaderCache_->isInUse(source.url))
        throw CatalogKitSourceServiceError::sourceIsBusy(source.url);
    logger_->warning("Releasing an orphaned catalog reader for source '{}' at {}: no active session accounts for it",
                     source.name, source.url);
    // Reached only when a reader is cached but neither a session nor this process uses it. The
    // method then returns normally, so the caller may go on as with any idle source.
    catalogReaderCache_->releaseCatalogReader(source.url);
}

} // namespace SourceIngestion
