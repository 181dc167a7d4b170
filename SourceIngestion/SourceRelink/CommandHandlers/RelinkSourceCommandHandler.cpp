/*
 * Carries out a relink command from start to finish and turns its outcome into a success or
 * failure event. The source is loaded, its monitor stopped and its aggregate changed in memory;
 * for a folder source the disk is read next, and only then does one write store everything.
 * Exceptions from these steps are held back until the monitor has been restarted, and are then
 * turned into a failure result. The JSON functions convert the commands and events, which hold the
 * target as a plain path in memory but as a file URL in JSON.
 */
#include "SourceIngestion/SourceRelink/CommandHandlers/RelinkSourceCommandHandler.h"

#include "CorePersistence/Connection/GRDBConnection.h"
#include "CorePersistence/RecordLayer.h"
#include "Persistence/Models/App/FileURL.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/UUID.h"
#include "SourceIngestion/Maintenance/CommandHandlers/HandlerPublishing.h"
#include "SourceIngestion/SourceRelink/Infrastructure/SourceRelinkRepository.h"

namespace SourceIngestion {

namespace {

std::string urlText(const std::string& path) { return Persistence::FileURL::text(path); }

// Text that does not parse as a file URL is taken to be a path already and is returned unchanged.
std::string pathText(const std::string& url) {
    if (auto path = Persistence::FileURL::path(url))
        return path->string();
    return url;
}

} // namespace

// Both uuids are inherited members, which cannot be set in the initializer list, so they are
// assigned in the body.
RelinkSourceCommand::RelinkSourceCommand(std::string sourceUuid, std::string targetSourceUrl)
    : sourceUuid(std::move(sourceUuid)), targetSourceUrl(std::move(targetSourceUrl)) {
    sessionUuid = Platform::UUID().uuidString();
    uuid = Platform::UUID().uuidString();
}

void to_json(Platform::JSON& j, const RelinkSourceCommand& c) {
    j = {{"sessionUuid", c.sessionUuid},
         {"uuid", c.uuid},
         {"sourceUuid", c.sourceUuid},
         {"targetSourceUrl", urlText(c.targetSourceUrl)}};
}
// Each key is required: at() throws when one is missing.
void from_json(const Platform::JSON& j, RelinkSourceCommand& c) {
    c.sessionUuid = j.at("sessionUuid").get<std::string>();
    c.uuid = j.at("uuid").get<std::string>();
    c.sourceUuid = j.at("sourceUuid").get<std::string>();
    c.targetSourceUrl = pathText(j.at("targetSourceUrl").get<std::string>());
}

// The previous url is written as it stands because it comes from the stored source, which already
// holds url text. Only the target needs converting.
void to_json(Platform::JSON& j, const SourceRelinkedSuccessEvent& e) {
    j = {{"sourceUuid", e.sourceUuid},
         {"previousSourceUrl", e.previousSourceUrl},
         {"targetSourceUrl", urlText(e.targetSourceUrl)},
         {"sessionUuid", e.sessionUuid}};
}
void from_json(const Platform::JSON& j, SourceRelinkedSuccessEvent& e) {
    e.sourceUuid = j.at("sourceUuid").get<std::string>();
    e.previousSourceUrl = j.at("previousSourceUrl").get<std::string>();
    e.targetSourceUrl = pathText(j.at("targetSourceUrl").get<std::string>());
    e.sessionUuid = j.at("sessionUuid").get<std::string>();
}
void to_json(Platform::JSON& j, const SourceRelinkedFailureEvent& e) {
    j = {{"sourceUuid", e.sourceUuid},
         {"targetSourceUrl", urlText(e.targetSourceUrl)},
         {"error", e.error},
         {"sessionUuid", e.sessionUuid}};
}
void from_json(const Platform::JSON& j, SourceRelinkedFailureEvent& e) {
    e.sourceUuid = j.at("sourceUuid").get<std::string>();
    e.targetSourceUrl = pathText(j.at("targetSourceUrl").get<std::string>());
    e.error = j.at("error").get<std::string>();
    e.sessionUuid = j.at("sessionUuid").get<std::string>();
}

// The cache service, the monitor and the snapshot refresh may be null, and execute() checks each
// before use. A missing refresh is an error for a Finder source, and the relink repository is
// always required.
RelinkSourceCommandHandler::RelinkSourceCommandHandler(std::shared_ptr<SourceRelinkRepository> sourceRelinkRepository,
                                                       std::shared_ptr<SourcePathCacheUpdating> directSourceCacheService,
                                                       std::shared_ptr<SourceMonitoring> sourceRealTimeSyncService,
                                                       std::shared_ptr<FolderSnapshotRefresh> folderSnapshotRefresh,
                                                       SourceRelinkAggregate::VolumeLookup volumes)
    : sourceRelinkRepository_(std::move(sourceRelinkRepository)),
      directSourceCacheService_(std::move(directSourceCacheService)),
      sourceRealTimeSyncService_(std::move(sourceRealTimeSyncService)),
      folderSnapshotRefresh_(std::move(folderSnapshotRefresh)), volumes_(std::move(volumes)) {}

RelinkSourceCommandHandler::Result RelinkSourceCommandHandler::execute(const RelinkSourceCommand& command) {
    auto makeFailure = [&](const std::string& error) {
        SourceRelinkedFailureEvent event;
        event.sourceUuid = command.sourceUuid;
        event.targetSourceUrl = command.targetSourceUrl;
        event.error = error;
        event.sessionUuid = command.sessionUuid;
        return event;
    };
    // These live outside the try block because the restart and the result need them whether or not
    // the relink succeeded.
    std::vector<Persistence::Source> stopped;
    std::optional<Persistence::Source> relinkedSource;
    std::string previousUrl;
    std::exception_ptr failure;
    try {
        auto aggregate = sourceRelinkRepository_->getSourceRelinkAggregate(command.sourceUuid);
        if (!aggregate)
            throw Errors::noSourceRelinkAggregate(command.sourceUuid);
        // Stopped before anything changes. The answer holds the source as it was, which is what a
        // restart after a failure needs.
        if (sourceRealTimeSyncService_)
            stopped = sourceRealTimeSyncService_->stopMonitor({aggregate->source});
        // Must be copied before relink(), which overwrites the url in the aggregate. The refresh,
        // the cache and the success event all need the old one.
        previousUrl = aggregate->source.url;
        aggregate->relink(command.targetSourceUrl, volumes_);

        // A folder source's new snapshot is read from disk before anything
        // is written, then written with the relink or not at all.
        FolderSnapshotRefresh::Prepared refresh;
        // For other source types refresh stays empty, which is why both callbacks are tested
        // before they are called.
        if (aggregate->source.type == Persistence::SourceType::Finder) {
            if (!folderSnapshotRefresh_)
                throw Errors::noIntegrity(previousUrl);
            refresh = folderSnapshotRefresh_->prepare(previousUrl, *aggregate);
        }
        // The refresh gets the aggregate that save() answered, because it reads the source and
        // volume ids from it. An exception from either step leaves through this lambda, so neither
        // is kept alone.
        auto saved = sourceRelinkRepository_->connection()->dbPool().write([&](CorePersistence::Database& db) {
            auto stored = SourceRelinkRepository::save(db, *aggregate);
            if (refresh.write)
                refresh.write(db, stored);
            return stored;
        });
        // Set as soon as the write has returned. If a later step throws, the monitor is still
        // started on the new location, which is by then the stored one.
        relinkedSource = saved.source;
        if (refresh.afterCommit)
            refresh.afterCommit();
        if (directSourceCacheService_)
            directSourceCacheService_->updateCache(previousUrl, saved.source);
    } catch (...) {
        failure = std::current_exception();
    }

    // The monitor goes on watching wherever the source now is.
    if (sourceRealTimeSyncService_ && !stopped.empty()) {
        if (relinkedSource)
            sourceRealTimeSyncService_->startMonitor({*relinkedSource});
        else
            sourceRealTimeSyncService_->startMonitor(stopped);
    }

    if (failure) {
        auto result = Result::failure(makeFailure(errorText(failure)));
        // An exception while publishing is dropped so that the caller still receives the original
        // failure.
        try {
            publish(result);
        } catch (...) {
        }
        return result;
    }
    SourceRelinkedSuccessEvent success;
    success.sourceUuid = command.sourceUuid;
    success.previousSourceUrl = previousUrl;
    success.targetSourceUrl = command.targetSourceUrl;
    success.sessionUuid = command.sessionUuid;
    return publishResult(*this, Result::success(success), makeFailure);
}

} // namespace SourceIngestion
