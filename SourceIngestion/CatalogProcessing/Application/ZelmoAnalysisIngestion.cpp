/*
 * Turns the analyses carried by folder catalog versions into database rows. Entries with an
 * analysis become candidates, and those whose stored link came from the api are left out. The rest
 * are written either as a link with its detections or, lacking the ids for a link, as detections
 * alone; species names missing from the database are added last. Standard exceptions thrown while
 * storing are logged as a warning and do not reach the caller.
 */
#include "SourceIngestion/CatalogProcessing/Application/ZelmoAnalysisIngestion.h"

#include <algorithm>
#include <map>
#include <set>

#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "CatalogKit/Catalogs/FileSystem/Finder/FinderVersionDefinition.h"
#include "Persistence/Repositories/ZelmoLinkRepository.h"
#include "Platform/Log/Logger.h"

namespace SourceIngestion {

namespace {

struct Candidate {
    std::string representationUuid;
    CatalogKit::ZelmoAnalysis analysis;
};

std::optional<Platform::Date> analyzedAt(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    return Platform::dateFromISO8601(*text);
}

// Makes one row per detection, in the order of the analysis. Optional values that are absent are
// passed on as absent or leave the row's default.
std::vector<Persistence::ZelmoDetection> detectionsOf(const std::string& representationUuid,
                                                      const CatalogKit::ZelmoAnalysis& analysis) {
    std::vector<Persistence::ZelmoDetection> out;
    out.reserve(analysis.detections.size());
    for (std::size_t i = 0; i < analysis.detections.size(); ++i) {
        const auto& d = analysis.detections[i];
        Persistence::ZelmoDetection detection;
        detection.representationUuid = representationUuid;
        // A detection without an id is named by its position among all detections, so if the
        // second of two has none it becomes "xmp-1". The name stays the same on a later pass only
        // while the order does.
        detection.detectionId = d.detectionId ? *d.detectionId : "xmp-" + std::to_string(i);
        // Both a missing status and "bestMatch" become "to_review"; any other value is stored as
        // it was read.
        detection.status = (!d.status || d.status->rawValue == "bestMatch") ? std::string("to_review")
                                                                              : d.status->rawValue;
        if (d.area) {
            detection.boxX = d.area->x;
            detection.boxY = d.area->y;
            detection.boxWidth = d.area->w;
            detection.boxHeight = d.area->h;
        }
        detection.detectionConfidence = d.detectionConfidence;
        detection.focusLabel = d.focusLabel;
        detection.focusScore = d.focusScore;
        detection.aesthetics = d.aesthetics;
        // The first taxon is taken as the best one; confidences are not compared here, so the
        // result depends on the order of the list.
        if (!d.taxa.empty()) {
            detection.bestScientificName = d.taxa.front().scientificName;
            detection.bestConfidence = d.taxa.front().confidence;
        }
        detection.locked = false;
        out.push_back(std::move(detection));
    }
    return out;
}

// The scientific name must be present, since it is dereferenced unchecked; ingest tests it before
// calling.
Persistence::ZelmoTaxon taxonOf(const CatalogKit::ZelmoAnalysis::Taxon& taxon) {
    const auto& languages = ZelmoAnalysisIngestion::supportedLanguageCodes();
    std::map<std::string, std::string> kept;
    // Names in languages outside the supported list are dropped, "x-default" among them, which is
    // why it is looked up separately below.
    for (const auto& [code, name] : taxon.vernacularNames)
        if (std::find(languages.begin(), languages.end(), code) != languages.end())
            kept[code] = name;
    // The default name only fills a gap and never replaces a real English one. For example,
    // "x-default" Robin with "it" Pettirosso is kept as just "en" Robin.
    if (!kept.count("en")) {
        auto fallback = taxon.vernacularNames.find("x-default");
        if (fallback != taxon.vernacularNames.end())
            kept["en"] = fallback->second;
    }
    return Persistence::ZelmoTaxon(*taxon.scientificName, kept, taxon.rank, std::nullopt);
}

} // namespace

ZelmoAnalysisIngestion::ZelmoAnalysisIngestion(std::shared_ptr<Persistence::ZelmoLinkRepository> repository,
                                               std::shared_ptr<Platform::Logger> logger,
                                               std::function<Platform::Date()> now)
    : zelmoLinkRepository_(std::move(repository)), logger_(std::move(logger)), now_(std::move(now)) {
    // Calling an empty std::function throws, so a caller that passes no clock gets the platform's.
    if (!now_)
        now_ = [] { return Platform::now(); };
}

const std::vector<std::string>& ZelmoAnalysisIngestion::supportedLanguageCodes() {
    // Built once on first use and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<std::string> codes{"en", "fr", "es", "de", "ja"};
    return codes;
}

void ZelmoAnalysisIngestion::ingest(const std::vector<Entry>& entries) const {
    std::vector<Candidate> candidates;
    for (const auto& entry : entries) {
        // Photo versions of folder catalogs only; videos carry no sidecar analysis.
        auto* finder = dynamic_cast<const CatalogKit::FinderVersionItem*>(entry.version.get());
        // The cast gives null for any other kind of version and for a null pointer, so those
        // entries are skipped, as are records without an analysis.
        if (finder && finder->record().zelmoAnalysis)
            candidates.push_back({entry.representationUuid, *finder->record().zelmoAnalysis});
    }
    // Nothing to store means no database access at all, and without a repository the whole call
    // does nothing.
    if (candidates.empty() || !zelmoLinkRepository_)
        return;

    try {
        std::vector<std::string> uuids;
        uuids.reserve(candidates.size());
        for (const auto& c : candidates)
            uuids.push_back(c.representationUuid);
        // Links that came from the api take precedence over the sidecar: for those representations
        // neither link, detections nor taxa are taken from the file. They are read in one query
        // for the whole batch.
        std::set<std::string> ownedByTheInterface;
        for (const auto& link : zelmoLinkRepository_->links(uuids))
            if (link.sourceOfTruth == Persistence::ZelmoPhotoLink::SourceOfTruth::api)
                ownedByTheInterface.insert(link.representationUuid);

        std::vector<Persistence::ZelmoAnalysisResult> results;
        std::vector<std::pair<std::string, std::vector<Persistence::ZelmoDetection>>> detectionOnly;
        std::vector<Persistence::ZelmoTaxon> taxa;
        std::set<std::string> collectedNames;
        for (const auto& candidate : candidates) {
            if (ownedByTheInterface.count(candidate.representationUuid))
                continue;
            const auto& analysis = candidate.analysis;
            auto detections = detectionsOf(candidate.representationUuid, analysis);
            // Each scientific name is collected once across the batch; insert reports true only
            // the first time, so the vernacular names and rank of the first occurrence are the
            // ones kept.
            for (const auto& detection : analysis.detections)
                for (const auto& taxon : detection.taxa)
                    if (taxon.scientificName && collectedNames.insert(*taxon.scientificName).second)
                        taxa.push_back(taxonOf(taxon));
            // A link needs both ids. With only one of them, or none, the detections are still
            // stored, but without a link.
            if (analysis.photoId && analysis.installId) {
                Persistence::ZelmoPhotoLink link;
                link.representationUuid = candidate.representationUuid;
                link.installId = *analysis.installId;
                link.photoId = *analysis.photoId;
                link.linkQuality = Persistence::ZelmoPhotoLink::Quality::exact;
                link.linkedAt = now_();
                link.analyzedAt = analyzedAt(analysis.analysisDate);
                link.sourceOfTruth = Persistence::ZelmoPhotoLink::SourceOfTruth::xmp;
                results.push_back({std::move(link), std::move(detections)});
            } else {
                detectionOnly.emplace_back(candidate.representationUuid, std::move(detections));
            }
        }

        if (!results.empty())
            zelmoLinkRepository_->apply(results, std::nullopt);
        // An analysis with no detections is passed on too, as an empty list. The uuid goes along
        // separately because such a list has no row to read it from.
        for (const auto& [uuid, detections] : detectionOnly)
            zelmoLinkRepository_->replaceDetections(detections, uuid);
        std::vector<std::string> names;
        names.reserve(taxa.size());
        for (const auto& taxon : taxa)
            names.push_back(taxon.scientificName);
        // Only names the repository reports as missing are inserted, so taxa it already has are
        // not saved again from here.
        auto missing = zelmoLinkRepository_->missingTaxa(names);
        std::vector<Persistence::ZelmoTaxon> toInsert;
        // The repository answers with names, so each is matched back to its collected taxon. Names
        // are unique in that list, hence the stop at the first match.
        for (const auto& name : missing)
            for (const auto& taxon : taxa)
                if (taxon.scientificName == name) {
                    toInsert.push_back(taxon);
                    break;
                }
        if (!toInsert.empty())
            zelmoLinkRepository_->saveTaxa(toInsert);
        // Counts what was written, so representations left to the api are not included; the
        // warning below counts all candidates instead.
        if (logger_)
            logger_->logMessage(Platform::LogLevel::debug,
                                "[ZelmoLink] stored the sidecar analysis of " +
                                    std::to_string(results.size() + detectionOnly.size()) + " representation(s)");
    } catch (const std::exception& error) {
        // A failure skips the remaining steps, but calls that had already completed are not undone
        // here.
        if (logger_)
            logger_->logMessage(Platform::LogLevel::warning, "[ZelmoLink] cannot store the sidecar analysis of " +
                                                                 std::to_string(candidates.size()) +
                                                                 " representation(s): " + error.what());
    }
}

} // namespace SourceIngestion
