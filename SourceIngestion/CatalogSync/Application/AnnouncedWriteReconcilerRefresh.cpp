// The metadata-only refresh of the masters whose changes are announced
// writes. A match is marked applied only once its refresh is queued, so a
// failed scheduling is tried again by the next check.

#include <algorithm>

#include "CatalogKit/Catalogs/ChangeDetection.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarKinds.h"
#include "CatalogKit/Utils/FileAttributes.h"
#include "Core/FileIdentity/FileIdentity.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Platform/Foundation/UUID.h"
#include "Shared/Worker/CommandScheduler.h"
#include "SourceIngestion/CatalogPartialProcessing/PartialProcessingMessages.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/CatalogSync/Application/AnnouncedWriteLedger.h"
#include "SourceIngestion/CatalogSync/Application/AnnouncedWriteReconciler.h"

namespace SourceIngestion {

// The values are master paths when byPaths is true and master uuids otherwise; mixing them up
// would select the wrong masters. Exceptions pass through on purpose of the order below: both
// callers mark matches applied only after this returns.
void AnnouncedWriteReconciler::scheduleMetadataRefresh(const Persistence::Source& source, bool byPaths,
                                                       const std::vector<std::string>& values) const {
    auto mode = byPaths ? ProcessingMode::MasterPathsMetadataOnly(values)
                        : ProcessingMode::MasterSubsetMetadataOnly(values);
    ProcessExistingSourceCommand command(Platform::UUID().uuidString(), source, std::move(mode), false);
    _commandScheduler->schedule(command, std::nullopt, std::nullopt, std::nullopt);
}

// Reads the file states again and asks the ledger anew, so only files still in their announced
// state at this moment are refreshed. If every match was applied before, nothing is queued.
void AnnouncedWriteReconciler::refreshExplainedFiles(const std::set<std::string>& files,
                                                     const Persistence::Source& in) const {
    std::vector<AnnouncedWriteObservation> observations;
    for (const auto& [key, state] : fileStates(files, false))
        observations.push_back({AnnouncedWriteKey::path(key), state.modificationDate, state.size});
    const auto unapplied = unappliedMatches(_ledger->explanations(observations));
    if (unapplied.empty())
        return;
    std::set<std::string> mediaPaths, sideCarPaths;
    for (const auto& match : unapplied) {
        if (match.key.kind != AnnouncedWriteKey::Kind::path)
            continue;
        // A media file is itself the master to refresh, while a sidecar first has to be traced to
        // its masters through the database.
        if (CatalogKit::isImageOrVideoFile(match.key.value))
            mediaPaths.insert(match.key.value);
        if (CatalogKit::SideCarTypes::isSideCarFilePath(match.key.value))
            sideCarPaths.insert(match.key.value);
    }
    std::set<std::string> toRefresh = mediaPaths;
    try {
        // The set merges both routes: when a.jpg and its sidecar a.xmp were both written, a.jpg is
        // refreshed once.
        for (const auto& [sideCar, masters] : masterPaths(in, sideCarPaths))
            toRefresh.insert(masters.begin(), masters.end());
        // Leaves before markApplied, so sidecars for which no master is found yet stay unapplied
        // and can be picked up later.
        if (toRefresh.empty())
            return;
        scheduleMetadataRefresh(in, true, std::vector<std::string>(toRefresh.begin(), toRefresh.end()));
    } catch (...) {
        warn(in, "cannot schedule the metadata-only refresh: " + errorText(std::current_exception()));
        return;
    }
    _ledger->markApplied(unapplied);
    info(in, "metadata-only refresh of " + std::to_string(toRefresh.size()) + " master(s) scheduled");
}

// Used for catalogs whose masters are known by external id. With no ids it returns without
// touching the ledger; otherwise all the given matches are marked, so they should belong to the
// masters passed in.
void AnnouncedWriteReconciler::refreshMetadata(const std::set<std::string>& ofMasterExternalIds,
                                               const Persistence::Source& in,
                                               const std::vector<AnnouncedWriteMatch>& matches) const {
    if (ofMasterExternalIds.empty())
        return;
    // A source that has a legacy uuid uses it in place of the internal one. The key is part of the
    // hash, so changing this choice would yield different uuids and the refresh would miss its
    // masters.
    const std::string sourceKey = in.legacyUUID().value_or(in.internalUuid());
    std::vector<std::string> uuids;
    for (const auto& externalId : ofMasterExternalIds)
        uuids.push_back(Core::FileIdentity::sha256Identifier(sourceKey, externalId));
    try {
        scheduleMetadataRefresh(in, false, uuids);
    } catch (...) {
        warn(in, "cannot schedule the metadata-only refresh: " + errorText(std::current_exception()));
        return;
    }
    // Reached only when scheduling did not throw. Marking earlier would lose the refresh after a
    // failure, as the matches would no longer count as unapplied.
    _ledger->markApplied(matches);
    info(in, "metadata-only refresh of " + std::to_string(uuids.size()) + " master(s) scheduled");
}

} // namespace SourceIngestion
