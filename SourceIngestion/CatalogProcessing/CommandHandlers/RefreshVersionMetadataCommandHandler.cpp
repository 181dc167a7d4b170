/*
 * Updates the metadata of a stored master without processing it in full, provided its versions and
 * their renders are still the stored ones. prepare gathers and checks everything and throws before
 * anything is written, the repository then writes, and finish ingests the analyses, refreshes the
 * cache and publishes. executeWithStructures puts the versions' structures into the same write
 * transaction, working with the structure handler's own prepare, structuresOf and finish. Errors
 * from these stages go through fail, whose event says whether full processing is required.
 */
#include "SourceIngestion/CatalogProcessing/CommandHandlers/RefreshVersionMetadataCommandHandler.h"

#include <map>
#include <set>

#include "CatalogKit/Catalogs/FileSystem/Finder/FinderRecords.h"
#include "Persistence/Models/App/FileURL.h"
#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"
#include "SourceIngestion/CatalogProcessing/Application/ZelmoAnalysisIngestion.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/MasterWriting.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/UpdateVersionStructureCommandHandler.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"

namespace SourceIngestion {

using Errors = RefreshVersionMetadataCommandHandler::Errors;

Errors Errors::noCachedCatalogReader(const std::string& at) {
    // The message shows a plain path where the URL can be turned into one, and the raw text
    // otherwise.
    auto path = Persistence::FileURL::path(at);
    return Errors(Code::noCachedCatalogReader, "no cached catalog reader at " + (path ? path->string() : at));
}
Errors Errors::cannotFetchSourceAggregate(const std::string& withUuid) {
    return Errors(Code::cannotFetchSourceAggregate, "no source aggregate for " + withUuid);
}
Errors Errors::cannotLoadMaster(const std::string& withExternalId) {
    return Errors(Code::cannotLoadMaster, "cannot load master " + withExternalId);
}
Errors Errors::cannotLoadVersions(const std::string& forMasterExternalId) {
    return Errors(Code::cannotLoadVersions, "cannot load the versions of master " + forMasterExternalId);
}
Errors Errors::unknownMaster(const std::string& uuid) {
    return Errors(Code::unknownMaster, "master " + uuid + " is not stored");
}
Errors Errors::versionsDiffer(const std::string& masterExternalId) {
    return Errors(Code::versionsDiffer, "the versions of master " + masterExternalId + " are not the stored ones");
}
Errors Errors::renderChanged(const std::string& versionExternalId) {
    return Errors(Code::renderChanged, "the render of version " + versionExternalId + " changed");
}

namespace {

// Dates from year 10000 on (or before the year 0) read as absent.
std::optional<Platform::Date> plausible(const std::optional<Platform::Date>& date) {
    if (!date)
        return std::nullopt;
    // The year is taken in UTC: 20:00 on 31 December 9999 at five hours behind UTC is already in
    // year 10000 and is dropped.
    const int year = Platform::utcDateTime(*date).year;
    if (year >= 0 && year < 10000)
        return date;
    return std::nullopt;
}

// Edit date, sync date and change tag come only from a Finder item's record; for other masters
// they stay empty and just the capture date is filled.
MasterEditFields editFields(const CatalogKit::MasterMediaDefinition& master) {
    std::optional<Platform::Date> lastEdited, lastSync;
    std::optional<std::int64_t> changeTag;
    if (auto finder = dynamic_cast<const CatalogKit::FinderMasterItem*>(&master)) {
        lastEdited = finder->record().lastEditedDate;
        lastSync = finder->record().lastMetadataSyncDate;
        changeTag = finder->record().changeTag;
    }
    return MasterEditFields(plausible(lastEdited), plausible(lastSync), changeTag, plausible(master.captureDate()));
}

} // namespace

// Compares the stored representation `s` with the fresh one `n`. The order of the tests matters:
// geometry and adjustment status decide first, and signatures are consulted only when those agree.
bool RefreshVersionMetadataCommandHandler::renderChanged(const Persistence::Representation& s,
                                                         const Persistence::Representation& n) {
    if (s.crop != n.crop || s.straighten != n.straighten || s.rotation != n.rotation)
        return true;
    if (s.adjustmentStatus.rawValue != n.adjustmentStatus.rawValue)
        return true;
    // With a signature missing on either side there is nothing to compare, so the render counts as
    // unchanged.
    if (!s.renderSignature || !n.renderSignature)
        return false;
    // The two kind tests are not symmetric: this one looks at the stored side, the next at the
    // fresh side. A stored thumbnailFingerprint therefore never reports a change, whatever the
    // fresh signature says.
    if (s.renderSignatureKind == std::optional<std::string>("thumbnailFingerprint"))
        return false;
    if (n.renderSignatureKind == std::optional<std::string>("fileState"))
        return false;
    if (*s.renderSignature != *n.renderSignature)
        return true;
    // Equal signatures of different kinds still count as a change, as does a kind present on one
    // side only.
    return s.renderSignatureKind != n.renderSignatureKind;
}

RefreshVersionMetadataCommandHandler::Result
RefreshVersionMetadataCommandHandler::execute(const RefreshVersionMetadataCommand& command) {
    std::optional<Prepared> prepared;
    try {
        // Everything that can refuse the refresh happens in prepare, so a refused command has not
        // touched the stored master.
        prepared = prepare(command);
        services_.masterRepository->updateMetadata(command.masterUuid, prepared->editFields, prepared->refreshed);
    } catch (...) {
        return fail(command, std::current_exception());
    }
    return finish(command, *prepared);
}

MetadataWithStructuresOutcome
RefreshVersionMetadataCommandHandler::executeWithStructures(const RefreshVersionMetadataCommand& command,
                                                            UpdateVersionStructureCommandHandler& structures) {
    // The outcome shows how far the work got. Only `refresh` is set when the refresh is refused,
    // the write fails or finish fails; only `structures` is set when preparing or computing the
    // structures fails; both are set once the write and the refresh's finish have succeeded.
    MetadataWithStructuresOutcome outcome;
    outcome.masterUuid = command.masterUuid;
    std::optional<Prepared> prepared;
    try {
        prepared = prepare(command);
    } catch (...) {
        outcome.refresh = fail(command, std::current_exception());
        return outcome;
    }
    std::set<std::string> versionsUuids;
    for (const auto& version : prepared->refreshed)
        versionsUuids.insert(version.version.internalUuid);
    const UpdateVersionsStructCommand structuresCommand(command.catalogUrl, command.catalogMasterId, command.sourceUuid,
                                                        command.masterUuid,
                                                        std::vector<std::string>(versionsUuids.begin(), versionsUuids.end()));

    std::optional<UpdateVersionStructureCommandHandler::Prepared> structuresSource;
    // Prepared before the write, so that a failure here leaves the metadata unwritten too.
    try {
        structuresSource = structures.prepare(structuresCommand);
    } catch (...) {
        outcome.structures = structures.fail(structuresCommand, std::current_exception());
        return outcome;
    }
    // Errors of the callback and of the transaction both come out of updateMetadata. The callback
    // records its own here, which lets the catch block below tell which side failed.
    std::exception_ptr structuresError;
    std::optional<std::vector<StructureOfVersionAggregate>> saved;
    try {
        saved = services_.masterRepository->updateMetadata(
            command.masterUuid, prepared->editFields, prepared->refreshed, command.sourceUuid,
            [&](const std::vector<VersionAggregate>& versions) {
                try {
                    // The versions as they will be stored: their ids, and
                    // the stored capture date where the catalog gives none.
                    std::vector<VersionAggregate> written;
                    for (auto version : versions) {
                        if (auto match = prepared->stored.find(version.version.internalUuid);
                            match != prepared->stored.end()) {
                            // A fresh aggregate comes from the catalog and lacks the row id. If
                            // the stored version has id 7, the copy gets id 7, so its structures
                            // can refer to the existing row.
                            const auto& kept = match->second.version;
                            version.version.id = kept.id;
                            // Date, offset and time zone are taken over together, since a stored
                            // date with the catalog's offset or zone would not fit.
                            if (!version.version.captureDate) {
                                version.version.captureDate = kept.captureDate;
                                version.version.captureDateOffset = kept.captureDateOffset;
                                version.version.captureDateTimeZoneID = kept.captureDateTimeZoneID;
                            }
                        }
                        written.push_back(std::move(version));
                    }
                    return structures.structuresOf(*structuresSource, prepared->masterAggregate.master.internalUuid,
                                                   written);
                } catch (...) {
                    structuresError = std::current_exception();
                    // Rethrown so that the repository writes nothing when the structures cannot be
                    // computed.
                    throw;
                }
            });
    } catch (...) {
        if (structuresError) {
            outcome.structures = structures.fail(structuresCommand, structuresError);
            return outcome;
        }
        // The master is then processed in full, from the reader's copy.
        structuresSource->reader->storeMaster(structuresSource->master);
        // fail publishes the event, so the master is put back in the reader before a subscriber
        // can act on it.
        outcome.refresh = fail(command, std::current_exception());
        return outcome;
    }
    // Metadata and structures are both written by now. If finish fails, the structures' own finish
    // is skipped and their outcome stays unset.
    outcome.refresh = finish(command, *prepared);
    if (!outcome.refresh->isSuccess())
        return outcome;
    outcome.structures = structures.finish(structuresCommand, *saved);
    return outcome;
}

// Collects what the write and finish need and throws an Errors case for each reason to refuse. It
// stores nothing itself, so callers can drop the result freely.
RefreshVersionMetadataCommandHandler::Prepared
RefreshVersionMetadataCommandHandler::prepare(const RefreshVersionMetadataCommand& command) {
    auto reader = services_.catalogReaderCache->catalogReader(command.catalogUrl);
    if (!reader)
        throw Errors::noCachedCatalogReader(command.catalogUrl);
    auto& cache = *services_.sourceProcessingCache;
    auto sourceAggregate = cache.getSourceAggregate(command.sourceUuid);
    if (!sourceAggregate)
        throw Errors::cannotFetchSourceAggregate(command.sourceUuid);
    auto master = reader->cachedMaster(command.catalogMasterId);
    if (!master)
        throw Errors::cannotLoadMaster(command.catalogMasterId);
    auto versions = reader->getVersions(master);
    if (!versions)
        throw Errors::cannotLoadVersions(command.catalogMasterId);
    // The cached aggregate is preferred; the repository is asked only when the cache has none.
    auto masterAggregate = cache.getMasterAggregate(command.sourceUuid, command.masterUuid);
    if (!masterAggregate)
        masterAggregate = services_.masterRepository->getMasterAggregate(command.masterUuid);
    if (!masterAggregate)
        throw Errors::unknownMaster(command.masterUuid);

    std::map<std::string, VersionAggregate> stored;
    for (auto& version : services_.masterRepository->getVersionAggregates(command.masterUuid))
        stored.emplace(version.version.internalUuid, std::move(version)); // the first read wins

    // Filled in the order of the reader's versions, so refreshed[i] belongs to versions[i]; finish
    // pairs the two lists by index.
    std::vector<VersionAggregate> refreshed;
    std::set<std::string> refreshedUuids;
    for (const auto& version : *versions) {
        auto fresh =
            services_.masterService->createVersionAggregate(*master, *version, *masterAggregate, *sourceAggregate);
        // A version of the catalog that is not stored cannot be refreshed, as there is no row to
        // update.
        auto match = stored.find(fresh.version.internalUuid);
        if (match == stored.end())
            throw Errors::versionsDiffer(command.catalogMasterId);
        if (renderChanged(match->second.version, fresh.version))
            throw Errors::renderChanged(version->uuid());
        refreshedUuids.insert(fresh.version.internalUuid);
        refreshed.push_back(std::move(fresh));
    }
    std::set<std::string> storedUuids;
    for (const auto& [uuid, version] : stored)
        storedUuids.insert(uuid);
    // The loop only finds versions missing from the store. This catches the reverse: with a and b
    // stored and only a in the catalog, the loop passes but the sets differ.
    if (storedUuids != refreshedUuids)
        throw Errors::versionsDiffer(command.catalogMasterId);
    // Must be read before the return statement, which moves the master away.
    auto fields = editFields(*master);
    return Prepared{std::move(*sourceAggregate), std::move(master),   std::move(*versions), std::move(*masterAggregate),
                    std::move(fields),           std::move(refreshed), std::move(stored)};
}

// Runs after the write has succeeded, so an error here is reported as a failed refresh but does
// not undo what was written.
RefreshVersionMetadataCommandHandler::Result
RefreshVersionMetadataCommandHandler::finish(const RefreshVersionMetadataCommand& command, const Prepared& prepared) {
    std::optional<Result> result;
    try {
        std::vector<ZelmoAnalysisIngestion::Entry> analyses;
        for (std::size_t i = 0; i < prepared.refreshed.size() && i < prepared.versions.size(); ++i)
            analyses.push_back({prepared.refreshed[i].version.internalUuid, prepared.versions[i]});
        if (services_.zelmoAnalysisIngestion)
            services_.zelmoAnalysisIngestion->ingest(analyses);
        // Read back from the repository so that the cache and the event carry the stored values
        // and row ids, not the freshly built aggregates.
        auto reread = services_.masterRepository->getVersionAggregates(command.masterUuid);
        services_.sourceProcessingCache->storeMasterAggregate(prepared.masterAggregate, reread);

        VersionMetadataRefreshedEvent event;
        event.sourceUuid = command.sourceUuid;
        event.catalogMasterId = command.catalogMasterId;
        event.masterUuid = command.masterUuid;
        event.mediaFileType = prepared.masterAggregate.master.mediaFileType;
        for (const auto& version : reread) {
            event.versionsUuids.insert(version.version.internalUuid);
            // A version without an id is still announced by its uuid.
            if (version.version.id)
                event.versionsIds.insert(*version.version.id);
        }
        result = Result::success(std::move(event));
    } catch (...) {
        return fail(command, std::current_exception());
    }
    // If the success event cannot be published, the failure sent in its place does not ask for
    // full processing.
    return publishResult(eventPublisherDelegate, std::move(*result), [&](const std::string& text) {
        return VersionMetadataRefreshFailedEvent(command.sourceUuid, command.catalogMasterId, false, text);
    });
}

RefreshVersionMetadataCommandHandler::Result
RefreshVersionMetadataCommandHandler::fail(const RefreshVersionMetadataCommand& command,
                                           const std::exception_ptr& error) {
    std::optional<Result> result;
    try {
        // Rethrown to sort by type: an Errors case decides by itself whether full processing is
        // required, while other errors, such as one from the database, report false.
        std::rethrow_exception(error);
    } catch (const Errors& refused) {
        result = Result::failure(VersionMetadataRefreshFailedEvent(command.sourceUuid, command.catalogMasterId,
                                                                   refused.requiresFullProcessing(), refused.what()));
    } catch (...) {
        result = Result::failure(
            VersionMetadataRefreshFailedEvent(command.sourceUuid, command.catalogMasterId, false, errorText(error)));
    }
    return publishResult(eventPublisherDelegate, std::move(*result), [&](const std::string& text) {
        return VersionMetadataRefreshFailedEvent(command.sourceUuid, command.catalogMasterId, false, text);
    });
}

} // namespace SourceIngestion
