/*
 * Decides what a finished re-processing pass may delete, then deletes it. The stored outputs of
 * the pass's messages are merged into one report and compared with the source's recorded masters
 * and versions: what was neither processed nor kept is due for deletion, unless a skip reason was
 * found. Masters go first, then versions, then folders; the cache refresh and the success event
 * come after them. An exception on the way becomes a failure event, and both roads meet where the
 * source is handed back.
 */
#include "SourceIngestion/CatalogPartialProcessing/Sagas/ProcessEndOfExistingSourceCommandHandler.h"

#include "Core/TimeTracker/TimeTracker.h"
#include "MessageQueue/Queue/MessageQueue.h"
#include "MessageQueue/Records/Message.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Log/Logger.h"
#include "Shared/CQRS/LogCommandHandlerResult.h"
#include "SourceIngestion/CatalogPartialProcessing/Sagas/ExistingSourceDeletions.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/CatalogProcessing/Domain/MasterProcessingEvents.h"
#include "SourceIngestion/CatalogProcessing/Domain/SourceCreationMessages.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/FileSystemFolderIngestionService.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceService.h"
#include "SourceIngestion/CatalogProcessing/Sagas/DirectSourceCacheService.h"
#include "SourceIngestion/Shared/Infrastructure/ExistingSourceRepository.h"

