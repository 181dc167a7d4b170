// The need-sync checks of the incremental check that tell a catalog changed
// only by Quillo's announced writes. Everything that can throw comes before
// the first write, so a failed check leaves nothing behind.

#include <algorithm>
#include <cctype>

#include "CatalogKit/Catalogs/FileSystem/Finder/FinderCatalogHelper.h"
#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/RecordLayer.h"
#include "Persistence/Models/App/FileURL.h"
#include "Persistence/Models/App/Source/Source.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/CatalogSync/Application/AnnouncedWriteLedger.h"
#include "SourceIngestion/CatalogSync/Application/AnnouncedWriteReconciler.h"
#include "SourceIngestion/CatalogSync/Application/SourceSyncRepository.h"
#include "SourceIngestion/CatalogSync/Domain/AnnouncedWriteCatalogHelpers.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"

namespace SourceIngestion {

namespace {

using CatalogKit::NeedSyncResult;

// Lightroom ids are looked up among matched ledger keys in this form, so the comparison ignores
// the case in which the catalog spells an id. The unsigned char parameter matters: a negative char
// passed to std::toupper is undefined behaviour.
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

} // namespace

// Gives nullopt when this check has no say: another kind of catalog, no announced writes, or none
// under this source's path. Otherwise it returns the reader's own incremental result, also when
// that asks for a sync, whereas the Lightroom and Photos checks answer either nullopt or "no sync
// needed".
std::optional<NeedSyncResult> AnnouncedWriteReconciler::checkFinder(const Persistence::Source& source,
                                                                    CatalogReader& reader, Platform::Date since,
                                                                    const Fingerprint& fingerprint) const {
    if (!dynamic_cast<const CatalogKit::FinderCatalogHelper*>(reader.catalogHelper().get()))
        return std::nullopt;
    if (!_ledger->hasAnnouncedWrites())
        return std::nullopt;
    const auto announced = _ledger->announcedFileStates(sourcePath(source));
    if (announced.empty())
        return std::nullopt;
    std::map<std::string, CatalogKit::ExplainedFileState> explained;
    for (const auto& [path, state] : announced)
        explained[path] = CatalogKit::ExplainedFileState{state.modificationDate, state.size};
    auto result = reader.checkIncrementalSource(since, fingerprint, explained);
    // Side effects happen only when no sync is needed and at least one file was explained. With
    // needsSync set, the result goes back untouched, and no row is recorded and no refresh queued.
    if (!result.needsSync && result.explainedChanges &&
        (!result.explainedChanges->changedFiles.empty() || !result.explainedChanges->newSideCars.empty())) {
        const auto& changes = *result.explainedChanges;
        info(source, std::to_string(changes.changedFiles.size()) + " changed file(s) and " +
                         std::to_string(changes.newSideCars.size()) + " new sidecar(s) in their announced state");
        // A sidecar that cannot be recorded is logged and skipped inside recordIntegrity, so the
        // refresh below still covers the other files.
        recordIntegrity(changes.newSideCars, source);
        std::set<std::string> files = changes.changedFiles;
        files.insert(changes.newSideCars.begin(), changes.newSideCars.end());
        refreshExplainedFiles(files, source);
    }
    return result;
}

// Works by elimination: every touched version must match an announced write, the fingerprints must
// agree, and needsSync must find nothing left once those versions are declared explained. The
// first step that fails returns nullopt, before the fingerprint or the ledger has been changed.
std::optional<NeedSyncResult> AnnouncedWriteReconciler::checkLightroom(const Persistence::Source& source,
                                                                       CatalogReader& reader, Platform::Date since,
                                                                       const Fingerprint& fingerprint) const {
    auto* helper = dynamic_cast<AnnouncedWriteLightroomHelper*>(reader.catalogHelper().get());
    if (!helper || !_ledger->hasAnnouncedWrites())
        return std::nullopt;
    const auto versions = offPool([&] { return helper->touchedVersions(since, fingerprint); });
    // One unsuitable version rejects the whole catalog. Without a touch time there is nothing to
    // compare with the ledger, and a develop step since the last check rules the version out even
    // if its time would match. With three versions, one of them having such a step, the answer is
    // nullopt.
    if (versions.empty() || std::any_of(versions.begin(), versions.end(), [](const LightroomTouchedVersion& v) {
            return !v.touchTime || v.hasDevelopHistoryStepSince;
        }))
        return std::nullopt;
    std::vector<AnnouncedWriteObservation> observations;
    for (const auto& v : versions)
        observations.push_back({AnnouncedWriteKey::lightroomIdGlobal(v.idGlobal), *v.touchTime, std::nullopt});
    const auto matches = _ledger->explanations(observations);
    std::set<std::string> matchedIds;
    for (const auto& m : matches)
        if (m.key.kind == AnnouncedWriteKey::Kind::lightroomIdGlobal)
            matchedIds.insert(m.key.value);
    // All or nothing: with three touched versions and two matched ids, the third sends the catalog
    // back with nullopt. The id has to go through upper here, as the matched values come from
    // ledger keys and not from the catalog.
    for (const auto& v : versions)
        if (!matchedIds.contains(upper(v.idGlobal)))
            return std::nullopt;

    const auto current = offPool([&] { return helper->fingerPrint(); });
    // Compared only when both fingerprints exist. If either is missing, the decision rests on
    // needsSync below.
    if (fingerprint && current && !helper->sameFingerprint(*fingerprint, *current, {"imageChangeCounter"}))
        return std::nullopt;
    // Keyed by the id as the catalog spells it, not by the upper-case form, because this map goes
    // back to the same helper.
    std::map<std::string, Platform::Date> explainedVersions;
    for (const auto& v : versions)
        explainedVersions[v.idGlobal] = *v.touchTime;
    // The fingerprint just read is preferred, and the old one serves only when none could be read.
    // The touched versions are passed along so that what remains is change beyond them.
    const auto remaining =
        offPool([&] { return helper->needsSync(since, current ? current : fingerprint, explainedVersions); });
    if (remaining.needsSync)
        return std::nullopt;

    store(current, source, fingerprint);
    info(source, std::to_string(versions.size()) + " touched image(s) in their announced state");
    // All matches were needed to prove that no sync is due, but only those not yet applied need a
    // refresh. Otherwise a write seen by two checks would queue the same work twice.
    const auto unapplied = unappliedMatches(matches);
    std::set<std::string> unappliedIds;
    for (const auto& m : unapplied)
        if (m.key.kind == AnnouncedWriteKey::Kind::lightroomIdGlobal)
            unappliedIds.insert(m.key.value);
    // Versions sharing a master collapse into one entry: two unapplied versions of one master lead
    // to one refresh.
    std::set<std::string> masters;
    for (const auto& v : versions)
        if (unappliedIds.contains(upper(v.idGlobal)))
            masters.insert(v.masterIdGlobal);
    refreshMetadata(masters, source, unapplied);
    // Holds even if masters was empty or the scheduling failed. In the latter case the matches
    // stay unapplied in the ledger.
    return NeedSyncResult::noSyncNeeded();
}

// Follows the same plan as the Lightroom check, but each asset is its own master and there is no
// second needsSync pass. Insertions and deletions are therefore ruled out explicitly.
std::optional<NeedSyncResult> AnnouncedWriteReconciler::checkPhotos(const Persistence::Source& source,
                                                                    CatalogReader& reader, Platform::Date since,
                                                                    const Fingerprint& fingerprint) const {
    auto* helper = dynamic_cast<AnnouncedWritePhotosHelper*>(reader.catalogHelper().get());
    if (!helper || !_ledger->hasAnnouncedWrites())
        return std::nullopt;
    struct Changes {
        std::vector<PhotosChangedAsset> changed;
        std::optional<std::set<std::string>> inserted, deleted;
    };
    const auto changes = offPool([&] {
        Changes c;
        c.changed = helper->changedAssets(since, fingerprint);
        c.inserted = helper->insertedAssetIds(since, fingerprint);
        c.deleted = helper->deletedAssetIds(since, fingerprint);
        return c;
    });
    // One inserted or deleted asset is enough to give up, since a metadata-only refresh can
    // neither add nor remove a master. An asset without a modification date cannot be matched, and
    // an empty change list leaves nothing to explain.
    if ((changes.inserted && !changes.inserted->empty()) || (changes.deleted && !changes.deleted->empty()) ||
        changes.changed.empty() ||
        std::any_of(changes.changed.begin(), changes.changed.end(),
                    [](const PhotosChangedAsset& a) { return !a.modificationDate; }))
        return std::nullopt;
    std::vector<AnnouncedWriteObservation> observations;
    for (const auto& a : changes.changed)
        observations.push_back(
            {AnnouncedWriteKey::photosLocalIdentifier(a.localIdentifier), *a.modificationDate, std::nullopt});
    const auto matches = _ledger->explanations(observations);
    // Compares counts only, so it relies on the ledger giving at most one match per observation.
    // Five changed assets with four matches return nullopt.
    if (matches.size() != observations.size())
        return std::nullopt;
    const auto current = offPool([&] { return helper->fingerPrint(); });
    store(current, source, fingerprint);

    const auto unapplied = unappliedMatches(matches);
    std::set<AnnouncedWriteKey> unappliedKeys;
    for (const auto& m : unapplied)
        unappliedKeys.insert(m.key);
    // The lookup uses the normalized key, but the set keeps the identifier as Photos spells it,
    // because refreshMetadata hashes that exact text into the master's id.
    std::set<std::string> explainedAssets;
    for (const auto& a : changes.changed)
        if (unappliedKeys.contains(AnnouncedWriteKey::photosLocalIdentifier(a.localIdentifier).normalized()))
            explainedAssets.insert(a.localIdentifier);
    info(source, std::to_string(changes.changed.size()) + " modified asset(s) in their announced state");
    refreshMetadata(explainedAssets, source, unapplied);
    return NeedSyncResult::noSyncNeeded();
}

// Leaves the stored value alone when there is no new fingerprint, when it equals the old one, or
// when it has no JSON form. A failed write is logged and not thrown, so the caller still goes on
// to its refresh.
void AnnouncedWriteReconciler::store(const Fingerprint& fingerprint, const Persistence::Source& of,
                                     const Fingerprint& replacing) const {
    if (!fingerprint || (replacing && *replacing == *fingerprint))
        return;
    const auto text = fingerprint->asJSON(false);
    if (!text)
        return;
    try {
        _sourceSyncRepository->appConnection()->dbPool().write([&](CorePersistence::Database& db) {
            db.execute("UPDATE source SET lastIngestionFingerprint = ? WHERE internalUuid = ?",
                       CorePersistence::arguments(*text, of.internalUuid()));
        });
    } catch (...) {
        warn(of, "cannot store the fingerprint: " + errorText(std::current_exception()));
    }
}

} // namespace SourceIngestion
