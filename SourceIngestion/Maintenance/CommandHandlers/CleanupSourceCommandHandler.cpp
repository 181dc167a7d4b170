/*
 * Carries out a source clean-up command and converts the command and its events to and from JSON.
 * Looking up the source and removing it through the service decide between success and failure;
 * once they are done, purging the search cache, clearing annotation failures and releasing the
 * cloud account are best effort and their standard exceptions are only logged. The outcome goes
 * through publishResult, so a failed publication can still turn a success into a failure.
 */
#include "SourceIngestion/Maintenance/CommandHandlers/CleanupSourceCommandHandler.h"

#include "Persistence/Models/App/Source/Source.h"
#include "Persistence/Repositories/SyncRepositories.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Log/Logger.h"
#include "SourceIngestion/Maintenance/Application/SourceMaintenanceService.h"
#include "SourceIngestion/Maintenance/CommandHandlers/HandlerPublishing.h"
#include "SourceIngestion/Shared/Application/CatalogReader/CatalogReaderFactory.h"
#include "SourceIngestion/Shared/Infrastructure/SharedSourceRepository.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"

namespace SourceIngestion {

CleanupSourceCommand::CleanupSourceCommand(std::string sourceUuid, bool shouldRemoveCloudResources)
    : sourceUuid(std::move(sourceUuid)), shouldRemoveCloudResources(shouldRemoveCloudResources) {
    // Both fields are inherited, so they cannot be set in the initialiser list.
    uuid = Platform::UUID().uuidString();
    sessionUuid = Platform::UUID().uuidString();
}

void to_json(Platform::JSON& j, const CleanupSourceCommand& c) {
    j = {{"uuid", c.uuid},
         {"sourceUuid", c.sourceUuid},
         {"sessionUuid", c.sessionUuid},
         {"shouldRemoveCloudResources", c.shouldRemoveCloudResources}};
}
// Each key is required: at throws when one is missing, so an incomplete command is rejected
// instead of running with defaults. The uuids read here are the stored ones, not new ones.
void from_json(const Platform::JSON& j, CleanupSourceCommand& c) {
    c.uuid = j.at("uuid").get<std::string>();
    c.sourceUuid = j.at("sourceUuid").get<std::string>();
    c.sessionUuid = j.at("sessionUuid").get<std::string>();
    c.shouldRemoveCloudResources = j.at("shouldRemoveCloudResources").get<bool>();
}

void to_json(Platform::JSON& j, const SourceCleanedSuccessEvent& e) {
    j = {{"sourceUuid", e.sourceUuid},
         {"sourceId", e.sourceId},
         {"shouldRemoveCloudResources", e.shouldRemoveCloudResources},
         {"sessionUuid", e.sessionUuid}};
}
// The keys must match those written by to_json above; a renamed key has to change in both.
void from_json(const Platform::JSON& j, SourceCleanedSuccessEvent& e) {
    e.sourceUuid = j.at("sourceUuid").get<std::string>();
    e.sourceId = j.at("sourceId").get<std::int64_t>();
    e.shouldRemoveCloudResources = j.at("shouldRemoveCloudResources").get<bool>();
    e.sessionUuid = j.at("sessionUuid").get<std::string>();
}

void to_json(Platform::JSON& j, const SourceCleanedFailureEvent& e) {
    j = {{"sourceUuid", e.sourceUuid},
         {"shouldRemoveCloudResources", e.shouldRemoveCloudResources},
         {"error", e.error},
         {"sessionUuid", e.sessionUuid},
         {"isSourceRemoval", e.isSourceRemoval}};
}
// error and sessionUuid are inherited fields and isSourceRemoval has a default, yet all five keys
// must be present.
void from_json(const Platform::JSON& j, SourceCleanedFailureEvent& e) {
    e.sourceUuid = j.at("sourceUuid").get<std::string>();
    e.shouldRemoveCloudResources = j.at("shouldRemoveCloudResources").get<bool>();
    e.error = j.at("error").get<std::string>();
    e.sessionUuid = j.at("sessionUuid").get<std::string>();
    e.isSourceRemoval = j.at("isSourceRemoval").get<bool>();
}

// Unlike the other two events, this one carries no session uuid.
void to_json(Platform::JSON& j, const ContainedSourceCleanedSuccessEvent& e) {
    j = {{"sourceUuid", e.sourceUuid}, {"sourceId", e.sourceId}};
}
void from_json(const Platform::JSON& j, ContainedSourceCleanedSuccessEvent& e) {
    e.sourceUuid = j.at("sourceUuid").get<std::string>();
    e.sourceId = j.at("sourceId").get<std::int64_t>();
}

// The logger is the only argument replaced when null; the other pointers are stored as given.
CleanupSourceCommandHandler::CleanupSourceCommandHandler(
    std::shared_ptr<CatalogReaderFactory> catalogReaderFactory,
    std::shared_ptr<SourceMaintenanceService> sourceMaintenanceService,
    std::shared_ptr<SharedSourceRepository> sharedSourceRepository,
    std::shared_ptr<SearchCachePurging> fastSearchAnalyticRepository,
    std::shared_ptr<Persistence::AnnotationSyncFailureRepository> annotationSyncFailureRepository,
    std::shared_ptr<Platform::Logger> logger)
    : catalogReaderFactory_(std::move(catalogReaderFactory)),
      sourceMaintenanceService_(std::move(sourceMaintenanceService)),
      sharedSourceRepository_(std::move(sharedSourceRepository)),
      fastSearchAnalyticRepository_(std::move(fastSearchAnalyticRepository)),
      annotationSyncFailureRepository_(std::move(annotationSyncFailureRepository)),
      logger_(logger ? std::move(logger) : sourceIngestionLogger()) {}

void CleanupSourceCommandHandler::purgeSearchIndex(std::int64_t forSourceId,
                                                   const std::optional<std::string>& sourceName) {
    // The search cache is optional: without one there is nothing to purge.
    if (!fastSearchAnalyticRepository_)
        return;
    // An error ends here as a log entry, so the caller cannot tell that rows were left in the
    // cache. The name serves only the log text, with the id in its place when there is none.
    try {
        fastSearchAnalyticRepository_->deleteCacheForSources({forSourceId});
    } catch (const std::exception& e) {
        logger_->error("[CleanupSource] could not purge the search index for source {}: {}",
                       sourceName ? *sourceName : std::to_string(forSourceId), e.what());
    }
}

CleanupSourceCommandHandler::Result CleanupSourceCommandHandler::execute(const CleanupSourceCommand& command) {
    // Used for a failed clean-up and, through publishResult, for a success event that could not be
    // published. In the second case the failure is returned although the source's rows are already
    // gone.
    auto makeFailure = [&](const std::string& error) {
        SourceCleanedFailureEvent event;
        event.sourceUuid = command.sourceUuid;
        event.shouldRemoveCloudResources = command.shouldRemoveCloudResources;
        event.error = error;
        event.sessionUuid = command.sessionUuid;
        event.isSourceRemoval = false;
        return event;
    };
    // Declared outside the try because the steps after it still need the source. It is a copy read
    // before the clean-up, so it does not show changes the clean-up makes to the row.
    Persistence::Source source;
    try {
        auto found = sharedSourceRepository_->sourceByUuid(command.sourceUuid);
        // A source without an id is treated like an unknown one, which guarantees that *source.id
        // below has a value.
        if (!found || !found->id)
            throw Errors::unknownSource(command.sourceUuid);
        source = *found;
        sourceMaintenanceService_->cleanup(source);
    } catch (...) {
        // The error text has to be taken inside the catch block, where current_exception still
        // refers to the error.
        return publishResult(*this, Result::failure(makeFailure(errorText(std::current_exception()))), makeFailure);
    }

    // From here on the rows are removed and cannot be brought back, so problems are logged and the
    // command carries on to its success event.
    purgeSearchIndex(*source.id, source.name);
    // Failures are keyed by the internal uuid, not by the row id used for the search cache.
    if (annotationSyncFailureRepository_) {
        try {
            annotationSyncFailureRepository_->clearFailures(source.internalUuid());
        } catch (const std::exception& e) {
            logger_->warning("We can't remove the annotation write failures of {}: {}", source.name, e.what());
        }
    }
    // The type is tested here as well as in the service, so no reader is built for a source that
    // has no cloud account.
    if (command.shouldRemoveCloudResources && source.isCloudSource()) {
        try {
            // Thrown into the catch just below: a missing factory leads to a warning, not to a
            // failed command.
            if (!catalogReaderFactory_)
                throw std::runtime_error("no catalog reader factory");
            auto reader = catalogReaderFactory_->catalogReader(source);
            sourceMaintenanceService_->removeCloudResources(source, *reader);
        } catch (const std::exception& e) {
            logger_->warning("We can't remove cloud resource for:{} because of :{}", source.url, e.what());
        }
    }

    // Says that the source was removed, not that each optional step worked;
    // shouldRemoveCloudResources repeats the request, not its outcome.
    SourceCleanedSuccessEvent success;
    success.sourceUuid = command.sourceUuid;
    success.sourceId = *source.id;
    success.shouldRemoveCloudResources = command.shouldRemoveCloudResources;
    success.sessionUuid = command.sessionUuid;
    return publishResult(*this, Result::success(success), makeFailure);
}

} // namespace SourceIngestion
