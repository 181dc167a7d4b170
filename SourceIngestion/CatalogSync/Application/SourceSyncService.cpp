/*
 * Compares a source's catalog with what the repository holds for it, and writes selected results
 * back. A catalog reader is prepared first, then its helper is paired with a SourceSnapshot of the
 * stored rows to form an incremental change, from which deletions or a diagnostic report are
 * drawn. Node syncing goes the other way: it takes names, parents and members from the reader and
 * stores them node by node, reporting through events. The repository is the shared gateway to
 * stored data, and the methods keep no state between calls.
 */
#include "SourceIngestion/CatalogSync/Application/SourceSyncService.h"

#include <filesystem>

#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "CatalogKit/Catalogs/FileSystem/FSCatalogReader.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"
#include "CorePersistence/Connection/GRDBConnection.h"
#include "Persistence/Models/App/FileURL.h"
#include "Platform/Log/Logger.h"
#include "Shared/DDD/EventPublisherDelegate.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/CatalogProcessing/Sagas/DirectSourceCacheService.h"
#include "SourceIngestion/CatalogSync/Application/SourceSnapshot.h"
#include "SourceIngestion/CatalogSync/Application/SourceSyncRepository.h"
#include "SourceIngestion/CatalogSync/Domain/CatalogSyncEvents.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderFactory.h"

