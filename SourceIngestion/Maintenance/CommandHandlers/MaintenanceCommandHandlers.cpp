/*
 * Runs three maintenance commands: repairing the thumbnail links, checking and rebuilding database
 * indexes, and removing one source's keywords. The first two call the catalog maintenance service
 * and reduce its report to counts; the third looks up the source and calls the repository
 * directly. Each execute turns an exception from its work into a failure event and hands either
 * outcome to publishResult, which also deals with a publication that fails. The JSON functions
 * above the handlers fix the key names of commands and events.
 */
#include "SourceIngestion/Maintenance/CommandHandlers/MaintenanceCommandHandlers.h"

#include "Persistence/Models/App/Source/Source.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Log/Logger.h"
#include "Shared/CQRS/LogCommandHandlerResult.h"
#include "SourceIngestion/Maintenance/Application/QuilloCatalogMaintenanceService.h"
#include "SourceIngestion/Maintenance/CommandHandlers/HandlerPublishing.h"
#include "SourceIngestion/Shared/Infrastructure/SharedSourceRepository.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"

namespace SourceIngestion {

// Writes an empty object, not null, because from_json below accepts nothing but an object.
void to_json(Platform::JSON& j, const CleanUpSymLinksCommand&) { j = Platform::JSON::object(); }
// There are no fields to read, so only the shape is checked: {} passes, as does an object with
// extra keys, while null, an array or a string throws.
void from_json(const Platform::JSON& j, CleanUpSymLinksCommand&) {
    if (!j.is_object())
        throw std::invalid_argument("a command is a keyed container");
}
void to_json(Platform::JSON& j, const VerifyAndRepairIndexesCommand&) { j = Platform::JSON::object(); }
// Same rule as for the symbolic link command: any object is accepted and its content ignored.
void from_json(const Platform::JSON& j, VerifyAndRepairIndexesCommand&) {
    if (!j.is_object())
        throw std::invalid_argument("a command is a keyed container");
}

void to_json(Platform::JSON& j, const CleanUpSymLinksSuccessEvent& e) {
    j = {{"totalLinks", e.totalLinks}, {"cleanedLinks", e.cleanedLinks}, {"nonRecoverableLinks", e.nonRecoverableLinks}};
}
// All three counts are required; a missing key throws instead of being read as 0.
void from_json(const Platform::JSON& j, CleanUpSymLinksSuccessEvent& e) {
    e.totalLinks = j.at("totalLinks").get<std::int64_t>();
    e.cleanedLinks = j.at("cleanedLinks").get<std::int64_t>();
    e.nonRecoverableLinks = j.at("nonRecoverableLinks").get<std::int64_t>();
}
// The error text is all that is written, as this command concerns no single source.
void to_json(Platform::JSON& j, const CleanUpSymLinksFailureEvent& e) { j = {{"error", e.error}}; }
void from_json(const Platform::JSON& j, CleanUpSymLinksFailureEvent& e) { e.error = j.at("error").get<std::string>(); }

// Written as numbers: the issue texts and index names stay behind in the repair report.
void to_json(Platform::JSON& j, const VerifyAndRepairIndexesSuccessEvent& e) {
    j = {{"issuesFound", e.issuesFound}, {"indexesRepaired", e.indexesRepaired}, {"remainingIssues", e.remainingIssues}};
}
void from_json(const Platform::JSON& j, VerifyAndRepairIndexesSuccessEvent& e) {
    e.issuesFound = j.at("issuesFound").get<std::int64_t>();
    e.indexesRepaired = j.at("indexesRepaired").get<std::int64_t>();
    e.remainingIssues = j.at("remainingIssues").get<std::int64_t>();
}
void to_json(Platform::JSON& j, const VerifyAndRepairIndexesFailureEvent& e) { j = {{"error", e.error}}; }
void from_json(const Platform::JSON& j, VerifyAndRepairIndexesFailureEvent& e) {
    e.error = j.at("error").get<std::string>();
}

void to_json(Platform::JSON& j, const CleanUpSourceKeywordsCommand& c) { j = {{"sourceUuid", c.sourceUuid}}; }
void from_json(const Platform::JSON& j, CleanUpSourceKeywordsCommand& c) {
    c.sourceUuid = j.at("sourceUuid").get<std::string>();
}
void to_json(Platform::JSON& j, const CleanUpSourceKeywordsSucceededEvent& e) { j = {{"sourceUuid", e.sourceUuid}}; }
void from_json(const Platform::JSON& j, CleanUpSourceKeywordsSucceededEvent& e) {
    e.sourceUuid = j.at("sourceUuid").get<std::string>();
}
// Carries the source uuid besides the error, so a listener can tell which source's clean-up
// failed.
void to_json(Platform::JSON& j, const CleanUpSourceKeywordsFailedEvent& e) {
    j = {{"sourceUuid", e.sourceUuid}, {"error", e.error}};
}
void from_json(const Platform::JSON& j, CleanUpSourceKeywordsFailedEvent& e) {
    e.sourceUuid = j.at("sourceUuid").get<std::string>();
    e.error = j.at("error").get<std::string>();
}

namespace {

// Fits events for which the error is the only thing to fill in. An event that also names a source
// needs its own builder, as in the keyword handler below.
template <typename E> E failureWith(const std::string& error) {
    E event;
    event.error = error;
    return event;
}

} // namespace

// The logger is tested before it is moved from; a null one is replaced by the shared ingestion
// logger.
CleanUpSymLinksCommandHandler::CleanUpSymLinksCommandHandler(
    std::shared_ptr<QuilloCatalogMaintenanceService> catalogMaintenanceService, std::shared_ptr<Platform::Logger> logger)
    : catalogMaintenanceService_(std::move(catalogMaintenanceService)),
      logger_(logger ? std::move(logger) : sourceIngestionLogger()) {}

CleanUpSymLinksCommandHandler::Result CleanUpSymLinksCommandHandler::execute(const CleanUpSymLinksCommand&) {
    // A plain function pointer is enough, since nothing of the command goes into the event.
    auto makeFailure = failureWith<CleanUpSymLinksFailureEvent>;
    try {
        // Throws when the link store cannot be scanned, which leads to the failure event below.
        auto repair = catalogMaintenanceService_->repairThumbnailSymLinks();
        CleanUpSymLinksSuccessEvent event;
        // The report holds three separate groups, so the total has to be added up: 90 valid, 7
        // repaired and 3 non-recoverable links give totalLinks 100, cleanedLinks 7 and
        // nonRecoverableLinks 3.
        event.totalLinks = repair.validLinks + repair.repairedLinks + repair.nonRecoverableLinks;
        event.cleanedLinks = repair.repairedLinks;
        event.nonRecoverableLinks = repair.nonRecoverableLinks;
        // Links that could not be recovered do not make the command fail; they are only counted.
        // publishResult catches a publication error itself, so the catch below serves the repair
        // above.
        return publishResult(*this, Result::success(event), makeFailure);
    } catch (...) {
        return publishResult(*this, Result::failure(makeFailure(errorText(std::current_exception()))), makeFailure);
    }
}

// Takes no logger: the outcome is reported through the result and its event alone.
VerifyAndRepairIndexesCommandHandler::VerifyAndRepairIndexesCommandHandler(
    std::shared_ptr<QuilloCatalogMaintenanceService> catalogMaintenanceService)
    : catalogMaintenanceService_(std::move(catalogMaintenanceService)) {}

VerifyAndRepairIndexesCommandHandler::Result
VerifyAndRepairIndexesCommandHandler::execute(const VerifyAndRepairIndexesCommand&) {
    auto makeFailure = failureWith<VerifyAndRepairIndexesFailureEvent>;
    try {
        auto repair = catalogMaintenanceService_->verifyAndRepairIndexes();
        VerifyAndRepairIndexesSuccessEvent event;
        // Only list lengths are passed on. A report with 3 issues, 2 repaired indexes and 1
        // remaining issue gives 3, 2 and 1; the lists are counted separately and nothing here
        // makes the numbers add up.
        event.issuesFound = static_cast<std::int64_t>(repair.issuesFound.size());
        event.indexesRepaired = static_cast<std::int64_t>(repair.repairedIndexes.size());
        event.remainingIssues = static_cast<std::int64_t>(repair.remainingIssues.size());
        // Still a success when remainingIssues is above 0, so a listener has to look at that count
        // to learn whether damage is left.
        return publishResult(*this, Result::success(event), makeFailure);
    } catch (...) {
        // Reached when the check or the repair itself throws, not when it merely finds damage.
        return publishResult(*this, Result::failure(makeFailure(errorText(std::current_exception()))), makeFailure);
    }
}

// Takes the repository directly, without a maintenance service in between.
CleanUpSourceKeywordsCommandHandler::CleanUpSourceKeywordsCommandHandler(
    std::shared_ptr<SharedSourceRepository> sharedSourceRepository,
    std::shared_ptr<SourceMaintenanceRepository> sourceMaintenanceRepository, std::shared_ptr<Platform::Logger> logger)
    : sharedSourceRepository_(std::move(sharedSourceRepository)),
      sourceMaintenanceRepository_(std::move(sourceMaintenanceRepository)),
      logger_(logger ? std::move(logger) : sourceIngestionLogger()) {}

CleanUpSourceKeywordsCommandHandler::Result
CleanUpSourceKeywordsCommandHandler::execute(const CleanUpSourceKeywordsCommand& command) {
    // Captures the command by reference, which holds because it is used only while execute runs.
    auto makeFailure = [&](const std::string& error) {
        CleanUpSourceKeywordsFailedEvent event;
        event.sourceUuid = command.sourceUuid;
        event.error = error;
        return event;
    };
    // The lambda is called at once and gathers the success and failure paths into one value, so
    // that the logging below is written once and sees the outcome after publishing, including a
    // success turned into a failure.
    Result result = [&] {
        try {
            // The command knows only the uuid, while the keywords are removed by row id. An
            // unknown source and one without an id both end as unknownSource, before the
            // repository is touched.
            auto source = sharedSourceRepository_->sourceByUuid(command.sourceUuid);
            if (!source || !source->id)
                throw Errors::unknownSource(command.sourceUuid);
            sourceMaintenanceRepository_->cleanupKeywords(*source->id);
            CleanUpSourceKeywordsSucceededEvent event;
            event.sourceUuid = command.sourceUuid;
            return publishResult(*this, Result::success(event), makeFailure);
        } catch (...) {
            return publishResult(*this, Result::failure(makeFailure(errorText(std::current_exception()))),
                                 makeFailure);
        }
    }();
    // Comes after publication, so the entry describes the same result that the caller receives.
    Shared::logCommandHandlerResult(*logger_, result);
    return result;
}

} // namespace SourceIngestion
