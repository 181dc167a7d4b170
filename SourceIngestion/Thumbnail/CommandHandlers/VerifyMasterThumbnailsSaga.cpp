/*
 * Checks one master's integrity rows against the representations named in the command and settles
 * on a single result: success, a failure naming those without a thumbnail, or a failure carrying
 * the text of an exception. Publishing comes last, in a try block of its own, so it cannot change
 * a result already reached.
 */
#include "SourceIngestion/Thumbnail/CommandHandlers/VerifyMasterThumbnailsSaga.h"

#include "Platform/Log/Logger.h"
#include "SourceIngestion/CatalogProcessing/CommandHandlers/HandlerSupport.h"
#include "SourceIngestion/Thumbnail/ThumbnailDetectionService.h"
#include "SourceIngestion/Thumbnail/ThumbnailRepository.h"

namespace SourceIngestion {

VerifyMasterThumbnailsSaga::VerifyMasterThumbnailsSaga(
    std::shared_ptr<ThumbnailRepository> thumbnailRepository,
    std::shared_ptr<const ThumbnailDetectionService> thumbnailDetectionService, std::shared_ptr<Platform::Logger> logger)
    : thumbnailRepository_(std::move(thumbnailRepository)),
      thumbnailDetectionService_(std::move(thumbnailDetectionService)), logger_(std::move(logger)) {}

VerifyMasterThumbnailsSaga::Result VerifyMasterThumbnailsSaga::execute(const VerifyMasterThumbnailsCommand& command) {
    // The two failure paths differ in the versions they pass: the check names only those found
    // missing, while the exception path names all requested ones, as the check did not complete.
    auto failure = [&](std::set<std::string> versions, std::string error) {
        MasterThumbnailsVerifiedFailureEvent event;
        event.masterUuid = command.masterUuid;
        event.versionsUuids = std::move(versions);
        event.sessionUuid = command.sessionUuid;
        event.error = std::move(error);
        event.masterPath = command.masterPath;
        return Result::failure(std::move(event));
    };
    // Each path below fills this before it is dereferenced; it starts empty because the result is
    // known only inside the try or its handler.
    std::optional<Result> result;
    try {
        std::vector<std::string> missing;
        // Rows the command does not list are skipped. With a and b requested, and b and c lacking
        // thumbnails, only b is reported and the text begins with 1.
        for (const auto& row : thumbnailRepository_->fetchThumbnailIntegrityForMaster(command.masterUuid))
            if (command.versionsUuids.count(row.internalUuid) && thumbnailDetectionService_->isThumbnailMissing(row))
                missing.push_back(row.internalUuid);
        if (!missing.empty()) {
            auto count = std::to_string(missing.size());
            if (logger_)
                logger_->warning("[VerifyMasterThumbnailsSaga] {} representation(s) without thumbnail for {}", count,
                                 command.masterPath.value_or(command.masterUuid));
            result = failure(std::set<std::string>(missing.begin(), missing.end()),
                             count + " representation(s) without thumbnail");
        } else {
            MasterThumbnailsVerifiedSuccessEvent event;
            event.masterUuid = command.masterUuid;
            event.versionsUuids = command.versionsUuids;
            event.sessionUuid = command.sessionUuid;
            result = Result::success(std::move(event));
        }
    } catch (...) {
        result = failure(command.versionsUuids, errorText(std::current_exception()));
    }
    try {
        publish(*result);
    } catch (...) {
        // The result stands whether or not its event went out.
    }
    return *result;
}

} // namespace SourceIngestion
