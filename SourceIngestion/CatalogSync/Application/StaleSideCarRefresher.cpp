/*
 * Decides whether sidecars on disk are newer than what the application last took in, and if so has
 * them processed again before the caller writes. Master paths come from the sync repository, and
 * the reconciler groups each with its sidecars and reads their file states. Each state is then
 * held against a recorded date. Stale files go into one metadata-only command, and the calling
 * thread blocks until an event with that command's session id arrives. Exceptions caught on the
 * way are logged as warnings and answered with false, so a doubtful check stops the write.
 */
#include "SourceIngestion/CatalogSync/Application/StaleSideCarRefresher.h"

#include <chrono>
#include <map>
#include <vector>

#include "CatalogKit/Catalogs/ChangeDetection.h"
#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/RecordLayer.h"
#include "Persistence/Models/App/Source/Source.h"
#include "Platform/DI/Resolver.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Log/Logger.h"
#include "Shared/DDD/EventBus.h"
#include "Shared/Worker/CommandScheduler.h"
#include "SourceIngestion/CatalogPartialProcessing/PartialProcessingMessages.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/CatalogSync/Application/AnnouncedWriteReconciler.h"
#include "SourceIngestion/CatalogSync/Application/SidecarIntegrityRecords.h"
#include "SourceIngestion/CatalogSync/Application/SourceSyncRepository.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"

