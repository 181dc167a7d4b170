/*
 * Runs the thumbnail computation of one master from command to result event. It fetches an
 * aggregate, lets the computing steps work on it, saves it, and only then announces the outcome
 * and refreshes the processing cache. Videos take their images from the master file and link them
 * to the versions, while other masters have each version computed. Exceptions from these steps,
 * cancellation included, end in one catch that turns them into a failure event. Versions that
 * merely lack a thumbnail are listed in the success event instead.
 */
#include "SourceIngestion/Thumbnail/CommandHandlers/ComputeMasterVersionsThumbnailsCommandHandler.h"

#include <sstream>
#include <system_error>

#include "MediaIO/MediaIOModuleConfig.h"
#include "MediaIO/Thumbnails/ThumbnailService.h"
#include "Persistence/Repositories/SourceConfigurationService.h"
#include "Platform/Log/Logger.h"
#include "Shared/Utils/IOArbiter.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/CatalogProcessing/Domain/MasterMessages.h"
#include "SourceIngestion/SourceIngestionModuleConfig.h"
#include "SourceIngestion/Thumbnail/ThumbnailRepository.h"

namespace SourceIngestion {

using Handler = ComputeMasterVersionsThumbnailsCommandHandler;
using Persistence::ThumbnailComputationStatusSet;

namespace {

std::string quoted(const std::string& value) { return "\"" + value + "\""; }

} // namespace

Handler::Errors Handler::Errors::cannotFetchThumbnailsAggregate(const std::string& masterUuid) {
    return Errors(Code::cannotFetchThumbnailsAggregate,
                  "cannotFetchThumbnailsAggregate(forMasterUuid: " + quoted(masterUuid) + ")");
}
Handler::Errors Handler::Errors::cannotBuildThumbnailUrl(const std::string& versionUuid, Core::ThumbnailsSize size,
                                                         Core::ThumbnailFormat format) {
    return Errors(Code::cannotBuildThumbnailUrl,
                  "cannotBuildThumbnailUrl(forVersionUuid: " + quoted(versionUuid) +
                      ", withSize: " + Core::ThumbnailsSizes::codingKey(size) +
                      ", withFormat: " + Core::ThumbnailFormats::codingKey(format) + ")");
}
// An absent file name is written as a bare nil, so it differs from a file really named nil:
// withFileName: nil against withFileName: "nil".
Handler::Errors Handler::Errors::cannotBuildThumbnail(const std::string& versionUuid,
                                                      const std::optional<std::string>& fileName) {
    return Errors(Code::cannotBuildThumbnail, "cannotBuildThumbnail(forVersionUuid: " + quoted(versionUuid) +
                                                  ", withFileName: " + (fileName ? quoted(*fileName) : "nil") + ")");
}
Handler::Errors Handler::Errors::noRepresentation(const std::string& uuid) {
    return Errors(Code::noRepresentation, "noRepresentation(matchinUuid: " + quoted(uuid) + ")");
}
Handler::Errors Handler::Errors::noMasterPath(const std::string& masterUuid) {
    return Errors(Code::noMasterPath, "noMasterPath(forMasterWithUuid: " + quoted(masterUuid) + ")");
}

Handler::ComputeMasterVersionsThumbnailsCommandHandler(Dependencies dependencies) : d_(std::move(dependencies)) {}

// The operation runs directly when the path is unknown or no arbiter was given, so callers need
// not test for either. The video create methods take their own slot, which is why execute calls
// them without wrapping them in another.
void Handler::inSlot(const std::optional<std::filesystem::path>& url, const std::function<void()>& operation) {
    if (url && d_.ioArbiter)
        d_.ioArbiter->withSlot(*url, operation);
    else
        operation();
}

Handler::Result Handler::execute(const ComputeMasterVersionsThumbnailsCommand& command) {
    // Declared outside the try so that the failure event can carry the path. It stays empty when
    // the run fails before the aggregate is fetched or when the master has no URL.
    std::optional<std::string> masterPath;
    std::set<std::string> failedVersions;
    std::set<std::string> touchedUuids;
    std::set<std::int64_t> touchedIds;
    try {
        auto payload = d_.sourceConfigService->payload(command.sourceUuid);
        auto fetched = d_.thumbnailRepository->fetchThumbnailsAggregate(command.masterUuid);
        if (!fetched)
            throw Errors::cannotFetchThumbnailsAggregate(command.masterUuid);
        auto aggregate = std::move(*fetched);
        auto masterURL = aggregate.masterPathDetails().url();
        if (masterURL)
            masterPath = masterURL->string();

        // Copied before any computing step, because the aggregate is changed in place and the old
        // fingerprints could not be compared afterwards. Signatures of another kind are left out.
        std::map<std::string, std::string> previousFingerprints;
        for (const auto& [uuid, version] : aggregate.representationsByUuid)
            if (version.renderSignatureKind == std::optional<std::string>(thumbnailFingerprintKind) &&
                version.renderSignature)
                previousFingerprints[uuid] = *version.renderSignature;

        // The throw lands in the catch below, so a cancelled run also returns and publishes a
        // failure.
        cancellation.throwIfCancelled();

        const auto& scope = command.computationScope;
        const bool thumbnails = scope.contains(ThumbnailComputationScope::thumbnails());
        if (thumbnails && aggregate.needsMasterPreviews())
            computeMasterPreviews(aggregate);

        if (aggregate.isVideo()) {
            // A video needs a path whatever the scope, even when only links would be made. For
            // other masters a missing path is no error here.
            if (!masterURL)
                throw Errors::noMasterPath(aggregate.master.internalUuid);
            if (thumbnails) {
                std::error_code ec;
                // With the master file gone or unreadable to the query, the thumbnails are
                // computed version by version instead. Only the failures of that fallback are
                // collected, so the touched sets of the success event stay empty for videos.
                if (std::filesystem::exists(*masterURL, ec)) {
                    inSlot(masterURL, [&] { extractVideoMasterThumbnails(aggregate, *masterURL); });
                } else {
                    auto outcome = computeRepresentationThumbnails(aggregate);
                    failedVersions.insert(outcome.failed.begin(), outcome.failed.end());
                }
            }
            // The scope says what the caller wants and the source's settings can still veto it.
            // With both flags in the scope but frame sampling off, summary is false while
            // webAssets may stay true, and the storyboard then gets default timing.
            const bool summary = scope.contains(ThumbnailComputationScope::videoSummary()) &&
                                 payload.isFrameSamplingEnabled();
            const bool webAssets = scope.contains(ThumbnailComputationScope::videoWebAssets()) &&
                                   payload.boolForKey("video.shouldGenerateWebAssets", d_.config->generateVideoWebAssets());
            if (summary || webAssets) {
                auto mediaConfig = std::make_shared<MediaIO::SourceMediaIOConfig>(d_.mediaIOConfig, payload);
                if (d_.logger) {
                    std::ostringstream interval;
                    interval << mediaConfig->summaryCaptureInterval();
                    d_.logger->info("[ComputeMasterVersionsThumbnails] master {} source {} summary={} webAssets={} "
                                    "frameSampling={} captureInterval={} snapshotPolicies.count={}",
                                    command.masterUuid, command.sourceUuid, summary ? "true" : "false",
                                    webAssets ? "true" : "false", payload.videoFrameSampling(), interval.str(),
                                    mediaConfig->videoSnapshotPolicies().size());
                }
                // The summary must come before the storyboard, which reads the timing that
                // createVideoSummary puts in the aggregate.
                if (summary)
                    createVideoSummary(aggregate, *masterURL, mediaConfig);
                if (webAssets)
                    createStoryboardAssets(aggregate, *masterURL);
            }
            for (const auto& uuid : aggregate.representationsUuids()) {
                // status gathers the flags across the three steps, while version is a copy that
                // keeps the statuses from before the loop body. Each link method returns those old
                // statuses plus its own flags, so assigning its result instead of merging it would
                // lose the previous step's flags. For example, linkStoryboardAssets knows nothing
                // of a videoSummaryIsPresent added just before.
                auto status = aggregate.representationsByUuid.at(uuid).thumbnailComputationStatus;
                auto version = aggregate.representationsByUuid.at(uuid);
                if (summary) {
                    status.insert(linkVideoSummary(aggregate.master, version));
                    aggregate.setThumbnailComputationStatus(status, uuid);
                }
                if (webAssets) {
                    status.insert(linkStoryboardAssets(aggregate.master, version));
                    aggregate.setThumbnailComputationStatus(status, uuid);
                }
                if (thumbnails) {
                    status.insert(linkMasterThumbnails(aggregate.master, version));
                    aggregate.setThumbnailComputationStatus(status, uuid);
                }
            }
        } else if (thumbnails) {
            auto outcome = computeRepresentationThumbnails(aggregate);
            // Runs after the version thumbnails and reports nothing back, so its work does not
            // show in the touched or failed sets.
            computeHighresPreviewIfNeeded(aggregate);
            // The uuid is recorded in any case, the id only when there is one: ("A", 7) and ("B",
            // none) give the uuids A and B but only the id 7.
            for (const auto& [uuid, id] : outcome.touched) {
                touchedUuids.insert(uuid);
                if (id)
                    touchedIds.insert(*id);
            }
            failedVersions.insert(outcome.failed.begin(), outcome.failed.end());
        }

        // Saving precedes all the events below, so listeners are not told of statuses that were
        // not stored. If it throws, the success events are skipped.
        d_.thumbnailRepository->saveThumbnailsAggregate(aggregate);
        // The flag is inverted: a caller that rewrites the search cache itself must not have it
        // rewritten here as well.
        publishVersionsThumbnailsComputed(aggregate, !command.callerRewritesSearchCache());

        std::vector<std::string> changed;
        // Only a version that had a fingerprint before can count as changed. "f1" becoming "f2" is
        // reported, and so is "f1" becoming empty while the kind stays; a first "f2" is not, nor
        // is a version whose signature is now of another kind.
        for (const auto& [uuid, version] : aggregate.representationsByUuid) {
            auto previous = previousFingerprints.find(uuid);
            if (previous == previousFingerprints.end() ||
                version.renderSignatureKind != std::optional<std::string>(thumbnailFingerprintKind))
                continue;
            if (!version.renderSignature || *version.renderSignature != previous->second)
                changed.push_back(uuid);
        }
        if (!changed.empty() && eventPublisherDelegate) {
            try {
                RepresentationRenderSignatureChangedEvent event;
                event.sourceUuid = command.sourceUuid;
                event.representationUuids = changed;
                eventPublisherDelegate->publish(event);
            } catch (...) {
                // Listeners catch up at the next change.
            }
        }

        refreshProcessingCache(aggregate);

        if (!failedVersions.empty() && d_.logger)
            d_.logger->warning("[ComputeMasterVersionsThumbnailsCommandHandler] {} representation(s) without thumbnail "
                               "for master {} at {}",
                               failedVersions.size(), command.masterUuid, masterPath.value_or("unknown path"));

        MasterVersionsThumbnailsComputedSuccessEvent success;
        success.masterUuid = command.masterUuid;
        success.masterPath = masterPath;
        // These are the versions named in the command, not a list of those that succeeded; the
        // failed ones are set apart below.
        success.versionsUuids = command.versionsUuids;
        success.thumbnailTouchedVersionUuids = touchedUuids;
        success.thumbnailTouchedVersionIds = touchedIds;
        success.computationScope = command.computationScope;
        success.sessionUuid = command.sessionUuid;
        if (!failedVersions.empty())
            success.failedVersionsUuids = failedVersions;
        Result result = Result::success(success);
        // Still inside the try: if the publisher throws here, the caller gets a failure although
        // the statuses are already saved.
        if (eventPublisherDelegate)
            eventPublisherDelegate->publish(success);
        return result;
    } catch (...) {
        // Must stay within the catch block, where current_exception still refers to the caught
        // error.
        auto text = errorText(std::current_exception());
        if (d_.logger)
            d_.logger->warning("[ComputeMasterVersionsThumbnailsCommandHandler] Error computing thumbnails: {}", text);
        MasterVersionsThumbnailsComputedFailureEvent failure;
        failure.masterUuid = command.masterUuid;
        failure.versionsUuids = command.versionsUuids;
        failure.sessionUuid = command.sessionUuid;
        failure.computationScope = command.computationScope;
        failure.error = text;
        failure.masterPath = masterPath;
        Result result = Result::failure(failure);
        // A second exception, this time from the publisher, must not replace the failure already
        // built.
        try {
            if (eventPublisherDelegate)
                eventPublisherDelegate->publish(failure);
        } catch (...) {
            // The failure is returned whether or not it went out.
        }
        return result;
    }
}

} // namespace SourceIngestion
