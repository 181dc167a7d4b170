/*
 * Turns a catalog's stream of masters into scheduled commands. execute finds the open reader and
 * the cached source aggregate, opens a scan for large listings, and hands over to
 * parseAndScheduleProcessCatalogMasters. There each master passes through a queue of in-flight
 * slots, then the scheduler, then the current batch, and a full or final batch is followed by its
 * closing command. The counters and the list of filtered ids are members that grow during the run
 * and are not reset, so they describe one execution only. An error cancels the catalog read and
 * comes back to execute, which converts it into the failure event.
 */
#include "SourceIngestion/CatalogProcessing/Sagas/ScheduleListOfCatalogMastersSaga.h"

#include <algorithm>
#include <deque>

#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "Core/TimeTracker/TimeTracker.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Log/Logger.h"
#include "Shared/CQRS/LogCommandHandlerResult.h"
#include "Shared/Utils/PerformanceMode.h"
#include "Shared/Utils/ScanCoordinator.h"
#include "Shared/Worker/CommandScheduler.h"
#include "SourceIngestion/CatalogProcessing/Application/SourceProcessingCache.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/SourceService.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReader.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderCache.h"
#include "SourceIngestion/SourceIngestionModuleConfig.h"

namespace SourceIngestion {

namespace {

using Persistence::SourceType;

std::string newUuid() { return Platform::UUID().uuidString(); }

// Formats the time since the tracker started, for log lines; a tracker without a duration is shown
// as -1 seconds.
std::string secondsText(const Core::TimeTracker& tracker, const std::shared_ptr<Platform::Clock>& clock) {
    auto seconds = tracker.duration(clock->now());
    return Core::TimeTracker::formatSeconds(seconds.value_or(-1.0));
}

} // namespace

ScheduleListOfCatalogMastersSaga::ScheduleListOfCatalogMastersSaga(
    ScheduleListOfCatalogMastersSagaDependencies dependencies)
    : d_(std::move(dependencies)) {}

void ScheduleListOfCatalogMastersSaga::logDebug(const std::string& text) const {
    if (d_.logger)
        d_.logger->logMessage(Platform::LogLevel::debug, text);
}

// The floor of 1 keeps the listing moving: with a window of 0 nothing would be taken from the
// stream, the in-flight queue would stay empty and the listing would end without scheduling a
// master.
int ScheduleListOfCatalogMastersSaga::workerCount() const {
    return d_.performanceModeManager ? std::max(1, d_.performanceModeManager->concurrentWorkerCount()) : 1;
}

// Applies only to Finder, GooglePhotos and iMovie sources, and only when the config asks for small
// images to be left out; otherwise the master passes without being measured.
bool ScheduleListOfCatalogMastersSaga::isFSMasterBigEnough(const CatalogKit::MasterMediaDefinition& master,
                                                           const Persistence::Source& forParentSource) const {
    const auto type = forParentSource.type;
    const bool folderLike = type == SourceType::Finder || type == SourceType::GooglePhotos || type == SourceType::iMovie;
    if (!folderLike || !d_.config || !d_.config->excludeSmallImagesFromIngestion())
        return true;
    // The longer side decides, and a missing side counts as 0. With a minimum of 300, a 200 x 150
    // master is skipped (200 < 300) and a 200 x 400 one passes.
    const double longer = std::max(master.fileWidth().value_or(0.0), master.fileHeight().value_or(0.0));
    const double minimum = d_.config->minSizeForIngestedImages();
    const std::string name = master.fileName().value_or("<empty>");
    // A longer side below 1 means that no usable size is known, and such a master is let through
    // rather than dropped.
    if (longer >= 1 && longer < minimum) {
        logDebug("[ProcessListOfCatalogMastersSaga] skipping master " + name + " because of long image dimension " +
                 Core::TimeTracker::formatSeconds(longer));
        return false;
    }
    logDebug("[ProcessListOfCatalogMastersSaga] received master " + name);
    return true;
}

ScheduleListOfCatalogMastersSaga::Result
ScheduleListOfCatalogMastersSaga::execute(const ScheduleListOfCatalogMastersCommand& command) {
    const auto& source = command.source;
    isPartialProcessing_ = command.isPartialIngestion;
    auto clock = Platform::Clock::standard();
    Core::TimeTracker tracker("ProcessListOfCatalogMastersCommand execution", clock);
    tracker.start();
    bool scanOpen = false;
    // Can be called more than once: the flag lets only the first call after beginScan reach the
    // coordinator. The success path ends the scan before it builds its event, so if that throws,
    // the catch block calls this again without effect.
    auto endScan = [&] {
        if (scanOpen && d_.scanCoordinator)
            d_.scanCoordinator->endScan();
        scanOpen = false;
    };
    // When the command asks for metadata only on all masters, the run leaves the source's
    // ingestion status events alone.
    const bool recordsEvents = command.metadataOnly.kind() != MetadataOnlyMasters::Case::all;

    // A starting value only; both the try and the catch path assign the real result.
    Result result = Result::failure(CatalogListOfMasterScheduledFailedEvent(source, ""));
    try {
        // Built ahead of both lookups because a missing reader and a missing aggregate are
        // reported with the same error.
        auto noReader = HandlerError::withURL("noCachedCatalogReader", "at", source.url);
        auto reader = d_.catalogReaderCache->catalogReader(source.url);
        if (!reader)
            throw noReader;
        auto aggregate = d_.sourceProcessingCache->getSourceAggregate(source.internalUuid());
        if (!aggregate)
            throw noReader;

        // An explicit list of ids takes precedence over the reader's own count, and an unknown
        // count becomes 1. So 120 listed ids give 120 and open a scan (threshold 100), while an
        // unknown count does not.
        const std::int64_t expected = command.mastersExternalIds
                                          ? static_cast<std::int64_t>(command.mastersExternalIds->size())
                                          : reader->expectedMastersCount().value_or(1);
        if (expected >= kScanThreshold && d_.scanCoordinator) {
            d_.scanCoordinator->beginScan();
            scanOpen = true;
        }
        // The total is ten units more than the masters, so 500 expected masters give 510. It is an
        // estimate until the listing ends and sets it again from the accepted count.
        if (auto progress = progressDelegate.lock())
            progress->setTotalWorkUnits(expected + 10);
        if (recordsEvents)
            d_.sourceService->emitIngestionEvent(*aggregate, Persistence::SourceIngestionStatus::createRepresentations,
                                                 nullptr);

        auto scheduled = parseAndScheduleProcessCatalogMasters(
            *reader, source, command.shouldUpdateOnlyChangedMasters, command.mastersExternalIds,
            command.isPartialIngestion, command.ingestionUuid, source.url, command.sessionUuid,
            command.metadataOnly, tracker);

        // Reached only when the listing did not throw; a failed run emits the first status event
        // but not this one.
        if (recordsEvents)
            d_.sourceService->emitIngestionEvent(
                *aggregate, Persistence::SourceIngestionStatus::createRepresentationsSuccess, nullptr);
        endScan();
        tracker.stop();
        tracker.logDuration();
        // A set, so a master id that was scheduled twice is reported once.
        std::set<std::string> ids;
        for (const auto& c : scheduled)
            ids.insert(c.catalogMasterId);
        result = Result::success(
            CatalogListOfMasterScheduledSucceededEvent(source, std::move(ids), command.sessionUuid));
    } catch (...) {
        endScan();
        tracker.stop();
        tracker.logDuration();
        result = Result::failure(CatalogListOfMasterScheduledFailedEvent(source, errorText(std::current_exception())));
    }

    // The lambda lets publishResult build this saga's own failure event, with the same source,
    // from an error text.
    result = publishResult(eventPublisherDelegate, std::move(result), [&](const std::string& text) {
        return CatalogListOfMasterScheduledFailedEvent(source, text);
    });
    if (d_.logger)
        Shared::logCommandHandlerResult(*d_.logger, result, true);
    return result;
}

// Runs the window over the stream. Each pass of the main loop takes the oldest slot, schedules its
// command if it has one, then refills the window from the stream. Returns the scheduled commands
// in stream order, and rethrows any error after cancelling the read.
std::vector<ProcessCatalogMasterCommand> ScheduleListOfCatalogMastersSaga::parseAndScheduleProcessCatalogMasters(
    CatalogReader& reader, const Persistence::Source& source, bool shouldUpdateOnlyChangedMasters,
    const std::optional<std::vector<std::string>>& onlyForMastersExternalIds, bool isPartialProcessing,
    const std::string& ingestionUuid, const std::string& catalogUrl, const std::string& sessionUuid,
    const MetadataOnlyMasters& metadataOnly, Core::TimeTracker& tracker) {
    auto clock = Platform::Clock::standard();
    logDebug("[ProcessListOfCatalogMastersCommand execution] starting " + secondsText(tracker, clock));

    // No list and an empty list differ: without a list the filter stays unset, while an empty list
    // passes an empty set to the reader.
    std::optional<std::set<std::string>> filter;
    if (onlyForMastersExternalIds)
        filter = std::set<std::string>(onlyForMastersExternalIds->begin(), onlyForMastersExternalIds->end());
    auto [stream, cancellable] = reader.readAllCatalogMasters(filter);

    try {
        // The first batch closes at 30, and since 30 is below 100 the limit then becomes 400 and
        // stays there. A run of 1000 masters makes batches of 30, 400, 400 and 170, the last one
        // closed after the loop.
        std::size_t batchSize = 30;
        std::vector<ProcessCatalogMasterCommand> batch;
        std::vector<ProcessCatalogMasterCommand> scheduled;
        int workers = workerCount();
        int target = workers;
        // Kept equal to the number of slots in inFlight: take adds one, the main loop subtracts
        // one for each slot it removes.
        int current = 0;
        // Masters taken and not yet scheduled, in the order they finish.
        std::deque<std::optional<ProcessCatalogMasterCommand>> inFlight;

        // One master is read ahead. An empty optional means the stream has ended, whereas a
        // present but null pointer stands for a master that could not be read; the two must not be
        // confused.
        std::optional<CatalogKit::MasterMediaDefinitionPtr> pending = stream.next();
        auto advance = [&] { pending = stream.next(); };
        // Must add exactly one slot on every path, also for a master that yields no command.
        // Without the empty slot, a window of 1 that met a filtered master would leave the queue
        // empty and end the main loop with masters still in the stream.
        auto take = [&](const CatalogKit::MasterMediaDefinitionPtr& master) {
            auto progress = progressDelegate.lock();
            const bool unread = !master;
            // The null test has to come first, because the size filter dereferences the master.
            if (unread || !isFSMasterBigEnough(*master, source)) {
                if (unread)
                    ++unreadMastersCount_;
                else
                    filteredCatalogMasterIds_.push_back(master->uuid());
                if (progress)
                    progress->didProgress(1);
                inFlight.emplace_back(std::nullopt);
                ++current;
                return;
            }
            // The master is stored in the reader before the command that names it by uuid is
            // created and scheduled.
            reader.storeMaster(master);
            ++mastersCount_;
            if (eventPublisherDelegate)
                eventPublisherDelegate->publish(SomeCatalogMastersReadEvent(source.internalUuid(), source.url,
                                                                            master->uuid(), master->masterPath()));
            // Set to true for selected masters and otherwise left empty; it is never set to false.
            std::optional<bool> onlyMetadata;
            if (metadataOnly.selects(master->uuid()))
                onlyMetadata = true;
            inFlight.emplace_back(ProcessCatalogMasterCommand(newUuid(), catalogUrl, source.internalUuid(),
                                                              master->uuid(), sessionUuid,
                                                              shouldUpdateOnlyChangedMasters, onlyMetadata));
            if (progress)
                progress->didProgress(1);
            ++current;
        };

        std::string groupUuid;
        // Needs a non-empty batch, since it reads the first command, and must run before groupUuid
        // is replaced: it captures that variable by reference and has to name the group the batch
        // was scheduled under.
        auto closeBatch = [&] {
            EndOfBatchCatalogMasterCommand end(batch.front().sourceUuid, catalogUrl, groupUuid, ingestionUuid,
                                               isPartialProcessing, sessionUuid);
            d_.commandScheduler->scheduleAfterGroup(end, std::nullopt, groupUuid, ingestionUuid);
        };

        // Fills the first window. Filtered and unread masters do not raise mastersCount_, so
        // reading goes on until enough masters are accepted or the stream ends.
        while (pending && mastersCount_ < workers) {
            take(*pending);
            advance();
        }
        groupUuid = newUuid();

        while (!inFlight.empty()) {
            auto finished = std::move(inFlight.front());
            inFlight.pop_front();
            --current;
            if (finished) {
                // The order matters: the command is scheduled and copied first and moved into the
                // batch last, because after the move its strings can no longer be relied on.
                d_.commandScheduler->schedule(*finished, finished->sessionUuid, std::nullopt, groupUuid);
                scheduled.push_back(*finished);
                batch.push_back(std::move(*finished));
                if (batch.size() >= batchSize) {
                    closeBatch();
                    logDebug("[ProcessListOfCatalogMastersCommand execution] schedule " +
                             std::to_string(batch.size()) + " masters " + secondsText(tracker, clock));
                    if (batchSize < 100)
                        batchSize = 400;
                    batch.clear();
                    // The next batch gets its own group, so its closing command does not wait on
                    // masters of the batch just closed.
                    groupUuid = newUuid();
                }
            }
            workers = workerCount();
            target = workers;
            // Refills up to the current window. With 4 workers, removing one slot leaves 3 and
            // fetches 1. If the mode then drops to 2, 2 - 3 is negative and becomes 0, so the
            // window shrinks by draining; if it rises to 6 instead, 3 are fetched.
            const int toFetch = std::max(0, target - current);
            if (d_.logger && d_.logger->shouldLog(Platform::LogLevel::debug))
                logDebug("[ProcessListOfCatalogMastersSaga] currentRunningTask: " + std::to_string(current) +
                         ", task to fetch: " + std::to_string(toFetch));
            for (int i = 0; i < toFetch && pending; ++i) {
                take(*pending);
                advance();
            }
        }

        const auto accepted = mastersCount_;
        // Adds the errors the stream counted itself to the null masters counted in take. This
        // comes before the interruption check so that the count is complete even if that check
        // throws.
        unreadMastersCount_ += stream.readErrorsCount();
        // Has to precede the final batch's closing and AllCatalogMastersReadEvent: an interrupted
        // read must leave through the catch block and not be announced as a full listing.
        reader.throwIfMasterReadInterrupted();
        // The batch is empty when the last master exactly filled it, for example after 30 masters,
        // or when none was accepted; there is then nothing left to close.
        if (!batch.empty())
            closeBatch();
        logDebug("[ProcessListOfCatalogMastersCommand execution] scheduled " + std::to_string(scheduled.size()) +
                 " masters " + secondsText(tracker, clock));
        if (eventPublisherDelegate)
            eventPublisherDelegate->publish(
                AllCatalogMastersReadEvent(source.internalUuid(), source.url, accepted, sessionUuid));
        // Replaces the estimate made in execute: if 500 were expected and 480 accepted, the total
        // goes from 510 to 490.
        if (auto progress = progressDelegate.lock())
            progress->setTotalWorkUnits(accepted + 10);
        return scheduled;
    } catch (...) {
        // Stop the catalog read before the error leaves.
        if (cancellable)
            cancellable->cancel();
        throw;
    }
}

} // namespace SourceIngestion