namespace SourceIngestion {

namespace {

// Shared prefix of the warnings for three failures: finding the master paths, reading an integrity
// record, and waiting for the new pass.
const char* kCannotRead = "cannot read the changed sidecars again before writing: ";

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Gives the two failure events with their error and session, for example
// ExistingSourceProcessedError(error: "disk full", sessionUuid: "A1"). Other events give just
// their type name.
std::string describe(const Shared::Event& event) {
    if (auto e = dynamic_cast<const ExistingSourceProcessedError*>(&event))
        return "ExistingSourceProcessedError(error: " + quoted(e->error) + ", sessionUuid: " + quoted(e->sessionUuid) +
               ")";
    if (auto e = dynamic_cast<const ExistingSourceScheduledFailed*>(&event))
        return "ExistingSourceScheduledFailed(error: " + quoted(e->error) +
               ", sessionUuid: " + quoted(e->sessionUuid) + ")";
    return std::string(event.eventTypeName());
}

} // namespace

StaleSideCarRefresher::StaleSideCarRefresher(std::shared_ptr<SourceSyncRepository> sourceSyncRepository,
                                             std::shared_ptr<Shared::CommandScheduler> commandScheduler,
                                             std::shared_ptr<Shared::EventBus> eventBus,
                                             std::shared_ptr<Platform::Logger> logger)
    : sourceSyncRepository(std::move(sourceSyncRepository)), commandScheduler(std::move(commandScheduler)),
      eventBus(std::move(eventBus)), logger(std::move(logger)) {}

std::shared_ptr<StaleSideCarRefresher> StaleSideCarRefresher::resolve(Platform::Resolver& resolver) {
    return std::make_shared<StaleSideCarRefresher>(resolver.resolve<SourceSyncRepository>(),
                                                   resolver.resolve<Shared::CommandScheduler>(),
                                                   resolver.resolve<Shared::EventBus>(), sourceIngestionLogger());
}

// Without a logger the message is dropped; the result of the refresh does not depend on it.
void StaleSideCarRefresher::warn(const Persistence::Source& source, const std::string& text) const {
    if (logger)
        logger->logMessage(Platform::LogLevel::warning, "[ZelmoLink] '" + source.name + "': " + text);
}

bool StaleSideCarRefresher::refreshStaleSideCars(const Persistence::Source& of,
                                                 const std::set<std::string>& representationsUuids,
                                                 double timeOut) const {
    if (of.type != Persistence::SourceType::Finder || representationsUuids.empty())
        return true;
    SourceSyncRepository::PathMap masterPaths;
    try {
        masterPaths = sourceSyncRepository->representationPathsByInternalUuid(of.internalUuid(), representationsUuids);
    } catch (...) {
        warn(of, kCannotRead + errorText(std::current_exception()));
        return false;
    }
    // Several representations can have the same path, so the set makes sure each master is grouped
    // once.
    std::set<std::string> distinct;
    for (const auto& [uuid, path] : masterPaths)
        distinct.insert(path);
    const AnnouncedWriteReconciler files;
    const auto groups = files.fileGroups(std::vector<std::string>(distinct.begin(), distinct.end()));
    std::set<std::string> sideCars;
    // The first entry of a group is passed over here and in the loop below; only the entries after
    // it count as sidecars. This relies on each group having at least one entry.
    for (const auto& [master, group] : groups)
        sideCars.insert(group.begin() + 1, group.end());
    const auto states = files.fileStates(sideCars, false);

    std::map<std::string, std::set<std::string>> staleByMaster;
    std::size_t staleCount = 0;
    for (const auto& [master, group] : groups) {
        for (std::size_t i = 1; i < group.size(); ++i) {
            const auto& sideCar = group[i];
            // States are looked up by normalized path, not by the spelling in the group. A sidecar
            // with no state is skipped and so never counts as stale.
            auto state = states.find(CatalogKit::normalizedPath(sideCar));
            if (state == states.end())
                continue;
            // The source's last ingestion date is only the fallback. A sidecar with integrity
            // information and an active file record is measured against the date stored for that
            // very file.
            std::optional<Platform::Date> reference = of.lastIngestionDate;
            if (const auto information = files.integrityInformation(sideCar)) {
                try {
                    const auto stored =
                        sourceSyncRepository->appConnection()->dbPool().read([&](CorePersistence::Database& db) {
                            return SidecarIntegrityRecords::activeFile(db, of.internalUuid(),
                                                                       information->parentNodeUuid, information->name);
                        });
                    if (stored)
                        reference = stored->contentModificationDate;
                } catch (...) {
                    // One unreadable record ends the whole check with false, even if the other
                    // sidecars are fine, because staleness can no longer be ruled out.
                    warn(of, kCannotRead + errorText(std::current_exception()));
                    return false;
                }
            }
            // With no date to compare against, the sidecar is left out rather than taken as
            // changed.
            if (!reference)
                continue;
            // Differences under one second are tolerated: a file 0.9 s newer than the reference is
            // not stale, one 1.0 s newer is. An older file gives a negative difference and is not
            // stale either.
            if (std::chrono::duration<double>(state->second.modificationDate - *reference).count() >= 1.0) {
                // Counted per master, so a sidecar listed under two masters adds two to the logged
                // number.
                if (staleByMaster[master].insert(sideCar).second)
                    ++staleCount;
            }
        }
    }
    if (staleByMaster.empty())
        return true;
    if (logger)
        logger->logMessage(Platform::LogLevel::info, "[ZelmoLink] '" + of.name + "': " + std::to_string(staleCount) +
                                                         " sidecar(s) changed since Quillo read them, read again "
                                                         "before writing");
    // Each master is read along with its stale sidecars, while its unchanged sidecars stay out.
    // The set removes paths that occur under more than one master.
    std::set<std::string> toRead;
    for (const auto& [master, stale] : staleByMaster) {
        toRead.insert(master);
        toRead.insert(stale.begin(), stale.end());
    }
    ProcessExistingSourceCommand command(Platform::UUID().uuidString(), of,
                                         ProcessingMode::MasterPathsMetadataOnly(
                                             std::vector<std::string>(toRead.begin(), toRead.end())),
                                         true);
    // The filter below needs this id to tell this pass from others running on the same bus.
    const std::string session = command.ingestionUuid();
    Shared::EventPtr outcome;
    try {
        // The wait subscribes before the command is queued, so a quick pass
        // cannot end unseen.
        outcome = eventBus->waitForFirstEvent(
            timeOut,
            [session](const Shared::Event& event) {
                // Success, processing error and failed scheduling all end the wait, so a pass that
                // fails early does not hold the caller for the full timeout. Events of other
                // sessions are ignored.
                if (auto e = dynamic_cast<const ExistingSourceProcessedSuccess*>(&event))
                    return e->sessionUuid == session;
                if (auto e = dynamic_cast<const ExistingSourceProcessedError*>(&event))
                    return e->sessionUuid == session;
                if (auto e = dynamic_cast<const ExistingSourceScheduledFailed*>(&event))
                    return e->sessionUuid == session;
                return false;
            },
            [&] { commandScheduler->schedule(command, std::nullopt, std::nullopt, std::nullopt); });
    } catch (...) {
        // An exception from the wait counts as not read again, so the caller is told not to write.
        warn(of, kCannotRead + errorText(std::current_exception()));
        return false;
    }
    if (dynamic_cast<const ExistingSourceProcessedSuccess*>(outcome.get()))
        return true;
    warn(of, "the sidecars were not read again before writing: " + describe(*outcome));
    return false;
}

} // namespace SourceIngestion
