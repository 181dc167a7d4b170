/*
 * Deletes derived files of one source's video masters and reports how many it counted. The summary
 * and web-asset handlers share runCleanUp, which fetches the thumbnail aggregates, passes each
 * video master to the handler's callback and saves the aggregate when the callback says that a
 * version flag changed. The proxy handler walks masters and their versions through another
 * repository and saves nothing. In all three the outcome goes through publishResult and is then
 * logged before execute returns it.
 */
#include "SourceIngestion/Maintenance/CommandHandlers/VideoCleanUpCommandHandlers.h"

#include <system_error>

#include "MediaIO/Thumbnails/ThumbnailUrlManager/ThumbnailUrlManagers.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Log/Logger.h"
#include "Shared/CQRS/LogCommandHandlerResult.h"
#include "SourceIngestion/CatalogProcessing/Infrastructure/MasterRepository.h"
#include "SourceIngestion/Maintenance/CommandHandlers/HandlerPublishing.h"
#include "SourceIngestion/Shared/SourceIngestionLogger.h"
#include "SourceIngestion/Thumbnail/ThumbnailRepository.h"

namespace SourceIngestion {

namespace fs = std::filesystem;
using Status = Persistence::ThumbnailComputationStatuses;

// Defines the six JSON functions of one command and its two events, so the three clean-ups share
// one set of keys; changing a key here changes all of their formats. Reading uses at(), so a
// payload that lacks a key is refused instead of being filled with a default. The error member
// comes from the failure event's base.
#define QUILLO_CLEANUP_CODING(Command, Succeeded, Failed)                                                              \
    void to_json(Platform::JSON& j, const Command& c) { j = {{"sourceUuid", c.sourceUuid}}; }                         \
    void from_json(const Platform::JSON& j, Command& c) { c.sourceUuid = j.at("sourceUuid").get<std::string>(); }     \
    void to_json(Platform::JSON& j, const Succeeded& e) {                                                              \
        j = {{"sourceUuid", e.sourceUuid}, {"filesRemoved", e.filesRemoved}};                                          \
    }                                                                                                                  \
    void from_json(const Platform::JSON& j, Succeeded& e) {                                                            \
        e.sourceUuid = j.at("sourceUuid").get<std::string>();                                                          \
        e.filesRemoved = j.at("filesRemoved").get<std::int64_t>();                                                     \
    }                                                                                                                  \
    void to_json(Platform::JSON& j, const Failed& e) { j = {{"sourceUuid", e.sourceUuid}, {"error", e.error}}; }      \
    void from_json(const Platform::JSON& j, Failed& e) {                                                               \
        e.sourceUuid = j.at("sourceUuid").get<std::string>();                                                          \
        e.error = j.at("error").get<std::string>();                                                                    \
    }

// One use for each command declared in the header; a new clean-up needs its line in both places,
// or its JSON functions are declared without a definition.
QUILLO_CLEANUP_CODING(CleanUpSourceVideoSummariesCommand, CleanUpSourceVideoSummariesSucceededEvent,
                      CleanUpSourceVideoSummariesFailedEvent)
QUILLO_CLEANUP_CODING(CleanUpSourceVideoWebAssetsCommand, CleanUpSourceVideoWebAssetsSucceededEvent,
                      CleanUpSourceVideoWebAssetsFailedEvent)
QUILLO_CLEANUP_CODING(CleanUpSourceVideoProxiesCommand, CleanUpSourceVideoProxiesSucceededEvent,
                      CleanUpSourceVideoProxiesFailedEvent)
#undef QUILLO_CLEANUP_CODING

std::int64_t removeItemIfPresent(const fs::path& at) {
    std::error_code ec;
    // exists follows a link and answers false when the target is gone, so the second test looks at
    // the link itself. Without it a dangling link would stay on disk and count as 0.
    if (!fs::exists(at, ec) && !fs::is_symlink(fs::symlink_status(at, ec)))
        return 0;
    // remove deletes a link and not its target. With an error code it does not throw: a file that
    // cannot be deleted, or a folder that is not empty, gives 0 and the caller goes on to the next
    // item.
    return fs::remove(at, ec) && !ec ? 1 : 0;
}

namespace {

// The common run of the two clean-ups: `cleanMaster` removes the files of
// one video master and clears its versions' flags, answering whether a
// flag changed.
template <typename Handler, typename Clean>
typename Handler::Result runCleanUp(Handler& handler, ThumbnailRepository& repository, Platform::Logger& logger,
                                    const std::string& sourceUuid, Clean&& cleanMaster) {
    using Success = typename Handler::TSuccessEvent;
    using Failure = typename Handler::TFailureEvent;
    // Builds the handler's own failure event from an error text. It serves the catch below and is
    // also handed to publishResult, which can then make a failure of the right type itself.
    auto makeFailure = [&](const std::string& error) {
        Failure event;
        event.sourceUuid = sourceUuid;
        event.error = error;
        return event;
    };
    // The lambda is called at once, so both the normal and the failing path yield one value and
    // the logging below stands in a single place.
    typename Handler::Result result = [&] {
        try {
            std::int64_t removed = 0;
            // The elements are taken by plain reference because the callback clears flags in them,
            // and those edits are what the save stores. Aggregates are saved one by one, so when a
            // later one throws, the earlier ones stay saved.
            for (auto& aggregate : repository.fetchThumbnailsAggregates(sourceUuid)) {
                if (aggregate.master.mediaFileType != Persistence::MediaFileTypes::video)
                    continue;
                // The callback adds to removed by reference, so the count runs on over all
                // masters. Its answer concerns flags only: a master whose files were deleted but
                // whose versions had no flag set is counted and not saved.
                if (cleanMaster(aggregate, removed))
                    repository.saveThumbnailsAggregate(aggregate);
            }
            Success event;
            event.sourceUuid = sourceUuid;
            event.filesRemoved = removed;
            // Publishing happens inside the try, so an exception from it also ends in the failure
            // event below.
            return publishResult(handler, Handler::Result::success(event), makeFailure);
        } catch (...) {
            // The failure event carries the source and the error text but no count, so files
            // already removed by then are not reported.
            return publishResult(handler, Handler::Result::failure(makeFailure(errorText(std::current_exception()))),
                                 makeFailure);
        }
    }();
    Shared::logCommandHandlerResult(logger, result);
    return result;
}

// An item for which the url manager has no location adds 0, just like a file that is not there.
std::int64_t removeIfLocated(const MediaIO::OptionalURL& location) { return location ? removeItemIfPresent(*location) : 0; }

} // namespace

// A null logger is replaced by the module's logger, which lets execute dereference logger_ without
// a test. The other two pointers are dereferenced as they are, so they must not be null.
CleanUpSourceVideoSummariesCommandHandler::CleanUpSourceVideoSummariesCommandHandler(
    std::shared_ptr<ThumbnailRepository> thumbnailRepository,
    std::shared_ptr<const MediaIO::VideoThumbnailUrlManager> videoUrlManager, std::shared_ptr<Platform::Logger> logger)
    : thumbnailRepository_(std::move(thumbnailRepository)), videoUrlManager_(std::move(videoUrlManager)),
      logger_(logger ? std::move(logger) : sourceIngestionLogger()) {}

CleanUpSourceVideoSummariesCommandHandler::Result
CleanUpSourceVideoSummariesCommandHandler::execute(const CleanUpSourceVideoSummariesCommand& command) {
    // The callback captures by reference, which holds because runCleanUp calls it only before
    // returning.
    return runCleanUp(*this, *thumbnailRepository_, *logger_, command.sourceUuid,
                      [&](MasterVersionsThumbnailsAggregate& aggregate, std::int64_t& removed) {
                          // The master has a summary of its own besides those of its versions.
                          // With a file for the master and one for the first of two versions,
                          // removed grows by 2.
                          removed += removeIfLocated(videoUrlManager_->summaryURL(aggregate.master));
                          bool changed = false;
                          for (auto& [uuid, representation] : aggregate.representationsByUuid) {
                              removed += removeIfLocated(videoUrlManager_->summaryURL(representation));
                              // The flag is cleared whether or not a file was found. A run after
                              // one that deleted files but failed before saving therefore still
                              // corrects the flags, although it counts 0 files.
                              if (representation.thumbnailComputationStatus.contains(Status::videoSummaryIsPresent)) {
                                  representation.thumbnailComputationStatus.remove(Status::videoSummaryIsPresent);
                                  changed = true;
                              }
                          }
                          return changed;
                      });
}

CleanUpSourceVideoWebAssetsCommandHandler::CleanUpSourceVideoWebAssetsCommandHandler(
    std::shared_ptr<ThumbnailRepository> thumbnailRepository,
    std::shared_ptr<const MediaIO::VideoThumbnailUrlManager> videoUrlManager, std::shared_ptr<Platform::Logger> logger)
    : thumbnailRepository_(std::move(thumbnailRepository)), videoUrlManager_(std::move(videoUrlManager)),
      logger_(logger ? std::move(logger) : sourceIngestionLogger()) {}

CleanUpSourceVideoWebAssetsCommandHandler::Result
CleanUpSourceVideoWebAssetsCommandHandler::execute(const CleanUpSourceVideoWebAssetsCommand& command) {
    return runCleanUp(*this, *thumbnailRepository_, *logger_, command.sourceUuid,
                      [&](MasterVersionsThumbnailsAggregate& aggregate, std::int64_t& removed) {
                          // Image and description are separate files, so a master with two
                          // versions can add up to 6: two for itself and two for each version.
                          removed += removeIfLocated(videoUrlManager_->storyboardURL(aggregate.master));
                          removed += removeIfLocated(videoUrlManager_->storyboardJSONURL(aggregate.master));
                          bool changed = false;
                          for (auto& [uuid, representation] : aggregate.representationsByUuid) {
                              // The versions are looked up by source id and internal uuid, with
                              // the image format given explicitly, while the master is passed
                              // whole.
                              removed += removeIfLocated(videoUrlManager_->storyboardURL(
                                  representation.sourceId, representation.internalUuid, Core::ThumbnailFormat::JPEG));
                              removed += removeIfLocated(
                                  videoUrlManager_->storyboardJSONURL(representation.sourceId, representation.internalUuid));
                              auto& flags = representation.thumbnailComputationStatus;
                              // Either flag is enough to clear both, so the two leave this step in
                              // the same state and the aggregate is marked as changed once.
                              if (flags.contains(Status::storyboardImageIsPresent) ||
                                  flags.contains(Status::storyboardInfoIsPresent)) {
                                  flags.remove(Status::storyboardImageIsPresent);
                                  flags.remove(Status::storyboardInfoIsPresent);
                                  changed = true;
                              }
                          }
                          return changed;
                      });
}

CleanUpSourceVideoProxiesCommandHandler::CleanUpSourceVideoProxiesCommandHandler(
    std::shared_ptr<MasterRepository> masterRepository,
    std::shared_ptr<const MediaIO::VideoThumbnailUrlManager> videoUrlManager, std::shared_ptr<Platform::Logger> logger)
    : masterRepository_(std::move(masterRepository)), videoUrlManager_(std::move(videoUrlManager)),
      logger_(logger ? std::move(logger) : sourceIngestionLogger()) {}

CleanUpSourceVideoProxiesCommandHandler::Result
CleanUpSourceVideoProxiesCommandHandler::execute(const CleanUpSourceVideoProxiesCommand& command) {
    // Same job as the helper in runCleanUp, repeated because this handler has no thumbnail
    // aggregates to run over and so does not use that template.
    auto makeFailure = [&](const std::string& error) {
        CleanUpSourceVideoProxiesFailedEvent event;
        event.sourceUuid = command.sourceUuid;
        event.error = error;
        return event;
    };
    Result result = [&] {
        try {
            std::int64_t removed = 0;
            for (const auto& master : masterRepository_->getMastersAggregates(command.sourceUuid)) {
                if (master.master.mediaFileType != Persistence::MediaFileTypes::video)
                    continue;
                // Versions are fetched per master, after the media type test, so no query is spent
                // on the versions of other media.
                for (const auto& version : masterRepository_->getVersionsAggregates(master.master.internalUuid)) {
                    auto location = videoUrlManager_->proxyURL(version.version.internalUuid, command.sourceUuid);
                    std::error_code ec;
                    // A link whose movie is gone is left where it is.
                    if (!location || !fs::exists(*location, ec))
                        continue;
                    // The error code keeps a proxy that cannot be deleted from throwing and ending
                    // the run. Using removeItemIfPresent here instead would change two things:
                    // dangling links would be deleted, and a failed removal would no longer count.
                    fs::remove(*location, ec);
                    ++removed;
                }
            }
            CleanUpSourceVideoProxiesSucceededEvent event;
            event.sourceUuid = command.sourceUuid;
            event.filesRemoved = removed;
            return publishResult(*this, Result::success(event), makeFailure);
        } catch (...) {
            return publishResult(*this, Result::failure(makeFailure(errorText(std::current_exception()))), makeFailure);
        }
    }();
    Shared::logCommandHandlerResult(*logger_, result);
    return result;
}

} // namespace SourceIngestion