namespace SourceIngestion {

using MessageQueue::Message;
using MessageQueue::MessageStatus;
using Persistence::Source;
using Persistence::SourceStatus;
using Platform::LogLevel;

namespace {

constexpr const char* kTag = "[ProcessExistingSourceSaga] ";
constexpr const char* kExecutionTag = "[ProcessExistingSourceSaga execution] ";

// What the pass's end-of-batch messages reported.
struct PassReport {
    // Record uuids of masters the batches finished; a recorded master found neither here nor among
    // the kept ones is due for deletion.
    std::set<std::string> processedMasterUuids;
    // Seeds keptMasterUuids in execute, which shields a failed master and its versions from
    // deletion.
    std::set<std::string> failedMasterUuids;
    // Catalog ids, not record uuids, of masters that succeeded or failed; compared with the
    // scheduled ids to find masters that stayed silent.
    std::set<std::string> reportedCatalogMasterIds;
    // A recorded version missing from this set is deleted unless its master is kept.
    std::set<std::string> seenVersionUuids;
    std::set<std::string> touchedMasterUuids;
    std::set<std::string> touchedVersionUuids;
    // A list, so a uuid reported by two batches stays twice, unlike in the sets above.
    std::vector<std::string> touchedThumbnailVersionUuids;
    std::vector<MasterError> collectedMasterErrors;
};

// Merges by union, so the order of the messages shows only in the thumbnail and error lists.
PassReport readReport(const std::vector<Message>& messages) {
    PassReport report;
    for (const auto& message : messages) {
        if (!message.output)
            continue;
        // Declared afresh for each message and merged only after the parse succeeded, so a
        // half-read output leaves no trace in the report.
        BatchCatalogMasterProcessingSucceededEvent batch;
        try {
            Platform::JSON::parse(*message.output).get_to(batch);
        } catch (const std::exception&) {
            // The other commands of the pass store other outputs.
            continue;
        }
        report.processedMasterUuids.insert(batch.mastersUuids.begin(), batch.mastersUuids.end());
        report.reportedCatalogMasterIds.insert(batch.catalogMasterIds.begin(), batch.catalogMasterIds.end());
        report.seenVersionUuids.insert(batch.allVersionsUuids.begin(), batch.allVersionsUuids.end());
        report.touchedMasterUuids.insert(batch.touchedMasterUuids.begin(), batch.touchedMasterUuids.end());
        report.touchedVersionUuids.insert(batch.touchedVersionsUuids.begin(), batch.touchedVersionsUuids.end());
        report.touchedThumbnailVersionUuids.insert(report.touchedThumbnailVersionUuids.end(),
                                                   batch.touchedThumbnailVersionUuid.begin(),
                                                   batch.touchedThumbnailVersionUuid.end());
        for (const auto& error : batch.masterErrors) {
            // An error may come without a uuid, but its catalog id still counts as reported. A
            // failed master therefore does not look missing and does not block the deletion of
            // others.
            if (error.masterUuid)
                report.failedMasterUuids.insert(*error.masterUuid);
            report.reportedCatalogMasterIds.insert(error.catalogMasterId);
            report.collectedMasterErrors.push_back(error);
        }
    }
    return report;
}

// The result is sorted and free of duplicates because it is read from a set.
std::vector<std::string> listOf(const std::set<std::string>& values) { return {values.begin(), values.end()}; }

// Takes the first set by value, so the caller's report stays unchanged.
std::set<std::string> unionOf(std::set<std::string> a, const std::set<std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// Formats -1.0 when the tracker has no duration to give.
std::string secondsText(const Core::TimeTracker& tracker) {
    return Core::TimeTracker::formatSeconds(tracker.duration(Platform::Clock::standard()->now()).value_or(-1.0));
}

} // namespace

ProcessEndOfExistingSourceCommandHandler::ProcessEndOfExistingSourceCommandHandler(
    ProcessEndOfExistingSourceDependencies dependencies)
    : d_(std::move(dependencies)) {}

void ProcessEndOfExistingSourceCommandHandler::log(LogLevel level, const std::string& text) const {
    if (d_.logger)
        d_.logger->logMessage(level, text);
}

// The checks run in order and the first hit is the answer: interruption, unread masters, silent
// masters, then an empty schedule. With 3 scheduled ids of which 2 reported, the text is "1 of the
// 3 scheduled master(s) never reported".
std::optional<std::string> ProcessEndOfExistingSourceCommandHandler::deletionSkipReason(
    const std::vector<Message>& messages, const std::set<std::string>& scheduledIds,
    const std::set<std::string>& reportedCatalogMasterIds, std::size_t sourceMasterCount, bool isSubsetPass,
    std::int64_t unreadMastersCount) {
    for (const auto& message : messages)
        if (message.status == MessageStatus::cancelled || message.status == MessageStatus::stop)
            return "the pass was interrupted (message " + message.name + " is " + MessageQueue::toString(message.status) +
                   ")";
    // Read errors carry no id: any master of the source may be among them.
    if (unreadMastersCount > 0)
        return std::to_string(unreadMastersCount) + " master(s) of the catalog could not be read";
    std::size_t missing = 0;
    for (const auto& id : scheduledIds)
        if (!reportedCatalogMasterIds.count(id))
            ++missing;
    if (missing > 0)
        return std::to_string(missing) + " of the " + std::to_string(scheduledIds.size()) +
               " scheduled master(s) never reported";
    // An empty schedule passes the check above, since nothing can be missing from it, and so needs
    // its own. A subset pass is let through: the masters it was asked about and did not process
    // can then be deleted.
    if (scheduledIds.empty() && sourceMasterCount >= 1 && !isSubsetPass)
        return "the pass scheduled no master while the source still holds " + std::to_string(sourceMasterCount);
    return std::nullopt;
}

// Translates record uuids into the external ids the deletion takes. Needs d_.deletions to be set;
// execute ensures this by treating its absence as a skip reason.
void ProcessEndOfExistingSourceCommandHandler::deleteMasters(const std::string& sourceUuid,
                                                             const std::set<std::string>& mastersUuids) {
    auto ids = d_.existingSourceRepository->getMastersExternalIds(mastersUuids);
    d_.deletions->deleteMasters(sourceUuid, std::set<std::string>(ids.begin(), ids.end()));
}

void ProcessEndOfExistingSourceCommandHandler::deleteRepresentations(const std::string& sourceUuid,
                                                                     const std::set<std::string>& representationsUuids) {
    auto ids = d_.existingSourceRepository->getRepresentationsExternalIds(representationsUuids);
    d_.deletions->deleteRepresentations(sourceUuid, std::set<std::string>(ids.begin(), ids.end()));
}

std::vector<std::int64_t>
ProcessEndOfExistingSourceCommandHandler::deleteFileSystemFolders(const Source& source,
                                                                  const std::vector<std::int64_t>& folderIds,
                                                                  const std::string& sessionUuid) {
    auto deleted = d_.deletions->deleteFileSystemFolders(source, folderIds, sessionUuid);
    // Publishes the ids that the deletion answered, not those requested, so listeners do not drop
    // a folder that is still there.
    if (auto delegate = eventPublisherDelegate)
        delegate->publish(FileSystemFoldersBatchUpdateEvent(source.internalUuid(), {}, deleted));
    return deleted;
}

// A metadata-only pass does not go through onFinishIngestion: its status is written here, as
// cancelled or active, and the resources are released directly.
void ProcessEndOfExistingSourceCommandHandler::handBack(const EndOfImageExistingSourceMediaProcessedCommand& command) {
    const auto& source = command.source;
    if (!command.processingMode.isMetadataOnly()) {
        d_.sourceService->onFinishIngestion(source);
        return;
    }
    const bool cancelled = d_.isCancelled && d_.isCancelled();
    // A failed status write is logged and swallowed so that releaseResources below still runs. An
    // unset writeSourceStatus lands here too, since calling an empty std::function throws.
    try {
        d_.writeSourceStatus(source.internalUuid(), cancelled ? SourceStatus::cancelled : SourceStatus::active);
    } catch (...) {
        log(LogLevel::warning, std::string(kTag) + "cannot restore the status of '" + source.name +
                                   "': " + errorText(std::current_exception()));
    }
    d_.sourceService->releaseResources(source);
}

ProcessEndOfExistingSourceCommandHandler::Result
ProcessEndOfExistingSourceCommandHandler::execute(const EndOfImageExistingSourceMediaProcessedCommand& command) {
    const auto& source = command.source;
    Core::TimeTracker tracker("ProcessExistingSourceSaga execution", Platform::Clock::standard());
    tracker.start();
    // A starting value only: the success road and the failure road both overwrite it.
    Result result = Result::failure(ExistingSourceProcessedError(source, "", command.sessionUuid));
    try {
        auto aggregate =
            d_.existingSourceRepository->getExistingSourceAggregate(source.internalUuid(), command.mastersUuidsToIngest);
        // Without an aggregate there is nothing to compare with; the throw leads to the failure
        // event before anything is deleted.
        if (!aggregate)
            throw HandlerError::plain("couldNotReadSource");
        auto messages = d_.messageQueue->messagesGroupUuid(command.ingestionUuid);
        auto report = readReport(messages);

        // The catalog still holds the masters the small-image filter left out.
        std::set<std::string> keptMasterUuids = report.failedMasterUuids;
        if (command.filteredCatalogMasterIds && !command.filteredCatalogMasterIds->empty()) {
            std::set<std::string> filtered(command.filteredCatalogMasterIds->begin(),
                                           command.filteredCatalogMasterIds->end());
            // Must come before the skip check, so that a scheduled id which was also filtered does
            // not count as silent. The uuids looked up next keep both the masters and their
            // versions.
            report.reportedCatalogMasterIds.insert(filtered.begin(), filtered.end());
            auto uuids = d_.existingSourceRepository->getMastersUuidsByExternalIds(source.internalUuid(), filtered);
            keptMasterUuids.insert(uuids.begin(), uuids.end());
        }

        // Despite the field's name, these ids are matched against catalog master ids, not record
        // uuids.
        const std::set<std::string> scheduledIds(command.scheduledMasterUuid.begin(), command.scheduledMasterUuid.end());
        auto reason = deletionSkipReason(messages, scheduledIds, report.reportedCatalogMasterIds,
                                         aggregate->mastersUuids.size(), command.mastersUuidsToIngest.has_value(),
                                         command.unreadMastersCount.value_or(0));
        // From here on, an empty reason implies that d_.deletions is set, which the delete methods
        // depend on.
        if (!reason && !d_.deletions)
            reason = "no deletion service is available";
        std::set<std::string> mastersToDelete;
        std::set<std::string> representationsToDelete;
        if (reason) {
            log(LogLevel::error,
                std::string(kTag) + "source '" + source.name + "': deletions skipped \u2014 " + *reason);
        } else {
            // With recorded masters {m1, m2, m3}, m1 processed and m2 failed, only m3 is deleted.
            for (const auto& uuid : aggregate->mastersUuids)
                if (!report.processedMasterUuids.count(uuid) && !keptMasterUuids.count(uuid))
                    mastersToDelete.insert(uuid);
            // The map goes from version to master. If m1 was processed with v1 seen but v2 not, v2
            // is deleted; versions of a kept master stay even when no batch saw them. Unseen
            // versions of a master in mastersToDelete are collected here too.
            for (const auto& [version, master] : aggregate->mastersUuidsByRepresentationUuid)
                if (!keptMasterUuids.count(master) && !report.seenVersionUuids.count(version))
                    representationsToDelete.insert(version);
        }

        if (!mastersToDelete.empty())
            deleteMasters(source.internalUuid(), mastersToDelete);
        if (auto progress = progressDelegate.lock())
            progress->didProgress(4);
        if (!representationsToDelete.empty())
            deleteRepresentations(source.internalUuid(), representationsToDelete);

        // The two sets above are empty when there is a reason, but folder ids come from the
        // command or the helper, so the reason has to be tested again here.
        if (!reason) {
            if (!command.folderIdsToDelete.empty()) {
                deleteFileSystemFolders(source, command.folderIdsToDelete, command.sessionUuid);
            } else if (command.processingMode.kind() == ProcessingMode::Case::SmartIngest &&
                       source.type != Persistence::SourceType::Finder) {
                // Reached when the command names no folder: the folders this ingestion left
                // untouched are taken as gone. Finder sources are excluded.
                auto helper = d_.fileSystemFolderIngestionService->helper(source.internalUuid());
                deleteFileSystemFolders(source, helper->untouchedFolderIds(), command.sessionUuid);
            }
        }
        log(LogLevel::debug, std::string(kTag) + "delete " + std::to_string(mastersToDelete.size()) + " masters " +
                                 std::to_string(representationsToDelete.size()) + " representations ");
        if (auto progress = progressDelegate.lock())
            progress->didProgress(4);
        log(LogLevel::debug, std::string(kExecutionTag) + "Deletion " + secondsText(tracker));

        ExistingSourceProcessedSuccess event;
        event.source = source;
        event.processingMode = command.processingMode;
        event.processedMastersUuids = listOf(report.processedMasterUuids);
        // Deleted records count as modified, so listeners hear of them as well: touched {m1} and
        // deleted {m3} give {m1, m3}.
        event.modifiedMastersUuids = listOf(unionOf(report.touchedMasterUuids, mastersToDelete));
        event.modifiedVersionUuids = listOf(unionOf(report.touchedVersionUuids, representationsToDelete));
        event.modifiedThumbnailsVersionUuids = report.touchedThumbnailVersionUuids;
        event.mastersErrors = report.collectedMasterErrors;
        event.synchronizedIngestion = command.isSynchronizedIngestion;
        event.sessionUuid = command.sessionUuid;

        // An exception from here on turns the outcome into a failure although the deletions are
        // already done.
        if (d_.directCacheService)
            d_.directCacheService->updateCache(source.internalUuid(), "ExistingSourceProcessedSuccess");
        if (command.processingMode.kind() == ProcessingMode::Case::MasterPathsMetadataOnly && d_.recordSideCarsRead)
            d_.recordSideCarsRead(command.processingMode.masterFullPaths(), source);
        // Has to precede the move into result below, which may leave the event empty.
        publish(event);
        tracker.stop();
        tracker.logDuration();
        result = Result::success(std::move(event));
    } catch (...) {
        tracker.stop();
        tracker.logDuration();
        result = Result::failure(
            ExistingSourceProcessedError(source, errorText(std::current_exception()), command.sessionUuid));
        try {
            publish(*result.failureEvent());
        } catch (...) {
            // A failure that cannot be published is still returned.
        }
    }
    // Stands after the try block so that success and failure both reach it, once the outcome has
    // been settled.
    handBack(command);
    if (d_.logger)
        Shared::logCommandHandlerResult(*d_.logger, result, true);
    return result;
}

} // namespace SourceIngestion
