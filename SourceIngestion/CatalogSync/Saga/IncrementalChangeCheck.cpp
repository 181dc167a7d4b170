/*
 * Decides whether a source needs a sync in three stages: gates that end the check by throwing, a
 * comparison of the opened catalog with the date and fingerprint kept from the last ingestion, and
 * the publishing of one result. The reconciler gets two chances to answer, before the reader's own
 * comparison and again after it if the reader asks for a sync. Errors from the first two stages
 * meet in one catch, which turns them into the failure event. The kept catalog URL doubles as the
 * mark that a reader has to go back to the cache.
 */
#include "SourceIngestion/CatalogSync/Saga/IncrementalChangeCheck.h"

#include "Platform/Log/Logger.h"
#include "Shared/CQRS/LogCommandHandlerResult.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/CatalogKitSourceService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceService.h"
#include "SourceIngestion/CatalogSync/Application/AnnouncedWriteReconciler.h"
#include "SourceIngestion/CatalogSync/Application/SourceNeedSyncStateService.h"
#include "SourceIngestion/CatalogSync/Application/SourceSyncRepository.h"
#include "SourceIngestion/CatalogSync/Application/SourceSyncService.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderFactory.h"

namespace SourceIngestion {

// The idle gate comes first, then connected, then online, so a connected source is turned away
// before its online status is refreshed. Success carries the answer whether or not a sync is
// needed; failure means the question could not be answered.
CheckIncrementalChangeCommandHandler::Result
CheckIncrementalChangeCommandHandler::execute(const CheckIncrementalChangeCommand& command) {
    auto log = [&](Platform::LogLevel level, const std::string& text) {
        if (d_.logger)
            d_.logger->logMessage(level, text);
    };
    // Set only while a reader is held; the catch below uses it to decide whether to release one.
    std::optional<std::string> catalogUrl;
    // A starting value: the end of the try block or the catch replaces it.
    Result result = Result::failure(IncrementalChangeCheckFailedEvent(command.sourceUuid, ""));
    try {
        auto source = d_.sourceSyncRepository->source(command.sourceUuid);
        if (!source)
            throw HandlerError::withText("emptySource", "forUuid", command.sourceUuid);
        d_.sourceService->ensureSourceIsIdle(*source, command.sessionUuid, sourceIngestionSagaMessageNames());
        if (d_.sourceNeedSyncStateService) {
            auto state = d_.sourceNeedSyncStateService->sourceState(source->id);
            if (state && state->sourceRefreshState.caseType() == SourceRefreshState::Case::connected)
                throw HandlerError::withURL("sourceIsConnected", "at", source->url);
            // Only an answer equal to false stops the check. The throw makes an offline source a
            // failure instead of a misleading "no sync needed".
            if (d_.sourceNeedSyncStateService->refreshOnlineStatus(*source) == false) {
                log(Platform::LogLevel::info, "[CheckIncrementalSource] Source " + source->name + " (" +
                                                  command.sourceUuid +
                                                  ") is offline, its catalog is not read");
                throw HandlerError::withURL("sourceIsOffline", "at", source->url);
            }
        }
        auto reader = d_.catalogReaderFactory->catalogReader(*source);
        if (!reader)
            throw HandlerError::withURL("noCatalogReader", "atUrl", source->url);
        // From here on a throw has to give the reader back. The URL is that of the source the
        // reader was opened for, not that of `refreshed`.
        catalogUrl = source->url;
        auto refreshed = d_.sourceSyncService->checkLocation(*source);
        refreshed = d_.sourceSyncService->refreshName(refreshed, *reader);

        // Stays the answer for a source without an ingestion date, so that check still ends in
        // success.
        CatalogKit::NeedSyncResult answer = CatalogKit::NeedSyncResult::noSyncNeeded();
        if (!source->lastIngestionDate) {
            log(Platform::LogLevel::warning, "Source " + source->name + " (" + command.sourceUuid +
                                                 ") has no ingestion date, nothing to compare with");
        } else {
            // A stored text that does not parse counts as a missing fingerprint: the comparison
            // goes on with the date and an empty optional.
            std::optional<CatalogKit::CatalogQuickFingerprint> fingerprint;
            if (source->lastIngestionFingerprint) {
                try {
                    fingerprint =
                        CatalogKit::CatalogQuickFingerprint::fromJSON(*source->lastIngestionFingerprint);
                } catch (const std::exception&) {
                }
            }
            const auto since = *source->lastIngestionDate;
            const auto* reconciler = d_.announcedWriteReconciler.get();
            std::optional<CatalogKit::NeedSyncResult> explained;
            // An answer here replaces the reader's comparison altogether. The call lies outside
            // the inner try, so a throw from it fails the whole check, unlike the two calls
            // further down.
            if (reconciler)
                explained = reconciler->checkFinder(refreshed, *reader, since, fingerprint);
            if (explained) {
                answer = *explained;
            } else {
                answer = reader->checkIncrementalSource(since, fingerprint);
                // Only a positive answer needs explaining. Photos is asked only if Lightroom gives
                // nothing: an empty first result and a filled second one send out the second.
                if (answer.needsSync && reconciler) {
                    try {
                        explained = reconciler->checkLightroom(refreshed, *reader, since, fingerprint);
                        if (!explained)
                            explained = reconciler->checkPhotos(refreshed, *reader, since, fingerprint);
                        if (explained)
                            answer = *explained;
                    } catch (...) {
                        // `answer` still holds the reader's result, so the source goes on being
                        // reported as needing a sync.
                        log(Platform::LogLevel::warning,
                            "[ZelmoLink] '" + refreshed.name +
                                "': cannot match the changes with announced writes: " +
                                errorText(std::current_exception()));
                    }
                }
            }
        }
        d_.catalogReaderCache->releaseCatalogReader(source->url);
        // Cleared after the release, so that a later throw does not release the reader twice.
        catalogUrl.reset();
        result = Result::success(IncrementalChangeCheckSucceededEvent(command.sourceUuid, answer));
    } catch (...) {
        const auto text = errorText(std::current_exception());
        if (catalogUrl) {
            // A failing release is swallowed, and the event reports the error that ended the
            // check.
            try {
                d_.catalogReaderCache->releaseCatalogReader(*catalogUrl);
            } catch (...) {
            }
        }
        result = Result::failure(IncrementalChangeCheckFailedEvent(command.sourceUuid, text));
    }
    // What publishResult returns replaces our result, so the log and the caller see the same
    // outcome.
    result = publishResult(eventPublisherDelegate, std::move(result), [&](const std::string& text) {
        return IncrementalChangeCheckFailedEvent(command.sourceUuid, text);
    });
    if (d_.logger)
        Shared::logCommandHandlerResult(*d_.logger, result, false);
    return result;
}

} // namespace SourceIngestion
