#include "SourceIngestion/CatalogProcessing/CommandHandlers/RefreshVersionMetadataCommandHandler.h"

#include <map>
#include <set>

#include "CatalogKit/Catalogs/FileSystem/Finder/FinderRecords.h"
#include "Persistence/Models/App/FileURL.h"
#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"
#include "SourceIngestion/CatalogProcessing/Application/ZelmoAnalysisIngestion.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/MasterWriting.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"

namespace SourceIngestion {

using Errors = RefreshVersionMetadataCommandHandler::Errors;

Errors Errors::noCachedCatalogReader(const std::string& at) {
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
    const int year = Platform::utcDateTime(*date).year;
    if (year >= 0 && year < 10000)
        return date;
    return std::nullopt;
}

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

bool RefreshVersionMetadataCommandHandler::renderChanged(const Persistence::Representation& s,
                                                         const Persistence::Representation& n) {
    if (s.crop != n.crop || s.straighten != n.straighten || s.rotation != n.rotation)
        return true;
    if (s.adjustmentStatus.rawValue != n.adjustmentStatus.rawValue)
        return true;
    if (!s.renderSignature || !n.renderSignature)
        return false;
    if (s.renderSignatureKind == std::optional<std::string>("thumbnailFingerprint"))
        return false;
    if (n.renderSignatureKind == std::optional<std::string>("fileState"))
        return false;
    if (*s.renderSignature != *n.renderSignature)
        return true;
    return s.renderSignatureKind != n.renderSignatureKind;
}

RefreshVersionMetadataCommandHandler::Result
RefreshVersionMetadataCommandHandler::execute(const RefreshVersionMetadataCommand& command) {
    std::optional<Result> result;
    try {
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
        auto masterAggregate = cache.getMasterAggregate(command.sourceUuid, command.masterUuid);
        if (!masterAggregate)
            masterAggregate = services_.masterRepository->getMasterAggregate(command.masterUuid);
        if (!masterAggregate)
            throw Errors::unknownMaster(command.masterUuid);

        std::map<std::string, VersionAggregate> stored;
        for (auto& version : services_.masterRepository->getVersionAggregates(command.masterUuid))
            stored.emplace(version.version.internalUuid, std::move(version)); // the first read wins

        std::vector<VersionAggregate> refreshed;
        std::vector<ZelmoAnalysisIngestion::Entry> analyses;
        std::set<std::string> refreshedUuids;
        for (const auto& version : *versions) {
            auto fresh = services_.masterService->createVersionAggregate(*master, *version, *masterAggregate,
                                                                         *sourceAggregate);
            auto match = stored.find(fresh.version.internalUuid);
            if (match == stored.end())
                throw Errors::versionsDiffer(command.catalogMasterId);
            if (renderChanged(match->second.version, fresh.version))
                throw Errors::renderChanged(version->uuid());
            refreshedUuids.insert(fresh.version.internalUuid);
            analyses.push_back({fresh.version.internalUuid, version});
            refreshed.push_back(std::move(fresh));
        }
        std::set<std::string> storedUuids;
        for (const auto& [uuid, version] : stored)
            storedUuids.insert(uuid);
        if (storedUuids != refreshedUuids)
            throw Errors::versionsDiffer(command.catalogMasterId);

        services_.masterRepository->updateMetadata(command.masterUuid, editFields(*master), refreshed);
        if (services_.zelmoAnalysisIngestion)
            services_.zelmoAnalysisIngestion->ingest(analyses);
        auto reread = services_.masterRepository->getVersionAggregates(command.masterUuid);
        cache.storeMasterAggregate(*masterAggregate, reread);

        VersionMetadataRefreshedEvent event;
        event.sourceUuid = command.sourceUuid;
        event.catalogMasterId = command.catalogMasterId;
        event.masterUuid = command.masterUuid;
        event.mediaFileType = masterAggregate->master.mediaFileType;
        for (const auto& version : reread) {
            event.versionsUuids.insert(version.version.internalUuid);
            if (version.version.id)
                event.versionsIds.insert(*version.version.id);
        }
        result = Result::success(std::move(event));
    } catch (const Errors& error) {
        result = Result::failure(VersionMetadataRefreshFailedEvent(command.sourceUuid, command.catalogMasterId,
                                                                   error.requiresFullProcessing(), error.what()));
    } catch (...) {
        result = Result::failure(VersionMetadataRefreshFailedEvent(command.sourceUuid, command.catalogMasterId, false,
                                                                   errorText(std::current_exception())));
    }
    return publishResult(eventPublisherDelegate, std::move(*result), [&](const std::string& text) {
        return VersionMetadataRefreshFailedEvent(command.sourceUuid, command.catalogMasterId, false, text);
    });
}

} // namespace SourceIngestion