namespace SourceIngestion {

namespace fs = std::filesystem;
using Persistence::Source;
using Persistence::SourceType;

namespace {

// Shared by both prepareForSync calls, so the sync and the diagnostic report prepare their readers
// with the same options.
constexpr std::uint32_t kSyncOptions = 60;

// Sources of these types keep their stored name in refreshName, whatever their reader says.
bool isCloud(SourceType type) {
    return type == SourceType::Instagram || type == SourceType::LightroomCloud;
}

// Limits accountForOwnWrites: for other source types it returns before touching the database.
bool isFolderLike(SourceType type) {
    return type == SourceType::Finder || type == SourceType::GooglePhotos || type == SourceType::iMovie;
}

// Gives equal text for equal paths by a purely textual cleanup; symbolic links are not followed
// here. For example "/a/b/../c//" normalises to "/a/c/" and then loses its slash, giving "/a/c".
// The size check keeps the root "/" from becoming empty.
std::string standardized(const fs::path& path) {
    auto text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

// The repository and reader factory are used without null checks, so callers must supply them. The
// logger and direct cache service may be null; their uses are guarded.
SourceSyncService::SourceSyncService(std::shared_ptr<SourceSyncRepository> repository,
                                     std::shared_ptr<CatalogReaderFactory> catalogReaderFactory,
                                     std::shared_ptr<Platform::Logger> logger,
                                     std::shared_ptr<DirectSourceCacheService> directCacheService)
    : repository_(std::move(repository)), catalogReaderFactory_(std::move(catalogReaderFactory)),
      logger_(std::move(logger)), directCacheService_(std::move(directCacheService)) {}

Source SourceSyncService::checkLocation(const Source& source) const {
    auto stored = Persistence::FileURL::path(source.url);
    if (!stored)
        return source;
    std::error_code ec;
    // canonical fails when the path does not exist. With the error_code overload that is no
    // exception, so a folder that cannot be resolved leaves the source unchanged instead of ending
    // the caller's work.
    auto current = fs::canonical(*stored, ec);
    if (ec)
        return source;
    auto storedReal = fs::weakly_canonical(*stored, ec);
    if (!ec && standardized(current) != standardized(storedReal))
        throw Errors::sourceHasBeenMoved(source.url, current.string());
    return source;
}

Source SourceSyncService::refreshName(const Source& source, CatalogReader& reader) const {
    if (isCloud(source.type))
        return source;
    auto name = reader.catalogName();
    // An equal name skips the database write.
    if (name == source.name)
        return source;
    repository_->updateName(source.internalUuid(), name);
    // The caller's object is const and keeps the old name, so later steps must use the returned
    // copy.
    Source renamed = source;
    renamed.name = name;
    return renamed;
}

std::shared_ptr<CatalogKit::CatalogIncrementalChange>
SourceSyncService::getCatalogChange(const CatalogSyncAggregate& aggregate) const {
    const auto& source = aggregate.source;
    auto reader = catalogReaderFactory_->catalogReader(source);
    if (!reader)
        throw Errors::catalogIsNotSynchronizable(source.url);
    // Checked before prepareForSync, so a catalog that cannot be compared is refused before any
    // preparation.
    if (!std::dynamic_pointer_cast<CatalogKit::CatalogHelperChangeComparable>(reader->catalogHelper()))
        throw Errors::catalogIsNotSynchronizable(source.url);
    reader->prepareForSync(CatalogKit::CatalogSyncOptions{kSyncOptions});
    auto snapshot = std::make_shared<SourceSnapshot>(source.internalUuid(), repository_);
    // Asked for again after preparation, so the change is built on the helper the reader holds
    // now.
    auto helper =
        std::dynamic_pointer_cast<CatalogKit::CatalogHelperChangeComparable>(reader->catalogHelper());
    if (!helper)
        throw Errors::emptyCatalogChange();
    std::optional<CatalogKit::CatalogQuickFingerprint> fingerprint;
    if (aggregate.fingerprint)
        fingerprint = *aggregate.fingerprint;
    auto change = std::make_shared<CatalogKit::CatalogIncrementalChange>(helper, aggregate.startDate,
                                                                         std::move(fingerprint), snapshot);
    // Computed once here, before the saga reads them again and again.
    (void)change->mastersWithModifiedVersions();
    (void)change->addedMasters();
    (void)change->deletedVersions();
    (void)change->deletedMasters();
    (void)change->deletedAlbums();
    (void)change->mastersWithMetadataChanges();
    (void)change->modifiedAlbums();
    (void)change->addedAlbums();
    return change;
}

std::optional<std::set<std::string>>
SourceSyncService::getDeletedRepresentationsExternalIds(const std::string& sourceUuid,
                                                        CatalogKit::CatalogIncrementalChange& change,
                                                        const std::set<std::string>& keeping) const {
    // Deletions reported by the catalog win outright, and modified masters are then not consulted.
    const auto& deleted = change.deletedVersions();
    if (deleted && !deleted->empty())
        return deleted;
    const auto& modified = change.mastersWithModifiedVersions();
    if (!modified)
        return deleted;
    // With no reported deletions, modified masters {A, B} and keeping {B} leave {A}, so only A's
    // stored versions are returned. If keeping held both, the catalog's own answer would be
    // returned, which may be an empty set or nullopt.
    std::set<std::string> candidates;
    for (const auto& id : *modified)
        if (!keeping.count(id))
            candidates.insert(id);
    if (candidates.empty())
        return deleted;
    try {
        return repository_->representationExternalIdsOfMasters(candidates, sourceUuid);
    } catch (...) {
        if (logger_)
            logger_->logMessage(Platform::LogLevel::error,
                                "[SourceSync] " + errorText(std::current_exception()));
        // A failed lookup falls back to the catalog's answer, so no stored versions are added for
        // deletion on incomplete knowledge.
        return deleted;
    }
}

SourceIncrementalReport SourceSyncService::generateFinderIncrementalReport(const Source& source,
                                                                           CatalogReader& reader) const {
    // The concrete Finder helper is needed because the report also uses its integrity data, which
    // goes beyond change comparison.
    auto finder = std::dynamic_pointer_cast<CatalogKit::FinderCatalogHelper>(reader.catalogHelper());
    if (!finder)
        throw Errors::noIncrementalSupport();
    // A source never ingested is measured from the present moment.
    const auto reference = source.lastIngestionDate.value_or(Platform::now());
    SourceIncrementalReport report;
    report.source = source;
    report.quilloCatalogIntegrity = repository_->catalogIntegrity(source.internalUuid());
    report.quilloFiles = repository_->finderFilesOfSource(source.internalUuid());
    report.sourceIngestionEvents = repository_->ingestionEvents(source.internalUuid());
    reader.prepareForSync(CatalogKit::CatalogSyncOptions{kSyncOptions});
    auto snapshot = std::make_shared<SourceSnapshot>(source.internalUuid(), repository_);
    // No quick fingerprint is passed, unlike in getCatalogChange, so the comparison gets only the
    // date and the stored snapshot. The change is local to this call; the report keeps a snapshot
    // object built from it.
    CatalogKit::CatalogIncrementalChange change(finder, reference, std::nullopt, snapshot);
    report.catalogChange = CatalogIncrementalChangeSnapshot(change);
    // The integrity is encoded as JSON text, then parsed so the report holds it as a structured
    // value.
    report.fsCatalogIntegrity = Platform::JSON::parse(finder->integrity().encodeIntegrityJSON());
    return report;
}

void SourceSyncService::syncModifiedNodes(
    CatalogReader& reader, const std::set<std::string>& nodesUuids, const std::string& sourceUuid,
    const std::shared_ptr<Shared::EventPublisherDelegate>& publisher) const {
    // Common shape for folders and albums, so the storing loop below need not know which kind of
    // catalog it came from.
    struct Entry {
        std::string name;
        std::optional<std::string> parentUuid;
        // None when the catalog does not tell a node's members.
        std::optional<std::set<std::string>> versions;
    };
    std::map<std::string, Entry> entries;
    const auto& helper = reader.catalogHelper();
    auto folders = std::dynamic_pointer_cast<CatalogKit::HasOrganizationFolders>(helper);
    // Both conditions must hold. A helper that has organization folders but is not a file system
    // helper is handled through its albums.
    if (folders && std::dynamic_pointer_cast<CatalogKit::FSCatalogHelper>(helper)) {
        for (const auto& folder : folders->organizationFolders()) {
            if (!folder)
                continue;
            Entry entry{folder->name(), folder->parentUuid(), std::nullopt};
            if (auto withVersions =
                    dynamic_cast<const CatalogKit::OrganizationFolderWithVersions*>(folder.get()))
                entry.versions = withVersions->versionsUuids();
            entries[folder->uuid()] = std::move(entry);
        }
    } else {
        for (const auto& album : reader.sharedStorage().albums())
            if (album)
                entries[album->uuid()] = Entry{album->name(), album->parentUuid(), album->versionsUuids()};
    }
    // Without a publisher the nodes are still stored and the events are dropped.
    auto publish = [&](const auto& event) {
        if (publisher)
            publisher->publish(event);
    };
    for (const auto& uuid : nodesUuids) {
        auto found = entries.find(uuid);
        // A requested node the catalog does not list is passed over without an event, as is one
        // for which the repository returns no aggregate.
        if (found == entries.end())
            continue;
        const auto& entry = found->second;
        try {
            // Unknown members are passed as an empty set; the flag given to syncModifiedNode later
            // keeps that from being read as a node with no members.
            auto aggregate = repository_->nodeSyncAggregate(sourceUuid, uuid,
                                                            entry.versions.value_or(std::set<std::string>{}));
            if (!aggregate)
                continue;
            aggregate->node.name = entry.name;
            // When the catalog names the source itself as parent, the parent loaded with the
            // aggregate stays. Otherwise the catalog's value is taken, and a missing parent clears
            // the stored one.
            if (!(entry.parentUuid && *entry.parentUuid == aggregate->sourceUuid))
                aggregate->node.parentExternalId = entry.parentUuid;
            // Members are replaced only when the catalog says which they are.
            auto stored = repository_->syncModifiedNode(*aggregate, entry.versions.has_value());
            // The success event dereferences this id, so its absence is turned into a failure
            // event by the catch below.
            if (!stored.node.id)
                throw Errors::noNodeDatabaseId();
            ModifiedNodeSyncedSuccessEvent event(
                sourceUuid, NodeUuids{*stored.node.id, stored.node.externalId}, stored.representationsUuids);
            // The cache is updated before publishing, so receivers of the event find that step
            // already done.
            if (directCacheService_)
                directCacheService_->updateRepresentationsCollection(event);
            publish(event);
        } catch (...) {
            // Anything thrown for one node becomes its failure event and the loop goes on. The
            // inner try keeps a publisher that throws from stopping the remaining nodes.
            try {
                publish(
                    ModifiedNodeSyncedFailureEvent(sourceUuid, uuid, errorText(std::current_exception())));
            } catch (...) {
            }
        }
    }
}

void SourceSyncService::accountForOwnWrites(const Source& source) const {
    if (!isFolderLike(source.type))
        return;
    try {
        auto& pool = repository_->appConnection()->dbPool();
        const auto now = Platform::now();
        // The ingestion is recorded first; if that throws, the integrity snapshot date is not
        // advanced. The returned date, rather than the local now, is what gets logged.
        auto date = pool.write([&](CorePersistence::Database& db) {
            return SourceSyncRepository::recordOwnIngestion(db, source.internalUuid(), now);
        });
        pool.write([&](CorePersistence::Database& db) {
            SourceSyncRepository::advanceIntegritySnapshotDate(db, source.internalUuid());
        });
        if (logger_)
            logger_->logMessage(Platform::LogLevel::debug, "[SourceSync] accounted for our own writes in '" +
                                                               source.name + "' at " +
                                                               Platform::databaseDateString(date));
    } catch (...) {
        if (logger_)
            logger_->logMessage(Platform::LogLevel::warning,
                                "[SourceSync] could not account for our own writes in '" + source.name +
                                    "': " + errorText(std::current_exception()));
    }
}

} // namespace SourceIngestion
