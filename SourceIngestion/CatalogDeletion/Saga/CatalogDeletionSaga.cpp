/*
 * Spreads a deletion of versions over the sources that hold them. execute groups the versions by
 * source and runs process on each group concurrently; process waits for the source to be free,
 * opens a reader, propagates the deletion, settles the trash state and releases the reader, in
 * that order. An error in one source becomes an outcome with failures, so the others go on. The
 * dependencies are shared by the concurrent runs and must bear being called in parallel.
 */
#include "SourceIngestion/CatalogDeletion/Saga/CatalogDeletionSaga.h"

#include <set>
#include <thread>

#include "CatalogKit/TavikCatalogKitModule.h"
#include "Core/StructuredConcurrency/ConcurrentCollections.h"
#include "Platform/Log/Logger.h"
#include "SourceIngestion/CatalogDeletion/CatalogDeletionRepository.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"

namespace SourceIngestion {

using Persistence::Source;

// Missing sleep and logger get working defaults, so the other methods call them untested; openURL
// stays optional and is tested before use.
CatalogDeletionSaga::CatalogDeletionSaga(CatalogDeletionSagaDependencies dependencies) : d_(std::move(dependencies)) {
    if (!d_.sleep)
        d_.sleep = [](std::chrono::nanoseconds duration) { std::this_thread::sleep_for(duration); };
    if (!d_.logger)
        d_.logger = CatalogKit::catalogKitLogger();
}

// A reader in the cache is the sign that the source is in use. This has to run before
// obtainReader, so that a reader found here belongs to someone else. With kBusyChecks at 3 it
// would check and sleep three times, then throw.
void CatalogDeletionSaga::waitUntilSourceIsFree(const Source& source) {
    for (int counter = 0;; ++counter) {
        if (!d_.catalogReaderCache->catalogReader(source.url))
            return;
        if (counter == 0)
            d_.logger->info("[CatalogDeletion] Source {} is being synchronized: waiting before deleting", source.name);
        d_.sleep(kBusyPollInterval);
        if (counter + 1 == kBusyChecks)
            throw HandlerError::withURL("sourceIsBusy", "at", source.url);
    }
}

// Returns the number of versions that failed. A Finder source is judged by the disk and
// propagationFailures is ignored: of 5 versions with 2 still on disk, 3 get their trash state
// cleared and 2 is returned. Other sources return the automator's number and keep their trash
// state.
std::int64_t CatalogDeletionSaga::completeDeletion(const SourceDeletionAggregate& sourceToProcess,
                                                   bool /*deleteMasterFile*/, std::int64_t propagationFailures) {
    const auto& source = sourceToProcess.source;
    if (source.type == Persistence::SourceType::Finder) {
        std::vector<std::pair<std::string, std::string>> still;
        try {
            still = d_.catalogDeletionRepository->versionsWithMasterFileStillOnDisk(sourceToProcess.versionsUuids);
        } catch (...) {
            // Taken as nothing left on disk.
        }
        std::set<std::string> failed;
        for (const auto& [version, path] : still) {
            d_.logger->error("[CatalogDeletion] Could not move to the Finder trash: {}", path);
            failed.insert(version);
        }
        std::vector<std::string> deleted;
        for (const auto& version : sourceToProcess.versionsUuids)
            if (!failed.count(version))
                deleted.push_back(version);
        try {
            d_.catalogDeletionRepository->clearTrashState(deleted);
        } catch (...) {
            // Only logged: the files are already dealt with, so the failure count stays as it is.
            d_.logger->error("[CatalogDeletion] Could not clear the trash state in source {}: {}", source.name,
                             errorText(std::current_exception()));
        }
        return static_cast<std::int64_t>(failed.size());
    }
    if (source.type == Persistence::SourceType::Lightroom && d_.openURL)
        d_.openURL(source.url);
    return std::max<std::int64_t>(0, propagationFailures);
}

CatalogDeletionSaga::SourceOutcome CatalogDeletionSaga::process(const SourceDeletionAggregate& aggregate) {
    const auto& source = aggregate.source;
    try {
        waitUntilSourceIsFree(source);
        d_.obtainReader(source, aggregate.mastersExternalIds);
        // For a folder catalog, false makes the handler skip the automator altogether; for other
        // kinds the flag is passed on to it.
        const bool deleteMasterFile = source.sourceSubType != Persistence::SourceSubType::HiddenManagedSource;
        PropagateCatalogDeletionCommand command(source.url, source.internalUuid(), aggregate.mastersExternalIds,
                                                aggregate.versionsExternalIds, deleteMasterFile);
        auto result = d_.propagate(command);
        if (!result.isSuccess()) {
            // Released before the throw because the catch below does not release the reader.
            d_.catalogReaderCache->releaseCatalogReader(source.url);
            throw Shared::CommandHandlerErrors::commandHasFailed(
                std::make_shared<CatalogDeletionPropagatedFailedEvent>(*result.failureEvent()));
        }
        const auto event = *result.successEvent();
        const auto failures = completeDeletion(aggregate, deleteMasterFile, event.numberOfFailure);
        // Released only after completeDeletion, so another run waiting for this url stays blocked
        // until the trash state is settled.
        d_.catalogReaderCache->releaseCatalogReader(source.url);
        return SourceOutcome{event.sourceUuid, aggregate.mastersUuids, source.name, failures};
    } catch (...) {
        d_.logger->error("[CatalogDeletion] Deletion failed in source {} ({}): {}", source.name, source.internalUuid(),
                         errorText(std::current_exception()));
        // Without a sourceUuid, execute records no deleted masters for this source, and all its
        // versions count as failed.
        return SourceOutcome{std::nullopt, {}, source.name, static_cast<std::int64_t>(aggregate.versionsUuids.size())};
    }
}

CatalogDeletionSaga::Result CatalogDeletionSaga::execute(const ApplyVersionsDeletionCommand& command) {
    Result result = Result::failure(CatalogVersionsDeletedFailedEvent(""));
    try {
        auto aggregates = d_.catalogDeletionRepository->sourceDeletionAggregates(command.versionsUuiIds);
        CatalogVersionsDeletedSuccessEvent event;
        if (!aggregates.empty()) {
            // process hands back values and does not touch event, so the loop below can fill it
            // without a lock.
            auto stream = Core::concurrentMapStream(std::move(aggregates),
                                                    [this](const SourceDeletionAggregate& a) { return process(a); });
            while (auto outcome = stream.next()) {
                if (outcome->sourceUuid)
                    event.mastersUuidsBysourceUuid[*outcome->sourceUuid] = outcome->mastersUuids;
                // A source can be in both lists: 2 failures out of 5 versions still record its
                // masters. A source that threw with 4 versions adds only its name and 4 failures,
                // and the command still succeeds.
                if (outcome->failedVersionsCount >= 1) {
                    event.failedSourcesNames.push_back(outcome->sourceName);
                    event.failedVersionsCount += outcome->failedVersionsCount;
                }
            }
        }
        result = Result::success(std::move(event));
    } catch (...) {
        result = Result::failure(CatalogVersionsDeletedFailedEvent(errorText(std::current_exception())));
    }
    return publishResult(eventPublisherDelegate, std::move(result),
                         [](const std::string& text) { return CatalogVersionsDeletedFailedEvent(text); });
}

} // namespace SourceIngestion
