// Which masters of a catalog sync, and which paths of a real-time batch, are
// only Quillo's announced writes.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "CatalogKit/Catalogs/ChangeDetection.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/SideCar/SideCarKinds.h"
#include "CatalogKit/Utils/FileAttributes.h"
#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/RecordLayer.h"
#include "Persistence/Models/App/FileURL.h"
#include "Persistence/Models/App/Source/Source.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/CatalogSync/Application/AnnouncedWriteLedger.h"
#include "SourceIngestion/CatalogSync/Application/AnnouncedWriteReconciler.h"
#include "SourceIngestion/CatalogSync/Application/SidecarIntegrityRecords.h"
#include "SourceIngestion/CatalogSync/Application/SourceSyncRepository.h"
#include "SourceIngestion/CatalogSync/Domain/AnnouncedWriteCatalogHelpers.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Infrastructure/ExistingSourceRepository.h"

namespace SourceIngestion {

namespace {

using Kind = AnnouncedWriteKey::Kind;

// Floating-point seconds keep the fraction, so differences can be tested against a one-second
// limit without being truncated first.
double seconds(Platform::Date::duration d) { return std::chrono::duration<double>(d).count(); }

bool isMediaPath(const std::string& path) { return CatalogKit::isImageOrVideoFile(path); }
bool isSideCarPath(const std::string& path) { return CatalogKit::SideCarTypes::isSideCarFilePath(path); }

// Several matches of one key collapse into one entry. Callers must look up the normalized form of
// a key, not the raw id or path.
std::set<AnnouncedWriteKey> keysOf(const std::vector<AnnouncedWriteMatch>& matches) {
    std::set<AnnouncedWriteKey> keys;
    for (const auto& m : matches)
        keys.insert(m.key);
    return keys;
}

} // namespace

// Maps each sidecar to the masters it belongs to, possibly several. With no sidecars, or a source
// that has no database id yet, the result is empty and the database is not touched.
std::map<std::string, std::vector<std::string>>
AnnouncedWriteReconciler::masterPaths(const Persistence::Source& of, const std::set<std::string>& forSideCarPaths) const {
    if (forSideCarPaths.empty() || !of.id)
        return {};
    return _sourceSyncRepository->appConnection()->dbPool().read([&](CorePersistence::Database& db) {
        return SidecarIntegrityRecords::relatedMasterPaths(db, forSideCarPaths, *of.id, sourcePath(of));
    });
}

// Returns the subset of among whose changes are fully covered by announced writes. An empty set is
// the fallback for every doubtful case, including an exception and an unsupported catalog kind, so
// masters are then synced in full rather than skipped.
std::set<std::string> AnnouncedWriteReconciler::explainedMasters(const Persistence::Source& source,
                                                                 CatalogReader& reader,
                                                                 const std::set<std::string>& among,
                                                                 Platform::Date since,
                                                                 const Fingerprint& fingerprint) const {
    if (among.empty() || !_ledger->hasAnnouncedWrites())
        return {};
    const auto* helper = reader.catalogHelper().get();
    try {
        if (dynamic_cast<const CatalogKit::FinderCatalogHelper*>(helper))
            return explainedFinderMasters(source, among, since);
        if (auto lightroom = dynamic_cast<AnnouncedWriteLightroomHelper*>(reader.catalogHelper().get())) {
            const auto versions = offPool([&] { return lightroom->touchedVersions(since, fingerprint); });
            std::vector<AnnouncedWriteObservation> observations;
            // Versions left out here are not forgotten: they get no match, and the loop over all
            // versions below then counts them against their master.
            for (const auto& v : versions)
                if (v.touchTime && !v.hasDevelopHistoryStepSince)
                    observations.push_back({AnnouncedWriteKey::lightroomIdGlobal(v.idGlobal), *v.touchTime, {}});
            const auto matched = keysOf(_ledger->explanations(observations));
            std::map<std::string, bool> explainedByMaster;
            for (const auto& v : versions) {
                // A master starts as explained, and emplace leaves an existing entry alone, so one
                // unmatched version is enough to turn it false for good. With versions A matched
                // and B not, the value goes from true to true && false, and the master takes the
                // normal way.
                auto [it, inserted] = explainedByMaster.emplace(v.masterIdGlobal, true);
                const bool matchedVersion =
                    matched.contains(AnnouncedWriteKey::lightroomIdGlobal(v.idGlobal).normalized());
                it->second = it->second && matchedVersion;
            }
            std::set<std::string> explained;
            // The filter on among comes last, so a master is judged by all its touched versions
            // before it is selected.
            for (const auto& [master, all] : explainedByMaster)
                if (all && among.contains(master))
                    explained.insert(master);
            return explained;
        }
        if (auto photos = dynamic_cast<AnnouncedWritePhotosHelper*>(reader.catalogHelper().get())) {
            const auto assets = offPool([&] { return photos->changedAssets(since, fingerprint); });
            std::vector<AnnouncedWriteObservation> observations;
            for (const auto& a : assets)
                if (a.modificationDate)
                    observations.push_back(
                        {AnnouncedWriteKey::photosLocalIdentifier(a.localIdentifier), *a.modificationDate, {}});
            const auto matched = keysOf(_ledger->explanations(observations));
            std::set<std::string> explained;
            // An asset is its own master here, so no folding over versions is needed. Assets
            // without a modification date were never observed and thus cannot be in matched.
            for (const auto& a : assets)
                if (among.contains(a.localIdentifier) &&
                    matched.contains(AnnouncedWriteKey::photosLocalIdentifier(a.localIdentifier).normalized()))
                    explained.insert(a.localIdentifier);
            return explained;
        }
    } catch (...) {
        warn(source, "cannot match the sync with announced writes, everything goes the normal way: " +
                         errorText(std::current_exception()));
    }
    return {};
}

// Judges each master by its whole file group, the media file and what belongs to it. It is
// explained when at least one file changed since the given date and every changed file is in its
// announced state. It has no catch of its own; exceptions end in explainedMasters.
std::set<std::string> AnnouncedWriteReconciler::explainedFinderMasters(const Persistence::Source& source,
                                                                       const std::set<std::string>& among,
                                                                       Platform::Date since) const {
    const auto announced = _ledger->announcedFileStates(sourcePath(source));
    if (announced.empty())
        return {};
    // Ids for which the repository has no path are absent from this map and so are never reported
    // as explained.
    const auto paths = _sourceSyncRepository->masterPaths(source.internalUuid(), among);
    std::vector<std::string> masters;
    for (const auto& [id, path] : paths)
        masters.push_back(path);
    const auto groups = fileGroups(masters);
    // The union over all groups lets the file states be read in one call, with a file shared by
    // two masters listed once.
    std::set<std::string> every;
    for (const auto& [master, group] : groups)
        every.insert(group.begin(), group.end());
    const auto states = fileStates(every, true);

    std::set<std::string> explained;
    for (const auto& [externalId, masterPath] : paths) {
        auto found = groups.find(masterPath);
        // A master without a group is still checked on its own path instead of being passed over.
        const std::vector<std::string> files =
            found == groups.end() ? std::vector<std::string>{masterPath} : found->second;
        bool anyChanged = false;
        bool allAnnounced = true;
        for (const auto& file : files) {
            const auto key = CatalogKit::normalizedPath(file);
            auto state = states.find(key);
            // A file without a state counts neither as changed nor as unannounced.
            if (state == states.end())
                continue;
            // A change has to be at least one full second later than since: with since at 100.0, a
            // date of 100.6 is ignored and 101.0 counts. A newer attribute date alone also makes
            // the file changed, and it must then pass the announced-state test below.
            const bool changed = seconds(state->second.modificationDate - since) >= 1.0 ||
                                 (state->second.attributeDate && seconds(*state->second.attributeDate - since) >= 1.0);
            if (!changed)
                continue;
            anyChanged = true;
            auto announcedState = announced.find(key);
            // The size must be equal, while dates may differ by up to one second either way. For
            // 5000 bytes announced at 200.0, a file of 5000 bytes dated 200.8 passes, but one
            // dated 201.5 or holding 5001 bytes does not. The first mismatch settles the master,
            // so the loop stops.
            if (announcedState == announced.end() || announcedState->second.size != state->second.size ||
                std::fabs(seconds(announcedState->second.modificationDate - state->second.modificationDate)) > 1.0) {
                allAnnounced = false;
                break;
            }
        }
        // A master with no changed file is not explained: something other than its files put it
        // into the sync, and that must not be hidden.
        if (anyChanged && allAnnounced)
            explained.insert(externalId);
    }
    return explained;
}

// Sorts a batch by master, because a master can skip full processing only if all its changed files
// are announced. Returns nullopt when no master qualifies, also when single files did match, and
// when the database lookups fail.
std::optional<RealtimeExplanation>
AnnouncedWriteReconciler::explainRealtimeChanges(const Persistence::Source& source,
                                                 const std::set<std::string>& touchedPaths,
                                                 const std::set<std::string>& addedPaths,
                                                 bool hasStructuralChanges) const {
    std::set<std::string> candidates;
    // Other kinds of files are dropped here, so they also have no influence on explainsWholeBatch
    // below.
    for (const auto* paths : {&touchedPaths, &addedPaths})
        for (const auto& path : *paths)
            if (isMediaPath(path) || isSideCarPath(path))
                candidates.insert(path);
    if (candidates.empty() || !_ledger->hasAnnouncedWrites())
        return std::nullopt;

    std::vector<AnnouncedWriteObservation> observations;
    // A candidate for which no state comes back yields no observation. It then stays unmatched and
    // counts against its master.
    for (const auto& [key, state] : fileStates(candidates, false))
        observations.push_back({AnnouncedWriteKey::path(key), state.modificationDate, state.size});
    auto matches = _ledger->explanations(observations);
    if (matches.empty())
        return std::nullopt;
    // The keys are copied out now, since matches is moved into the result at the end while
    // isMatched reads only this set.
    const auto matchedKeys = keysOf(matches);
    auto isMatched = [&](const std::string& path) {
        return matchedKeys.contains(AnnouncedWriteKey::path(CatalogKit::normalizedPath(path)));
    };

    std::set<std::string> sideCars;
    for (const auto& path : candidates)
        if (isSideCarPath(path))
            sideCars.insert(path);
    // Collects under each master path the files that changed for it. A touched a.jpg and its
    // sidecar a.xmp both end up under a.jpg, so they are judged together.
    std::map<std::string, std::set<std::string>> changedByMaster;
    std::set<std::string> knownMasters;
    try {
        for (const auto& [sideCar, masters] : masterPaths(source, sideCars))
            for (const auto& master : masters)
                changedByMaster[master].insert(sideCar);
        // Only touched media get an entry. A media file that was merely added has none, so it
        // never becomes an explained path and keeps explainsWholeBatch false.
        for (const auto& path : touchedPaths)
            if (isMediaPath(path))
                changedByMaster[path].insert(path);
        std::vector<std::string> keys;
        for (const auto& [master, files] : changedByMaster)
            keys.push_back(master);
        // Only masters already stored for this source are returned. A path not yet ingested needs
        // full processing, whatever the ledger says.
        for (const auto& [path, uuid] : _existingSourceRepository->getMastersUuidsByPath(source, keys))
            knownMasters.insert(path);
    } catch (...) {
        warn(source, "cannot match a realtime batch with announced writes, it goes the normal way: " +
                         errorText(std::current_exception()));
        return std::nullopt;
    }

    RealtimeExplanation explanation;
    std::set<std::string> explainedFiles, otherFiles;
    for (const auto& [master, files] : changedByMaster) {
        // With a.jpg and a.xmp changed and only a.xmp matched, the master fails and both files go
        // to otherFiles.
        const bool explained =
            knownMasters.contains(master) && std::all_of(files.begin(), files.end(), isMatched);
        if (explained) {
            explanation.metadataOnlyMasterPaths.insert(master);
            explainedFiles.insert(files.begin(), files.end());
        } else {
            otherFiles.insert(files.begin(), files.end());
        }
    }
    // A sidecar shared by two masters can be in both sets. It is then left out here, because the
    // master that was not explained still needs it handled normally.
    for (const auto& path : explainedFiles)
        if (!otherFiles.contains(path))
            explanation.explainedPaths.insert(path);
    // Limited to added sidecars, so the caller can tell files that are new from those that were
    // merely rewritten.
    for (const auto& path : explanation.explainedPaths)
        if (addedPaths.contains(path) && isSideCarPath(path))
            explanation.newSideCarPaths.insert(path);
    // A matched file is not enough: a matched sidecar without a known master is in no explained
    // set, and the batch then has to be processed further.
    explanation.explainsWholeBatch =
        !hasStructuralChanges && std::all_of(candidates.begin(), candidates.end(), [&](const std::string& path) {
            return isMatched(path) && explanation.explainedPaths.contains(path);
        });
    if (explanation.metadataOnlyMasterPaths.empty())
        return std::nullopt;
    explanation.matches = std::move(matches);
    return explanation;
}

} // namespace SourceIngestion
